// The parameter screens: one line of the dialogue each, showing a parameter's current
// value, reading a new one in an entry field, and storing it back into its slot.
#pragma once

#include "console/console.h"
#include "image/parameter_block.h"

namespace quendal {

// Column of every entry field and of every echo of an accepted value.
inline constexpr int FieldColumn = 34;

// Values the screens share with the dialogue for the whole run.
struct DialogueState {
  int LabelColor = 12;  // foreground of every prompt label (on 0)
  int BaseRow = 4;      // row origin of the screens: 4, then 6 + phase count
  Text CurrentText;     // the shown slot's current value, filled on the left
};

enum class ScreenResult { Accepted, Escaped };

// The decimal text of x (single precision) and one blank: 1 gives " 1 ".
void WriteNumber(Console& c, float x);

// Each screen repeats itself until its entry is accepted (Accepted, the slot stored as two
// upper-case hexadecimal digits and echoed) or Escape is pressed (Escaped, slot untouched).
// Phase count 0 to 8 in slot 20; an entry of value 0 keeps the current count.
ScreenResult AskPhaseCount(Console& c, DialogueState& state, ParameterBlock& block,
                           int& phaseCount);
// Output value of phase k + 1 (0 to 99) in slot 21 + k.
ScreenResult AskPhasePattern(Console& c, DialogueState& state, ParameterBlock& block, int k);
// Resolution in degrees per step, stored in tenths (slot 6), with the motor's step count.
ScreenResult AskStepAngle(Console& c, DialogueState& state, ParameterBlock& block);
// Motor delay in ms per step, 0 to 255 (slot 10).
ScreenResult AskStepDelay(Console& c, DialogueState& state, ParameterBlock& block);
// Gear reduction ratio, 1 to 255 (slot 7).
ScreenResult AskGearRatio(Console& c, DialogueState& state, ParameterBlock& block);
// Serial speed code, 2 (2400 baud) or 9 (9600 baud) (slot 8).
ScreenResult AskBaudCode(Console& c, DialogueState& state, ParameterBlock& block);

}  // namespace quendal
