// The in-memory copy of the controller's 64 data-EEPROM bytes, each kept as the text found
// in the image (two hexadecimal digits) or as stored by a screen.
#pragma once

#include <array>

#include "text/text.h"

namespace quendal {

// Slots 0 to 63 are EEPROM bytes 0 to 63; slot 64 is never used. Every slot starts empty.
inline constexpr int ParameterSlotCount = 65;
using ParameterBlock = std::array<Text, ParameterSlotCount>;

// Slots that carry the controller's parameters.
namespace slot {
inline constexpr int StepAngleTenths = 6;
inline constexpr int GearRatio = 7;
inline constexpr int BaudCode = 8;
inline constexpr int StepDelayMs = 10;
inline constexpr int PhaseCount = 20;
inline constexpr int FirstPhasePattern = 21;  // phase k + 1 is slot 21 + k
}  // namespace slot

}  // namespace quendal
