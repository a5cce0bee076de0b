// Reading the data-EEPROM bytes out of the firmware image.
#pragma once

#include <array>
#include <functional>

#include "files/files.h"
#include "image/image_error.h"
#include "image/parameter_block.h"

namespace quendal {

inline constexpr int EepromRecordLength = 43;
inline constexpr const char* EepromRecordPrefix = ":1042";
inline constexpr int EepromRecordCount = 8;

// Exactly 43 characters, the first five ":1042".
bool IsEepromRecordLine(const Text& line);
// The address digit of data-EEPROM record i (1 to 8): "0" to "7", for address 0x42d0.
Text EepromRecordDigit(int i);
// True when the file opens for reading.
bool FileExists(FileChannels& files, const Text& name);
// What loading an image found.
struct LoadedImage {
  ParameterBlock block{};  // slots 0 to 63 as found; slots of missing records stay empty
  int recordCount = 0;     // data-EEPROM records found, 4 to 8
  // Records whose checksum did not match their data (rebuilt when the image is written).
  std::array<bool, EepromRecordCount> wrongChecksum{};
  // The file as it was read: ReplaceFile with it refuses an image changed since.
  FileIdentity identity{};
};

// Opens the image for reading: a regular file (symbolic links followed), never blocking.
// A missing image is ImageError Missing "File QUEN-DAL.HEX not found, program aborted!";
// one that cannot be read, a link loop, a FIFO or a device is ImageError Refused with the
// reason.
FileDescriptor OpenImage(FileChannels& files, const Text& imageName);
// The same, for a name relative to the directory open on dirFd.
FileDescriptor OpenImage(int dirFd, const Text& imageName);

// Loads the data-EEPROM records of the image, and notes its identity in `files`
// (RecordLoaded), so that a copy over it and a later WriteRebuiltImage refuse an image
// changed since. Errors as LoadEepromBlock.
LoadedImage LoadImage(FileChannels& files, const Text& imageName);

// The same, and in the same one reading of the image a copy of it written to copyFd (as
// WriteRebuiltImage writes it) with each of the first eight record lines replaced by
// rebuild(index 0 to 7, the line as read). A refused image leaves a partial copy.
using RecordRebuilder = std::function<Text(int index, const Text& line)>;
LoadedImage LoadImage(FileChannels& files, const Text& imageName, int copyFd,
                      const RecordRebuilder& rebuild);

// Fills slots 0 to 63 from the image's data-EEPROM records. A missing or refused image is
// an ImageError whose message is the line to show ("File QUEN-DAL.HEX not found, program
// aborted!"); refused are also a Ctrl-Z before the end of the file and record data that is
// not hexadecimal digits. A file error is a FatalError. The block is filled only on
// success.
void LoadEepromBlock(FileChannels& files, const Text& imageName, ParameterBlock& block);

}  // namespace quendal
