// Reading the data-EEPROM bytes out of the firmware image.
#pragma once

#include "console/console.h"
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
bool FileExists(Console& c, const Text& name);
// Fills slots 0 to 63 from the image's data-EEPROM records, or ends the program (missing
// or refused image, file error).
void LoadEepromBlock(Console& c, const Text& imageName, ParameterBlock& block);

}  // namespace quendal
