// The controller's parameters: one table of names, slots, units, ranges and scaling, and
// the one rule by which an entered value becomes the byte stored in a slot. The dialogue's
// screens and the command-line verbs both use it, so that the same text stores the same
// byte by either route.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace quendal {

enum class ParameterKind { PhaseCount, PhasePattern, StepAngle, StepDelay, GearRatio, BaudCode };

struct ParameterDefinition {
  ParameterKind kind;
  const char* name;  // the phase patterns are named phase1 to phase8
  int slot;          // the first slot
  int count;         // slots in a row: 8 for the phase patterns, 1 otherwise
  const char* unit;  // empty for a plain count
  int lowest;        // accepted stored bytes
  int highest;
  int scale;            // stored byte = entered value x scale (tenths of a degree: 10)
  const char* accepts;  // what a value text may be, for messages and help
  const char* help;     // one line about the parameter
};

// What a value text may be for the verbs, with its unit ("0.1 to 25.5 degrees"), for
// messages and help (a phase count from 1: the dialogue's 0 keeps the count).
std::string AcceptedText(const ParameterDefinition& definition);

// The six kinds, in the dialogue's order.
const std::vector<ParameterDefinition>& ParameterDefinitions();
const ParameterDefinition& Definition(ParameterKind kind);

// One named parameter: a kind, and for a phase pattern its index 0 to 7.
struct Parameter {
  const ParameterDefinition* definition;
  int index = 0;
  std::string name;
  int slot;
  ParameterKind kind() const { return definition->kind; }
};

// phases, phase1 ... phase8, resolution, delay, gear, baud.
const std::vector<Parameter>& AllParameters();
std::optional<Parameter> FindParameter(std::string_view name);

// The value of a slot text, read as the screens read it ("&H" and the text).
int SlotValue(const Text& slotText);

// The byte an entered value (held in single precision) stores, or nothing when the
// parameter refuses it. The value is scaled without a further rounding, then rounded to
// the nearest whole number, ties to even; the result must lie in the parameter's range.
std::optional<int> StoredByte(ParameterKind kind, float entered);

// Two upper-case hexadecimal digits of a byte.
Text ByteText(int byte);

// A value text as the verbs take it: digits only for a whole number, a decimal number of
// degrees for the resolution (1.8, .9, 25.), 2400 or 9600 for the speed.
struct ParsedValue {
  std::optional<int> byte;
  std::string reason;  // why it was refused
};
ParsedValue ParseValue(const Parameter& parameter, std::string_view text);

// The current text of a stored byte, as the dialogue's label shows it: the number, the
// resolution in degrees from its tenths in single precision (".1" to "25.5").
Text CurrentValueText(ParameterKind kind, int byte);

// The text of a stored byte as the verbs take it back ("1.8", "9600"). A speed code other
// than 2 or 9 is shown as the dialogue shows it, 9600.
Text ValueText(ParameterKind kind, int byte);

// True when ParseValue of ValueText gives the byte back: the value survives a round trip.
bool TakenBack(const Parameter& parameter, int byte);

}  // namespace quendal
