#include "image/image_writer.h"

#include <array>
#include <cerrno>

#include "files/line_copy.h"
#include "image/image_reader.h"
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

// Copies the image on `in` to `out` with its first eight record lines rebuilt from the
// block; every other line, a ninth record line included, is copied as read, and from
// verbatimFrom on the bytes as they stand. No writeback is started: the working file is
// removed once copied, and writing it to the disk early only made the update slower.
void CopyRebuilt(int in, int out, const ParameterBlock& block, std::uint64_t verbatimFrom) {
  std::array<Text, EepromRecordCount> rebuilt;
  for (int i = 1; i <= EepromRecordCount; ++i) rebuilt[i - 1] = BuildEepromRecord(block, i);
  int r = 0;
  CopyLines(in, out, {EepromRecordLength, EepromRecordPrefix, EepromRecordCount},
            [&](std::uint64_t, std::string_view) -> std::optional<std::string_view> {
              return rebuilt[r++];
            },
            {.verbatimFrom = verbatimFrom});
}

}  // namespace

Text BuildEepromRecord(const ParameterBlock& block, int i) {
  // Each EEPROM byte is the low byte of a program word whose high byte is 00.
  Text data;
  for (int m = 0; m <= 7; ++m) data += block[8 * (i - 1) + m] + "00";
  const Text text = EepromRecordPrefix + EepromRecordDigit(i) + "000" + data;
  return text + RecordChecksum(text);
}

void SaveEepromBlock(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                     const Text& workingName) {
  const FileDescriptor image = OpenLoadedImage(files, imageName);
  files.WriteNewFile(workingName, [&](int out) {
    CopyRebuilt(image.Get(), out, block, files.LoadedVerbatimFrom(imageName));
  });
}

void WriteRebuiltImage(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                       int outFd) {
  const FileDescriptor image = OpenLoadedImage(files, imageName);
  CopyRebuilt(image.Get(), outFd, block, files.LoadedVerbatimFrom(imageName));
}

}  // namespace quendal
