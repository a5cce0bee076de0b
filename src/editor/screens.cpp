#include "editor/screens.h"

#include "editor/field.h"

namespace quendal {

namespace {

enum class Parameter { PhaseCount, PhasePattern, StepAngle, StepDelay, GearRatio, BaudCode };

// Where and how one screen shows and reads its parameter.
struct ScreenLayout {
  Parameter parameter;
  int slot;
  int row;
  int fillWidth;   // CurrentText is filled with blanks on the left to this width
  int fieldWidth;  // cells of the entry field
  const char* allowedChars;
  const char* labelStart;  // the label up to the current text
  const char* labelEnd;    // after it
};

constexpr const char* Digits = "0123456789";

// The six screens, in the order of Parameter. Here row counts from BaseRow; a phase line
// adds its index k to the slot and to the row.
// clang-format off
constexpr ScreenLayout Layouts[] = {
  {Parameter::PhaseCount, slot::PhaseCount, 1, 2, 2, Digits,
   "Motor Phases number........(", "):"},
  {Parameter::PhasePattern, slot::FirstPhasePattern, 2, 2, 2, Digits,
   "Decimal Value Phase #", "): "},
  {Parameter::StepAngle, slot::StepAngleTenths, 1, 3, 3, "0123456789.",
   "Motor Resolution in degree(", "):"},
  {Parameter::StepDelay, slot::StepDelayMs, 2, 3, 3, Digits,
   "Motor Delay Speed(mS/step)(", "): "},
  {Parameter::GearRatio, slot::GearRatio, 3, 3, 3, Digits,
   "Gear Reduction Ratio......(", "): "},
  {Parameter::BaudCode, slot::BaudCode, 4, 2, 1, "29",
   "RS232 baud-rate [2]400/[9]600..: ", ""},
};
// clang-format on

// The slot's value as the text shown in the label (tenths shown in degrees).
void ComputeCurrentText(DialogueState& state, const ScreenLayout& layout,
                        const ParameterBlock& block) {
  double value = TextValue("&H" + block[layout.slot]);
  if (layout.parameter == Parameter::StepAngle) value /= 10;
  state.CurrentText = LeftTrim(DecimalText(value, Precision::Double));
  // A value wider than the fill (a slot the dialogue never stores) is shown as it is.
  const int fill = layout.fillWidth - TextLength(state.CurrentText);
  if (fill > 0) state.CurrentText = RepeatChar(fill, " ") + state.CurrentText;
}

// The label: its first piece, the phase number for a phase line, the current text and the
// closing piece with the line end; the speed label is one piece without a current text.
void WriteLabel(Console& c, DialogueState& state, const ScreenLayout& layout, int k) {
  SetColor(c, state.LabelColor, 0);
  PlaceCursor(c, layout.row, 1);
  if (layout.parameter == Parameter::BaudCode) {
    WriteLine(c, layout.labelStart);
  } else {
    WriteText(c, layout.labelStart);
    if (layout.parameter == Parameter::PhasePattern) {
      WriteNumber(c, static_cast<float>(k + 1));
      WriteText(c, "...(");
    }
    WriteText(c, state.CurrentText);
    WriteLine(c, layout.labelEnd);
  }
  SetColor(c, 7, 0);
}

// The value the slot receives: the resolution's tenths are formed from the single-precision
// entry without a further rounding.
double StoredValue(Parameter parameter, float value) {
  return parameter == Parameter::StepAngle ? static_cast<double>(value) * 10
                                           : static_cast<double>(value);
}

bool Refused(Parameter parameter, float value) {
  switch (parameter) {
    case Parameter::PhaseCount:
      return value > 8;
    case Parameter::StepAngle:
      // A resolution stored as 0 tenths would give the motor no step count.
      return static_cast<double>(value) * 10 > 255 ||
             RoundToLong(StoredValue(parameter, value)) == 0;
    case Parameter::StepDelay:
      return value > 255;
    case Parameter::GearRatio:
      return value > 255 || value < 1;
    case Parameter::PhasePattern:
    case Parameter::BaudCode:
      return false;
  }
  return false;
}

// What Refused lets through, for the message of a refused scripted entry.
const char* AcceptedRange(Parameter parameter) {
  switch (parameter) {
    case Parameter::PhaseCount:
      return "0 to 8";
    case Parameter::StepAngle:
      return "0.1 to 25.5";
    case Parameter::StepDelay:
      return "0 to 255";
    case Parameter::GearRatio:
      return "1 to 255";
    case Parameter::PhasePattern:
    case Parameter::BaudCode:
      break;
  }
  return "";
}

// Keys from a script cannot type a refused entry again: the run ends at once with a line
// naming the parameter (its label without the fill), the entry and the accepted range.
[[noreturn]] void EndOnScriptedRefusal(Console& c, const ScreenLayout& layout, int k,
                                       const Text& entry) {
  Text name = layout.labelStart;
  name.erase(name.find_last_not_of(".(: ") + 1);
  if (layout.parameter == Parameter::PhasePattern) name += " " + std::to_string(k + 1);
  const Text line = name + ": " + LeftTrim(entry) +
                    " refused (accepted: " + AcceptedRange(layout.parameter) + "); nothing written";
  SetColor(c, 7, 0);
  WriteLine(c, "");
  WriteLine(c, "");
  WriteLine(c, line);
  TellMessage(c, line);
  EndProgram(c, exit_code::Failed);
}

// Two upper-case hexadecimal digits of a value from 0 to 255.
Text ByteText(std::int32_t value) {
  Text hex = HexText(value);
  if (TextLength(hex) == 1) hex = "0" + hex;
  return hex;
}

void WriteEcho(Console& c, const ScreenLayout& layout, const Text& entry, float value) {
  PlaceCursor(c, layout.row, FieldColumn);
  SetColor(c, 0, 15);
  if (layout.parameter == Parameter::BaudCode)
    WriteText(c, value == 2 ? "2400" : "9600");
  else
    WriteText(c, entry);
  SetColor(c, 7, 0);
  switch (layout.parameter) {
    case Parameter::StepAngle: {
      const float steps = 360.0f / value;
      WriteText(c, "  (");
      WriteText(c, LeftTrim(DecimalText(steps, Precision::Single)));
      WriteLine(c, " steps motor type)");
      break;
    }
    case Parameter::StepDelay:
    case Parameter::GearRatio:
      WriteLine(c, "   ");
      break;
    default:
      break;
  }
}

// The procedure every screen follows; value receives the accepted entry's value.
ScreenResult RunScreen(Console& c, DialogueState& state, ParameterBlock& block, Parameter parameter,
                       int k, float& value) {
  ScreenLayout layout = Layouts[static_cast<int>(parameter)];
  layout.slot += k;
  layout.row = state.BaseRow + layout.row + k;
  Text entry;
  for (;;) {
    ComputeCurrentText(state, layout, block);
    WriteLabel(c, state, layout, k);
    EditField(c, FieldColumn, layout.row, entry, layout.fieldWidth, " ", layout.allowedChars, 0);
    if (TextEqual(entry, CharText(27))) return ScreenResult::Escaped;

    if (layout.parameter == Parameter::PhaseCount) {
      if (TextValue(entry) == 0) entry = state.CurrentText;
    } else if (entry.empty()) {
      entry = state.CurrentText;
    }
    value = static_cast<float>(TextValue(entry));
    if (Refused(layout.parameter, value)) {
      if (c.keyboard.FromScript()) EndOnScriptedRefusal(c, layout, k, entry);
      Beep(c);
      entry.clear();
      continue;
    }

    block[layout.slot] = ByteText(RoundToLong(StoredValue(layout.parameter, value)));
    WriteEcho(c, layout, entry, value);
    return ScreenResult::Accepted;
  }
}

}  // namespace

void WriteNumber(Console& c, float x) {
  WriteText(c, DecimalText(x, Precision::Single) + " ");
}

ScreenResult AskPhaseCount(Console& c, DialogueState& state, ParameterBlock& block,
                           int& phaseCount) {
  float value = 0;
  const ScreenResult result = RunScreen(c, state, block, Parameter::PhaseCount, 0, value);
  if (result == ScreenResult::Accepted) phaseCount = RoundToLong(value);
  return result;
}

ScreenResult AskPhasePattern(Console& c, DialogueState& state, ParameterBlock& block, int k) {
  float value = 0;
  return RunScreen(c, state, block, Parameter::PhasePattern, k, value);
}

ScreenResult AskStepAngle(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, Parameter::StepAngle, 0, value);
}

ScreenResult AskStepDelay(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, Parameter::StepDelay, 0, value);
}

ScreenResult AskGearRatio(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, Parameter::GearRatio, 0, value);
}

ScreenResult AskBaudCode(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, Parameter::BaudCode, 0, value);
}

}  // namespace quendal
