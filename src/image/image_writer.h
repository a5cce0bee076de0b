// Writing the data-EEPROM bytes back: the dialogue's writer, which rebuilds every line that
// holds them, and the verbs' writer, which changes only the digits of changed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/files.h"
#include "image/image_reader.h"
#include "image/parameter_block.h"

namespace quendal {

inline constexpr const char* WorkingFileName = "actual.hex";

// Record line i (1 to 8) from slots 8(i-1) to 8(i-1)+7, with its checksum.
Text BuildEepromRecord(const ParameterBlock& block, int i);

// A line holding data-EEPROM bytes rebuilt from the block: each slot's byte from its text,
// the high byte of its word 00, the line's other characters as read, a fresh checksum.
std::string RebuildRegionLine(std::string_view line, std::uint64_t base,
                              const ParameterBlock& block);

// Copies the image to the working file (actual.hex unless named) with every line holding
// data-EEPROM bytes rebuilt (RebuildRegionLine), every other line with CR LF, NUL bytes
// dropped, nothing from a Ctrl-Z on; the working file is named only when complete,
// replacing whatever stood at its name. An image loaded on these channels must still be
// that file: else FatalError "QUEN-DAL.HEX changed since it was loaded", and nothing is
// written. File errors are FatalError.
void SaveEepromBlock(FileChannels& files, const Text& imageName, const ParameterBlock& block,
                     const Text& workingName = WorkingFileName);

// What the verbs' writer changes in the file: bytes at input offsets.
struct ImageEdit {
  struct Patch {
    std::uint64_t offset;
    char byte;
  };
  std::vector<Patch> patches;  // in ascending order of offset
  // Lines whose checksum was wrong and is written right: line number, old and new digits.
  struct Repair {
    std::uint64_t line;
    std::string was, now;
  };
  std::vector<Repair> repairs;
  bool Empty() const { return patches.empty(); }
};

// The edit that gives a loaded image the values of the block: in each line holding a slot
// whose value changes, the two digits of that byte (upper case) and the line's checksum;
// the checksum of every such line found wrong. Nothing else changes.
ImageEdit EditFor(const LoadedImage& image, const ParameterBlock& block);

// Writes the image with the edit made to outFd, every other byte as it stands. outFd is
// neither flushed nor closed. The image must still be the file loaded on these channels
// (FatalError "QUEN-DAL.HEX changed since it was loaded"); file errors are FatalError.
void WriteEditedImage(FileChannels& files, const Text& imageName, const ImageEdit& edit, int outFd);

// Makes the edit in a copy of the image that LoadImage wrote to fd (copyTo): the changed
// bytes written at their offsets. File errors are FatalError.
void PatchCopiedImage(const ImageEdit& edit, int fd);

}  // namespace quendal
