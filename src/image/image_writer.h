// Rebuilding the data-EEPROM records and writing the working file.
#pragma once

#include "files/files.h"
#include "image/parameter_block.h"

namespace quendal {

inline constexpr const char* WorkingFileName = "actual.hex";

// Record line i (1 to 8) from slots 8(i-1) to 8(i-1)+7, with its checksum.
Text BuildEepromRecord(const ParameterBlock& block, int i);
// Copies the image to the working file (actual.hex unless named) with its data-EEPROM
// record lines rebuilt; the working file is named only when complete, replacing whatever
// stood at its name. An image loaded on these channels must still be that file: else
// FatalError "QUEN-DAL.HEX changed since it was loaded", and nothing is written. File
// errors are FatalError.
void SaveEepromBlock(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                     const Text& workingName = WorkingFileName);

// Writes the image to outFd with its data-EEPROM record lines rebuilt from the block, every
// other line as the working file gets it, through one buffer whatever the length of a line.
// outFd is neither flushed nor closed. The image is checked as by SaveEepromBlock. File
// errors are FatalError.
void WriteRebuiltImage(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                       int outFd);

}  // namespace quendal
