#include "image/image_reader.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "files/line_copy.h"
#include "image/record_checksum.h"

namespace quendal {

namespace {

// Records that carry parameters (slots 6 to 28): an image must hold at least these.
constexpr int RequiredRecordCount = 4;

[[noreturn]] void Refuse(const Text& imageName, const Text& why) {
  throw ImageError(ImageError::Kind::Refused, imageName + ": " + why + ", program aborted!");
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool IsEepromRecordLine(const Text& line) {
  // Compared in place: every line of a large image passes this test.
  return TextLength(line) == EepromRecordLength &&
         std::string_view(line).starts_with(EepromRecordPrefix);
}

Text EepromRecordDigit(int i) {
  // Made once for each record: every rebuilt record asks for its digit.
  static const std::array<Text, EepromRecordCount> digits = [] {
    std::array<Text, EepromRecordCount> made;
    for (int r = 0; r < EepromRecordCount; ++r)
      made[r] = LeftTrim(DecimalText(r, Precision::Single));
    return made;
  }();
  if (i >= 1 && i <= EepromRecordCount) return digits[i - 1];
  return LeftTrim(DecimalText(i - 1, Precision::Single));
}

bool FileExists(FileChannels& files, const Text& name) {
  return files.FileExists(name);
}

FileDescriptor OpenImage(FileChannels& files, const Text& imageName) {
  return OpenImage(files.DirectoryFd(), imageName);
}

FileDescriptor OpenImage(int dirFd, const Text& imageName) {
  int error;
  FileDescriptor fd = OpenRegularFile(dirFd, imageName, error);
  if (fd.Valid()) return fd;
  if (IsMissingFile(error))
    throw ImageError(ImageError::Kind::Missing,
                     "File " + imageName + " not found, program aborted!");
  Refuse(imageName, OpenFailureText(error));
}

LoadedImage LoadImage(FileChannels& files, const Text& imageName) {
  return LoadImage(files, imageName, -1, {});
}

LoadedImage LoadImage(FileChannels& files, const Text& imageName, int copyFd,
                      const RecordRebuilder& rebuild) {
  const FileDescriptor fd = OpenImage(files, imageName);
  LoadedImage image;
  image.identity = IdentityOf(fd.Get());

  // The image is streamed: only the first eight record lines are kept.
  std::array<Text, EepromRecordCount> capturedRecords, rebuiltRecords;
  std::array<std::uint64_t, EepromRecordCount> recordLines{};
  int captured = 0;
  const LineCopyResult scan = CopyLines(
      fd.Get(), copyFd, {EepromRecordLength, EepromRecordPrefix, EepromRecordCount},
      [&](std::uint64_t number, std::string_view line) -> std::optional<std::string_view> {
        recordLines[captured] = number;
        capturedRecords[captured] = Text(line);
        if (!rebuild) {
          ++captured;
          return std::nullopt;
        }
        rebuiltRecords[captured] = rebuild(captured, capturedRecords[captured]);
        return rebuiltRecords[captured++];
      },
      {.startWriteback = copyFd >= 0});
  // A Ctrl-Z ends the image; before its very end it would silently drop what follows.
  if (scan.ctrlZLine != 0 && scan.bytesAfterCtrlZ)
    Refuse(imageName, "Ctrl-Z before the end, in line " + std::to_string(scan.ctrlZLine));

  // Bytes are placed by record position, so the records must stand in address order from
  // 0x4200 on; a gap or a swap would shift every parameter and corrupt the image on saving.
  for (int i = 1; i <= EepromRecordCount; ++i) {
    const bool present = i <= captured;
    if (!present && i > RequiredRecordCount) break;
    const Text digit = EepromRecordDigit(i);
    const Text& record = capturedRecords[i - 1];
    if (!present || !TextEqual(MidPart(record, 6, 1), digit) ||
        !TextEqual(MidPart(record, 7, 1), "0")) {
      throw ImageError(ImageError::Kind::Refused,
                       imageName + ": data-EEPROM record 42" + digit +
                           "0 missing or out of order, program aborted!");
    }
    // The data is written back as found: anything but hexadecimal digits would give a
    // record no programmer can load, under a checksum that hides it.
    for (int c = 9; c < EepromRecordLength - 2; ++c)
      if (!IsHexDigit(record[c]))
        Refuse(imageName, "non-hex data in record 42" + digit + "0, line " +
                              std::to_string(recordLines[i - 1]));
  }

  image.recordCount = captured;
  for (int i = 0; i < captured; ++i) {
    const Text text = LeftPart(capturedRecords[i], EepromRecordLength - 2);
    image.wrongChecksum[i] = !TextEqual(RightPart(capturedRecords[i], 2), RecordChecksum(text));
  }
  // Past its records and its last line that is not plain, the image is written back as it
  // stands.
  const std::uint64_t verbatimFrom =
      scan.plainFrom == NoOffset ? NoOffset : std::max(scan.plainFrom, scan.watchedEnd);
  files.RecordLoaded(imageName, image.identity, verbatimFrom);
  int k = 0;
  for (int i = 1; i <= EepromRecordCount; ++i) {
    for (int m = 0; m <= 7; ++m) {
      image.block[k] =
          MidPart(LeftPart(capturedRecords[i - 1], EepromRecordLength - 2), 10 + 4 * m, 2);
      ++k;
    }
  }
  return image;
}

void LoadEepromBlock(FileChannels& files, const Text& imageName, ParameterBlock& block) {
  block = LoadImage(files, imageName).block;
}

}  // namespace quendal
