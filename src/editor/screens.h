// The parameter screens: one line of the dialogue for each slot shown, showing a
// parameter's current value, reading a new one in an entry field and storing it back into
// its slot. The parameter table says what each line shows and takes.
#pragma once

#include <span>

#include "console/console.h"
#include "image/parameter_block.h"
#include "params/parameters.h"

namespace quendal {

// Values the screens share with the dialogue for the whole run.
struct DialogueState {
  int LabelColor = 12;  // foreground of every prompt label (on 0)
  int BaseRow = 4;      // the empty row above the lines of a block: 4, then 6 + phase count
  Text CurrentText;     // the shown slot's current value, filled on the left
};

enum class ScreenResult { Accepted, Escaped };

// The decimal text of x (single precision) and one blank: 1 gives " 1 ".
void WriteNumber(Console& c, float x);

// The screen of line k (0 up) of a parameter, on the given row. It repeats itself until its
// entry is accepted (Accepted: the slot stored as two upper-case hexadecimal digits and
// echoed, the byte in stored) or Escape is pressed (Escaped, the slot untouched).
ScreenResult AskParameter(Console& c, DialogueState& state, ParameterBlock& block,
                          const ParameterDefinition& parameter, int k, int row, int& stored);

// The screens of a table in its order: each line below the one before, a block's first
// line after an empty row (BaseRow); of a counted parameter as many lines as the value its
// counting parameter was given. Escaped as soon as one screen is.
ScreenResult AskParameters(Console& c, DialogueState& state, ParameterBlock& block,
                           std::span<const ParameterDefinition> table = ParameterDefinitions());

// The lowest row the screens of a table can reach: every line of a counted parameter shown.
constexpr int LastScreenRow(std::span<const ParameterDefinition> table) {
  int row = 3;  // the start-up screen: the title bar and the two notice lines
  for (const ParameterDefinition& d : table) row += d.count + (d.screen.opensBlock ? 1 : 0);
  return row;
}

}  // namespace quendal
