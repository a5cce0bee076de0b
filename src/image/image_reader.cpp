#include "image/image_reader.h"

#include <array>
#include <string_view>

#include "image/record_checksum.h"

namespace quendal {

namespace {

// Records that carry parameters (slots 6 to 28): an image must hold at least these.
constexpr int RequiredRecordCount = 4;

}  // namespace

bool IsEepromRecordLine(const Text& line) {
  // Compared in place: every line of a large image passes this test.
  return TextLength(line) == EepromRecordLength &&
         std::string_view(line).starts_with(EepromRecordPrefix);
}

Text EepromRecordDigit(int i) {
  return LeftTrim(DecimalText(i - 1, Precision::Single));
}

bool FileExists(FileChannels& files, const Text& name) {
  return files.FileExists(name);
}

LoadedImage LoadImage(FileChannels& files, const Text& imageName) {
  if (!FileExists(files, imageName))
    throw ImageError(ImageError::Kind::Missing,
                     "File " + imageName + " not found, program aborted!");

  LoadedImage image;
  // The image is streamed: only the first eight record lines are kept.
  std::array<Text, EepromRecordCount> capturedRecords;
  int captured = 0;
  const int channel = files.FreeChannel();
  files.OpenFile(imageName, channel, FileMode::Reading);
  if (auto identity = IdentityOfName(files.DirectoryFd(), imageName)) image.identity = *identity;

  Text line;
  for (;;) {
    files.ReadLine(channel, line);
    if (IsEepromRecordLine(line) && captured < EepromRecordCount) {
      capturedRecords[captured] = LeftPart(line, TextLength(line) - 2);
      image.wrongChecksum[captured] =
          !TextEqual(RightPart(line, 2), RecordChecksum(capturedRecords[captured]));
      ++captured;
    }
    if (files.AtEndOfFile(channel)) break;
    // No further line is kept; the rest is still read to its end, so that a read error in
    // it ends the program.
    if (captured == EepromRecordCount) {
      files.SkipToEndOfFile(channel);
      break;
    }
  }
  files.CloseFile(channel);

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
  }

  image.recordCount = captured;
  files.RecordLoaded(imageName, image.identity);
  int k = 0;
  for (int i = 1; i <= EepromRecordCount; ++i) {
    for (int m = 0; m <= 7; ++m) {
      image.block[k] = MidPart(capturedRecords[i - 1], 10 + 4 * m, 2);
      ++k;
    }
  }
  return image;
}

void LoadEepromBlock(FileChannels& files, const Text& imageName, ParameterBlock& block) {
  block = LoadImage(files, imageName).block;
}

}  // namespace quendal
