// Rebuilding the data-EEPROM records and writing the working file.
#pragma once

#include "files/files.h"
#include "image/parameter_block.h"

namespace quendal {

inline constexpr const char* WorkingFileName = "actual.hex";

// Record line i (1 to 8) from slots 8(i-1) to 8(i-1)+7, with its checksum.
Text BuildEepromRecord(const ParameterBlock& block, int i);
// Copies the image to the working file with its data-EEPROM record lines rebuilt. File
// errors are FatalError.
void SaveEepromBlock(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                     const Text& workingName = WorkingFileName);

// Writes the image to outFd with its data-EEPROM record lines rebuilt from the block, every
// other line as the working file gets it. outFd is neither flushed nor closed. File errors
// are FatalError.
void WriteRebuiltImage(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                       int outFd);

}  // namespace quendal
