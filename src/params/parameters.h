// The controller's parameters: one table of names, slots, units, ranges, scaling and the
// dialogue's line for each, and the one rule by which an entered value becomes the byte
// stored in a slot. The dialogue's screens, the verbs, profiles, help and completion all
// use it, so that the same text stores the same byte by either route, and a parameter is
// added by adding its row.
#pragma once

#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace quendal {

// What the code that treats a parameter apart (the phases, what `show` works out) finds it
// by; Other for a parameter that only the table describes.
enum class ParameterKind {
  PhaseCount,
  PhasePattern,
  StepAngle,
  StepDelay,
  GearRatio,
  BaudCode,
  Other
};

// How a value is written as text, in the verbs and in profiles.
enum class ValueForm {
  Whole,    // digits: 0 to 255
  Decimal,  // a decimal number scaled to the stored byte (degrees to tenths: 1.8, .9, 25.)
  Speed,    // one of the speeds of SpeedCodes
};

// The RS232 speeds and the codes that stand for them in the image.
struct SpeedCode {
  int code;
  const char* speed;
};
inline constexpr SpeedCode SpeedCodes[] = {{2, "2400"}, {9, "9600"}};

// Which entry of the dialogue keeps the current value.
enum class KeepRule {
  EmptyEntry,  // an empty field
  ZeroValue,   // any entry of value 0, the empty one included
};
// What the dialogue writes into the field once the entry is accepted.
enum class EchoForm {
  Entry,  // the entry text
  Speed,  // the speed of the stored code
};
// What follows the echo on the line.
enum class Trailer {
  None,
  Blanks,     // three blanks and a line end
  StepCount,  // "  (", the steps per revolution of the entered degrees, " steps motor type)"
};

// Column of every entry field and of every echo of an accepted value.
inline constexpr int FieldColumn = 34;

// The dialogue's line of a parameter, one for each of its slots shown.
struct ScreenLine {
  // Written piece by piece up to and between the markers: {number} is the line's number
  // (1 up) with a blank either side, {current} the current value filled with blanks on the
  // left to fillWidth characters. The line end follows the last piece.
  const char* label;
  int fillWidth;
  int fieldWidth;  // cells of the entry field
  const char* allowedChars;
  KeepRule keep = KeepRule::EmptyEntry;
  EchoForm echo = EchoForm::Entry;
  Trailer trailer = Trailer::None;
  bool opensBlock = false;  // an empty row separates it from the lines above
};

struct ParameterDefinition {
  ParameterKind kind;
  const char* name;  // a parameter of several slots is named name1, name2, ...
  int slot;          // the first slot
  int count;         // slots in a row: 8 for the phase patterns, 1 otherwise
  const char* unit;  // empty for a plain count
  int lowest;        // accepted stored bytes
  int highest;
  int scale;            // stored byte = entered value x scale (tenths of a degree: 10)
  const char* accepts;  // what a value text may be, for messages and help
  const char* help;     // one line about the parameter
  ValueForm form;
  // For a parameter of several slots: the parameter whose value says how many of them the
  // dialogue shows (and the image uses).
  std::string_view countedBy;
  ScreenLine screen;
};

constexpr const char* Digits = "0123456789";

// The parameters, in the dialogue's order. Adding one is adding its row.
// clang-format off
inline constexpr ParameterDefinition ParameterTable[] = {
  {ParameterKind::PhaseCount, "phases", 20, 1, "", 0, 8, 1, "0 to 8",
   "number of motor phases", ValueForm::Whole, {},
   {"Motor Phases number........({current}):", 2, 2, Digits, KeepRule::ZeroValue,
    EchoForm::Entry, Trailer::None, true}},
  {ParameterKind::PhasePattern, "phase", 21, 8, "", 0, 255, 1, "0 to 255",
   "one bit per coil output; phase1 to phaseN for N phases", ValueForm::Whole, "phases",
   {"Decimal Value Phase #{number}...({current}): ", 2, 2, Digits}},
  {ParameterKind::StepAngle, "resolution", 6, 1, "degrees per step", 1, 255, 10, "0.1 to 25.5",
   "motor resolution, kept in tenths of a degree", ValueForm::Decimal, {},
   {"Motor Resolution in degree({current}):", 3, 3, "0123456789.", KeepRule::EmptyEntry,
    EchoForm::Entry, Trailer::StepCount, true}},
  {ParameterKind::StepDelay, "delay", 10, 1, "ms per step", 0, 255, 1, "0 to 255",
   "motor delay per step", ValueForm::Whole, {},
   {"Motor Delay Speed(mS/step)({current}): ", 3, 3, Digits, KeepRule::EmptyEntry,
    EchoForm::Entry, Trailer::Blanks}},
  {ParameterKind::GearRatio, "gear", 7, 1, "", 1, 255, 1, "1 to 255",
   "gear reduction ratio", ValueForm::Whole, {},
   {"Gear Reduction Ratio......({current}): ", 3, 3, Digits, KeepRule::EmptyEntry,
    EchoForm::Entry, Trailer::Blanks}},
  // The dialogue's field takes the codes and refuses nothing; the verbs take the speeds.
  {ParameterKind::BaudCode, "baud", 8, 1, "baud", 0, 255, 1, "2400 or 9600",
   "RS232 speed, stored as code 2 (2400) or 9 (9600)", ValueForm::Speed, {},
   {"RS232 baud-rate [2]400/[9]600..: ", 2, 1, "29", KeepRule::EmptyEntry, EchoForm::Speed}},
};
// clang-format on

// What a value text may be for the verbs, with its unit ("0.1 to 25.5 degrees"), for
// messages and help (from 1 where the dialogue's 0 keeps the value).
std::string AcceptedText(const ParameterDefinition& definition);

// The table, in the dialogue's order.
std::span<const ParameterDefinition> ParameterDefinitions();
// The row of a kind other than Other.
const ParameterDefinition& Definition(ParameterKind kind);
// One named parameter: a row, and for a parameter of several slots its index 0 up.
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
std::optional<int> StoredByte(const ParameterDefinition& definition, float entered);
std::optional<int> StoredByte(ParameterKind kind, float entered);

// Two upper-case hexadecimal digits of a byte.
Text ByteText(int byte);

// The speed a stored code stands for; a code that is none of SpeedCodes is shown as the
// dialogue shows it, as the last speed (9600).
const char* SpeedOfCode(int code);
// The code of a speed text; nothing when it is none of SpeedCodes.
std::optional<int> CodeOfSpeed(std::string_view speed);
bool IsSpeedCode(int code);

// A value text as the verbs take it: digits only for a whole number, a decimal number of
// degrees for the resolution (1.8, .9, 25.), 2400 or 9600 for the speed.
struct ParsedValue {
  std::optional<int> byte;
  std::string reason;  // why it was refused
};
ParsedValue ParseValue(const Parameter& parameter, std::string_view text);

// The current text of a stored byte, as the dialogue's label shows it: the number; for a
// scaled one (the resolution's tenths) the quotient in single precision, one decimal for
// every byte (".1" to "25.5").
Text CurrentValueText(const ParameterDefinition& definition, int byte);

// The text of a stored byte as the verbs take it back ("1.8", "9600"). A speed code other
// than 2 or 9 is shown as the dialogue shows it, 9600.
Text ValueText(const ParameterDefinition& definition, int byte);
Text ValueText(ParameterKind kind, int byte);

// True when ParseValue of ValueText gives the byte back: the value survives a round trip.
bool TakenBack(const Parameter& parameter, int byte);

}  // namespace quendal
