// Small firmware images for the image tests, built line by line, and runs of the reader,
// the writer and the lock on a console working in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image/image_lock.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "params/parameters.h"
#include "support/fakes.h"
#include "support/test_image.h"

namespace quendal::testing {

inline const Text Image = "QUEN-DAL.HEX";

// Slot k of the standard fixture holds the two digits k div 8 and k mod 8 ("00" to "77"),
// so that every byte shows where it came from.
inline std::string StandardSlot(int k) {
  return {char('0' + k / 8), char('0' + k % 8)};
}

inline std::vector<std::string> StandardBytes(int d) {
  std::vector<std::string> bytes;
  for (int m = 0; m < 8; ++m) bytes.push_back(StandardSlot(8 * d + m));
  return bytes;
}

inline std::string StandardRecord(int d) {
  return EepromLine(d, StandardBytes(d));
}

// The parameter values of the writer's worked example: resolution "12", gear "05", speed
// "09", delay "0A", four phases "01" "02" "04" "08".
inline void SetExampleParameters(ParameterBlock& block) {
  block[Definition(ParameterKind::StepAngle).slot] = "12";
  block[Definition(ParameterKind::GearRatio).slot] = "05";
  block[Definition(ParameterKind::BaudCode).slot] = "09";
  block[Definition(ParameterKind::StepDelay).slot] = "0A";
  block[Definition(ParameterKind::PhaseCount).slot] = "04";
  const int firstPhase = Definition(ParameterKind::PhasePattern).slot;
  for (int k = 0; k < 4; ++k) block[firstPhase + k] = Text("0") + "1248"[k];
}

// Program line, configuration line, the eight standard records and the end-of-file line.
inline std::vector<std::string> StandardLines() {
  std::vector<std::string> lines = {ProgramLine, ConfigurationLine};
  for (int d = 0; d < 8; ++d) lines.push_back(StandardRecord(d));
  lines.push_back(EndOfFileLine);
  return lines;
}

// The block of the standard fixture's slots.
inline ParameterBlock StandardBlock() {
  ParameterBlock block;
  for (int k = 0; k < 64; ++k) block[k] = StandardSlot(k);
  return block;
}

inline std::vector<std::string> Slots(const ParameterBlock& block) {
  return {block.begin(), block.begin() + 64};
}

inline std::vector<std::string> StandardSlots(int records = 8) {
  std::vector<std::string> slots(64);
  for (int k = 0; k < 8 * records; ++k) slots[k] = StandardSlot(k);
  return slots;
}

// What loading the image gave: the block, or the message of the ImageError that refused
// it (the dialogue shows that message with its own ending).
struct LoadOutcome {
  bool loaded = false;
  std::string refusal;
  ParameterBlock block{};
};

inline LoadOutcome Load(ConsoleRig& rig, const Text& name = Image) {
  LoadOutcome outcome;
  try {
    LoadEepromBlock(rig.console.files, name, outcome.block);
    outcome.loaded = true;
  } catch (const ImageError& error) {
    outcome.refusal = error.what();
  }
  return outcome;
}

// Loading the image finds no QUEN-DAL.HEX, says so, and makes no working file.
inline void ExpectImageMissing(ConsoleRig& rig) {
  try {
    LoadImage(rig.console.files, Image);
    ADD_FAILURE() << "loaded";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.kind(), ImageError::Kind::Missing);
    EXPECT_STREQ(e.what(), "File QUEN-DAL.HEX not found");
  }
  EXPECT_FALSE(rig.dir.Exists(WorkingFileName));
}

inline int Save(ConsoleRig& rig, const ParameterBlock& block) {
  return rig.Run([&](Console& c) { SaveEepromBlock(c.files, Image, block); });
}

// The kind of ImageError taking the lock raised, or nothing when it was taken.
inline std::optional<ImageError::Kind> LockRefusal(int dirFd, const Text& name) {
  try {
    const ImageLock lock(dirFd, name);
  } catch (const ImageError& error) {
    return error.kind();
  }
  return std::nullopt;
}

// Row number of the first screen row that begins with text; 0 when there is none.
inline int RowBeginningWith(const ConsoleRig& rig, const std::string& text) {
  for (int row = 1; row <= ScreenRows; ++row)
    if (rig.Row(row).compare(0, text.size(), text) == 0) return row;
  return 0;
}

}  // namespace quendal::testing
