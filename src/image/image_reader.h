// Reading the data-EEPROM bytes out of the firmware image, an Intel HEX file in any layout:
// records of any length, alignment and order, under extended address records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/files.h"
#include "image/hex_lines.h"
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

// A record line that holds data-EEPROM bytes.
struct RegionLine {
  std::uint64_t number = 0;  // line number from 1
  std::string text;          // the record as read, NUL bytes dropped
  std::uint64_t base = 0;    // the address its offset is added to
  bool wrongChecksum = false;
  std::uint64_t rawStart = 0;  // where its characters stand in the file
  std::vector<NulRun> nuls;
  std::uint64_t RawOffset(std::size_t index) const;
};

// What the reading found besides the data-EEPROM bytes, for show.
struct ImageFacts {
  std::uint64_t lines = 0;
  std::array<std::uint64_t, 256> dataRecordsByLength{};  // data records by byte count
  std::array<std::uint64_t, 6> recordsByType{};          // types 00 to 05
  std::uint64_t otherTypeRecords = 0;                    // types above 05, passed over
  std::uint64_t linesPassedOver = 0;  // lines that are no record (blank, text, malformed)
  std::uint64_t firstLinePassedOver = 0;
  std::uint64_t linesAfterEnd = 0;  // lines after the end-of-file record
  std::uint64_t endOfFileLine = 0;  // the first end-of-file record, 0 when none
  // Records outside the data EEPROM with a wrong checksum (counted when asked for).
  std::uint64_t wrongChecksums = 0;
  std::uint64_t firstWrongChecksumLine = 0;
  // Data bytes outside the data EEPROM set by two records (the later value counts), when
  // asked for; overlapsChecked false when the image had too many separate runs of data.
  std::uint64_t bytesSetTwice = 0;
  std::uint64_t firstAddressSetTwice = 0;
  bool overlapsChecked = false;
  bool dataAscends = true;  // every data record starts at or after the end of the one before
  std::uint64_t lowestAddress = 0, highestAddress = 0;  // of all data bytes
  bool anyData = false;
  // Line ends found and NUL bytes dropped.
  std::uint64_t crLf = 0, cr = 0, lf = 0, unended = 0, nulBytes = 0;
};

// What loading an image found.
struct LoadedImage {
  ParameterBlock block{};  // slots 0 to 63 as found; slots no record holds stay empty
  // The lines that hold data-EEPROM bytes, in file order.
  std::vector<RegionLine> regionLines;
  // Four to eight 16-byte records 0x4200, 0x4210, ... in this order, 43 characters each,
  // under base 0, and no other line with data-EEPROM bytes.
  bool standardLayout = false;
  ImageFacts facts;
  // The file as it was read: ReplaceFile with it refuses an image changed since.
  FileIdentity identity{};
};

// Opens the image for reading: a regular file (symbolic links followed), never blocking.
// A missing image is ImageError Missing "File QUEN-DAL.HEX not found"; one that cannot be
// read, a link loop, a FIFO or a device is ImageError Refused with the reason.
FileDescriptor OpenImage(FileChannels& files, const Text& imageName);
// The same, for a name relative to the directory open on dirFd.
FileDescriptor OpenImage(int dirFd, const Text& imageName);

struct LoadOptions {
  // Every record decoded, for show: wrong checksums and bytes set twice outside the data
  // EEPROM.
  bool detailed = false;
  // A descriptor that gets every byte of the image as read, in the same pass (for the
  // verbs' writer, PatchCopiedImage); none when negative.
  int copyTo = -1;
};

// Loads the data-EEPROM bytes of the image in one pass, and notes its identity in `files`
// (RecordLoaded), so that a copy over it and a later write refuse an image changed since.
// A missing or refused image is an ImageError whose message names what and where (the
// dialogue adds its own ending); a file error is a FatalError.
LoadedImage LoadImage(FileChannels& files, const Text& imageName, const LoadOptions& options = {});

// Fills slots 0 to 63 from the image as LoadImage does. The block is filled only on
// success.
void LoadEepromBlock(FileChannels& files, const Text& imageName, ParameterBlock& block);

// The slots that must be in every image: those of the parameter table.
bool IsParameterSlot(int slot);

}  // namespace quendal
