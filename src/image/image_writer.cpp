#include "image/image_writer.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "files/channels.h"
#include "files/commands.h"
#include "files/descriptor.h"
#include "files/system_error.h"
#include "image/hex_record.h"
#include "image/record_checksum.h"

namespace quendal {

namespace {

// The image opened again for writing it out. One loaded on these channels must still be
// that very file: gone, replaced or rewritten since, it is "changed since it was loaded".
// Otherwise an image that cannot be opened is the system's error ("File not found").
FileDescriptor OpenLoadedImage(FileChannels& files, const Text& imageName) {
  int error;
  FileDescriptor fd = OpenRegularFile(files.DirectoryFd(), imageName, error);
  const FileIdentity* loaded = files.LoadedIdentity(imageName);
  if (loaded && (!fd.Valid() || IdentityOf(fd.Get()) != *loaded))
    throw FatalError(imageName + " changed since it was loaded");
  if (error == NotRegularFile) ThrowSystemError(EINVAL);
  if (error) ThrowSystemError(error);
  return fd;
}

// Follows the address records of an image already loaded and rebuilds the lines that hold
// data-EEPROM bytes.
class RegionRebuilder : public HexLineVisitor {
 public:
  explicit RegionRebuilder(const ParameterBlock& block) : block_(block) {}

  std::optional<std::string_view> Line(const HexLine& line) override {
    const auto header = ParseRecordHeader(line.text);
    if (!header || line.length != 11 + 2 * static_cast<std::uint64_t>(header->count))
      return std::nullopt;
    if (header->type == 2 || header->type == 4) {
      if (const auto record = ParseRecord(line.text); record && header->count == 2) {
        const std::uint64_t value =
            static_cast<std::uint64_t>(record->data[0]) << 8 | record->data[1];
        base_ = header->type == 2 ? value << 4 : value << 16;
      }
      return std::nullopt;
    }
    if (header->type != 0 || !TouchesRegion(base_, header->offset, header->count))
      return std::nullopt;
    rebuilt_ = RebuildRegionLine(line.text, base_, block_);
    return rebuilt_;
  }

 private:
  const ParameterBlock& block_;
  std::uint64_t base_ = 0;
  std::string rebuilt_;
};

// Digits at character `index` of a record's data byte j.
constexpr std::size_t DataDigits(int j) {
  return 9 + 2 * static_cast<std::size_t>(j);
}

}  // namespace

Text BuildEepromRecord(const ParameterBlock& block, int i) {
  // Each EEPROM byte is the low byte of a program word whose high byte is 00.
  Text data;
  for (int m = 0; m <= 7; ++m) data += block[8 * (i - 1) + m] + "00";
  const Text text = EepromRecordPrefix + EepromRecordDigit(i) + "000" + data;
  return text + RecordChecksum(text);
}

std::string RebuildRegionLine(std::string_view line, std::uint64_t base,
                              const ParameterBlock& block) {
  const auto header = ParseRecordHeader(line);
  std::string text(line.substr(0, line.size() - 2));
  for (int j = 0; header && j < header->count; ++j) {
    const std::uint64_t address = DataAddress(base, header->offset, j);
    if (address < RegionStart || address >= RegionEnd) continue;
    const auto at = static_cast<int>(address - RegionStart);
    const std::string digits = at % 2 == 0 ? block[at / 2] : std::string("00");
    if (digits.size() == 2) text.replace(DataDigits(j), 2, digits);
  }
  return text + TextChecksum(text);
}

void SaveEepromBlock(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                     const Text& workingName) {
  const FileDescriptor image = OpenLoadedImage(files, imageName);
  files.WriteNewFile(workingName, [&](int out) {
    // No writeback is started: the working file is removed once copied, and writing it to
    // the disk early only made the update slower.
    RegionRebuilder rebuild(block);
    ReadHexLines(image.Get(), rebuild,
                 {.out = out, .verbatimFrom = files.LoadedVerbatimFrom(imageName)});
  });
}

ImageEdit EditFor(const LoadedImage& image, const ParameterBlock& block) {
  ImageEdit edit;
  for (const RegionLine& line : image.regionLines) {
    const auto header = ParseRecordHeader(line.text);
    if (!header) continue;
    std::string text = line.text;
    std::vector<std::size_t> changed;
    for (int j = 0; j < header->count; ++j) {
      const std::uint64_t address = DataAddress(line.base, header->offset, j);
      if (address < RegionStart || address >= RegionEnd || (address - RegionStart) % 2 != 0)
        continue;
      const std::size_t at = DataDigits(j);
      const std::string& now = block[(address - RegionStart) / 2];
      const int was = HexByte(text[at], text[at + 1]);
      const int value = now.size() == 2 ? HexByte(now[0], now[1]) : -1;
      if (value < 0 || value == was) continue;
      text.replace(at, 2, HexDigits(value));
      changed.push_back(at);
    }
    if (changed.empty() && !line.wrongChecksum) continue;
    const std::size_t sum = text.size() - 2;
    const std::string checksum = TextChecksum(std::string_view(text).substr(0, sum));
    if (line.wrongChecksum) edit.repairs.push_back({line.number, text.substr(sum, 2), checksum});
    text.replace(sum, 2, checksum);
    changed.push_back(sum);
    for (std::size_t at : changed)
      for (std::size_t i = at; i < at + 2; ++i)
        if (text[i] != line.text[i]) edit.patches.push_back({line.RawOffset(i), text[i]});
  }
  std::sort(
      edit.patches.begin(), edit.patches.end(),
      [](const ImageEdit::Patch& a, const ImageEdit::Patch& b) { return a.offset < b.offset; });
  return edit;
}

void PatchCopiedImage(const ImageEdit& edit, int fd) {
  for (const ImageEdit::Patch& patch : edit.patches)
    if (int error = WriteFullyAt(fd, &patch.byte, 1, patch.offset)) ThrowSystemError(error);
}

void WriteEditedImage(FileChannels& files, const Text& imageName, const ImageEdit& edit,
                      int outFd) {
  const FileDescriptor image = OpenLoadedImage(files, imageName);
  // Up to the last changed byte through a buffer, the rest in the kernel.
  const std::uint64_t upTo = edit.patches.empty() ? 0 : edit.patches.back().offset + 1;
  const auto buffer = std::make_unique<char[]>(FileBufferBytes);
  std::uint64_t at = 0;
  auto patch = edit.patches.begin();
  while (at < upTo) {
    const ssize_t n =
        ReadSome(image.Get(), buffer.get(),
                 static_cast<std::size_t>(std::min<std::uint64_t>(FileBufferBytes, upTo - at)));
    if (n < 0) ThrowSystemError(errno);
    if (n == 0) throw FatalError(imageName + " changed since it was loaded");
    const std::uint64_t end = at + static_cast<std::uint64_t>(n);
    for (; patch != edit.patches.end() && patch->offset < end; ++patch)
      buffer[patch->offset - at] = patch->byte;
    if (int error = WriteFully(outFd, buffer.get(), static_cast<std::size_t>(n)))
      ThrowSystemError(error);
    at = end;
  }
  if (int error = CopyContentFrom(image.Get(), static_cast<off_t>(at), outFd, true))
    ThrowSystemError(error);
}

}  // namespace quendal
