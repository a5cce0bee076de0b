// The cells of the screen model as the Windows console holds them: a UTF-16 character and
// an attribute word of the console's 16 colours, which are the PC's own.
#pragma once

#include <cstdint>

#include "console/screen.h"
#include "terminal/renderer.h"

namespace quendal {

struct ConsoleCell {
  char16_t character;
  std::uint16_t attributes;
  bool operator==(const ConsoleCell&) const = default;
};

// Foreground 0 to 15 as the low four bits (16 and up, blinking, as the same colour without
// the blink, which the console lacks), the background's low three bits above them. With
// Palette::None: grey on black, reversed where the background is not black, bright where
// the foreground is.
ConsoleCell ConsoleCellOf(const Cell& cell, Palette palette);

}  // namespace quendal
