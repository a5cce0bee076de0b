// The in-memory copy of the controller's 64 data-EEPROM bytes, each kept as the text found
// in the image (two hexadecimal digits) or as stored by a screen.
#pragma once

#include <array>

#include "text/text.h"

namespace quendal {

// Slots 0 to 63 are EEPROM bytes 0 to 63; slot 64 is never used. Every slot starts empty.
inline constexpr int ParameterSlotCount = 65;
using ParameterBlock = std::array<Text, ParameterSlotCount>;

}  // namespace quendal
