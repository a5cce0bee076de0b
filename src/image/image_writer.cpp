#include "image/image_writer.h"

#include <array>

#include "image/image_reader.h"
#include "image/record_checksum.h"

namespace quendal {

Text BuildEepromRecord(const ParameterBlock& block, int i) {
  // Each EEPROM byte is the low byte of a program word whose high byte is 00.
  Text data;
  for (int m = 0; m <= 7; ++m) data += block[8 * (i - 1) + m] + "00";
  const Text text = EepromRecordPrefix + EepromRecordDigit(i) + "000" + data;
  return text + RecordChecksum(text);
}

void SaveEepromBlock(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                     const Text& workingName) {
  std::array<Text, EepromRecordCount> rebuiltRecords;
  for (int i = 1; i <= EepromRecordCount; ++i) rebuiltRecords[i - 1] = BuildEepromRecord(block, i);

  const int n = files.FreeChannel();
  files.OpenFile(imageName, n, FileMode::Reading);
  files.OpenFile(workingName, n + 1, FileMode::Writing);
  // The first eight record lines are replaced in file order; every other line, a ninth
  // record line included, is copied as read.
  int r = 0;
  Text line;
  for (;;) {
    files.ReadLine(n, line);
    if (IsEepromRecordLine(line) && r < EepromRecordCount) {
      files.WriteFileLine(n + 1, rebuiltRecords[r]);
      ++r;
    } else {
      files.WriteFileLine(n + 1, line);
    }
    if (files.AtEndOfFile(n)) break;
  }
  files.CloseFile(n);
  files.CloseFile(n + 1);
}

void WriteRebuiltImage(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                       int outFd) {
  std::array<Text, EepromRecordCount> rebuiltRecords;
  for (int i = 1; i <= EepromRecordCount; ++i) rebuiltRecords[i - 1] = BuildEepromRecord(block, i);
  const int n = files.FreeChannel();
  files.OpenFile(imageName, n, FileMode::Reading);
  Text pending, line;
  int r = 0;
  for (;;) {
    files.ReadLine(n, line);
    if (IsEepromRecordLine(line) && r < EepromRecordCount)
      pending += rebuiltRecords[r++];
    else
      pending += line;
    pending += "\r\n";
    if (pending.size() >= FileBufferBytes) {
      WriteToDescriptor(outFd, pending);
      pending.clear();
    }
    if (files.AtEndOfFile(n)) break;
  }
  files.CloseFile(n);
  WriteToDescriptor(outFd, pending);
}

}  // namespace quendal
