#include "editor/screens.h"

#include "editor/field.h"
#include "params/parameters.h"

namespace quendal {

namespace {

// Where and how one screen shows and reads its parameter; the slot and the accepted values
// come from the parameter table.
struct ScreenLayout {
  ParameterKind parameter;
  int row;
  int fillWidth;   // CurrentText is filled with blanks on the left to this width
  int fieldWidth;  // cells of the entry field
  const char* allowedChars;
  const char* labelStart;  // the label up to the current text
  const char* labelEnd;    // after it
};

constexpr const char* Digits = "0123456789";

// The six screens, in the order of ParameterKind. Here row counts from BaseRow; a phase line
// adds its index k to the row (and to the slot).
// clang-format off
constexpr ScreenLayout Layouts[] = {
  {ParameterKind::PhaseCount, 1, 2, 2, Digits,
   "Motor Phases number........(", "):"},
  {ParameterKind::PhasePattern, 2, 2, 2, Digits,
   "Decimal Value Phase #", "): "},
  {ParameterKind::StepAngle, 1, 3, 3, "0123456789.",
   "Motor Resolution in degree(", "):"},
  {ParameterKind::StepDelay, 2, 3, 3, Digits,
   "Motor Delay Speed(mS/step)(", "): "},
  {ParameterKind::GearRatio, 3, 3, 3, Digits,
   "Gear Reduction Ratio......(", "): "},
  {ParameterKind::BaudCode, 4, 2, 1, "29",
   "RS232 baud-rate [2]400/[9]600..: ", ""},
};
// clang-format on

// The slot's value as the text shown in the label (tenths shown in degrees).
void ComputeCurrentText(DialogueState& state, const ScreenLayout& layout, int slot,
                        const ParameterBlock& block) {
  state.CurrentText = CurrentValueText(layout.parameter, SlotValue(block[slot]));
  // A value wider than the fill (a slot the dialogue never stores) is shown as it is.
  const int fill = layout.fillWidth - TextLength(state.CurrentText);
  if (fill > 0) state.CurrentText = RepeatChar(fill, " ") + state.CurrentText;
}

// The label: its first piece, the phase number for a phase line, the current text and the
// closing piece with the line end; the speed label is one piece without a current text.
void WriteLabel(Console& c, DialogueState& state, const ScreenLayout& layout, int k) {
  SetColor(c, state.LabelColor, 0);
  PlaceCursor(c, layout.row, 1);
  if (layout.parameter == ParameterKind::BaudCode) {
    WriteLine(c, layout.labelStart);
  } else {
    WriteText(c, layout.labelStart);
    if (layout.parameter == ParameterKind::PhasePattern) {
      WriteNumber(c, static_cast<float>(k + 1));
      WriteText(c, "...(");
    }
    WriteText(c, state.CurrentText);
    WriteLine(c, layout.labelEnd);
  }
  SetColor(c, 7, 0);
}

// Keys from a script cannot type a refused entry again: the run ends at once with a line
// naming the parameter (its label without the fill), the entry and the accepted range.
[[noreturn]] void EndOnScriptedRefusal(Console& c, const ScreenLayout& layout, int k,
                                       const Text& entry) {
  Text name = layout.labelStart;
  name.erase(name.find_last_not_of(".(: ") + 1);
  // Appends, not a chain of +: GCC 12 misreads that as overlapping copies at -O3.
  if (layout.parameter == ParameterKind::PhasePattern) {
    name += ' ';
    name += std::to_string(k + 1);
  }
  Text line = name;
  line += ": ";
  line += LeftTrim(entry);
  line += " refused (accepted: ";
  line += Definition(layout.parameter).accepts;
  line += "); nothing written";
  SetColor(c, 7, 0);
  WriteLine(c, "");
  WriteLine(c, "");
  WriteLine(c, line);
  TellMessage(c, line);
  EndProgram(c, exit_code::Failed);
}

void WriteEcho(Console& c, const ScreenLayout& layout, const Text& entry, float value) {
  PlaceCursor(c, layout.row, FieldColumn);
  SetColor(c, 0, 15);
  if (layout.parameter == ParameterKind::BaudCode)
    WriteText(c, value == 2 ? "2400" : "9600");
  else
    WriteText(c, entry);
  SetColor(c, 7, 0);
  switch (layout.parameter) {
    case ParameterKind::StepAngle: {
      const float steps = 360.0f / value;
      WriteText(c, "  (");
      WriteText(c, LeftTrim(DecimalText(steps, Precision::Single)));
      WriteLine(c, " steps motor type)");
      break;
    }
    case ParameterKind::StepDelay:
    case ParameterKind::GearRatio:
      WriteLine(c, "   ");
      break;
    default:
      break;
  }
}

// The procedure every screen follows; value receives the accepted entry's value.
ScreenResult RunScreen(Console& c, DialogueState& state, ParameterBlock& block,
                       ParameterKind parameter, int k, float& value) {
  ScreenLayout layout = Layouts[static_cast<int>(parameter)];
  const int slot = Definition(parameter).slot + k;
  layout.row = state.BaseRow + layout.row + k;
  Text entry;
  for (;;) {
    ComputeCurrentText(state, layout, slot, block);
    WriteLabel(c, state, layout, k);
    EditField(c, FieldColumn, layout.row, entry, layout.fieldWidth, " ", layout.allowedChars, 0);
    if (TextEqual(entry, CharText(27))) return ScreenResult::Escaped;

    if (layout.parameter == ParameterKind::PhaseCount) {
      if (TextValue(entry) == 0) entry = state.CurrentText;
    } else if (entry.empty()) {
      entry = state.CurrentText;
    }
    value = static_cast<float>(TextValue(entry));
    // The one rule of the parameter table: a resolution of 0 tenths (0 to .04) is refused
    // too, since it would give the motor no step count.
    const std::optional<int> stored = StoredByte(layout.parameter, value);
    if (!stored) {
      if (c.keyboard.FromScript()) EndOnScriptedRefusal(c, layout, k, entry);
      Beep(c);
      entry.clear();
      continue;
    }
    block[slot] = ByteText(*stored);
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
  const ScreenResult result = RunScreen(c, state, block, ParameterKind::PhaseCount, 0, value);
  if (result == ScreenResult::Accepted) phaseCount = RoundToLong(value);
  return result;
}

ScreenResult AskPhasePattern(Console& c, DialogueState& state, ParameterBlock& block, int k) {
  float value = 0;
  return RunScreen(c, state, block, ParameterKind::PhasePattern, k, value);
}

ScreenResult AskStepAngle(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, ParameterKind::StepAngle, 0, value);
}

ScreenResult AskStepDelay(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, ParameterKind::StepDelay, 0, value);
}

ScreenResult AskGearRatio(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, ParameterKind::GearRatio, 0, value);
}

ScreenResult AskBaudCode(Console& c, DialogueState& state, ParameterBlock& block) {
  float value = 0;
  return RunScreen(c, state, block, ParameterKind::BaudCode, 0, value);
}

}  // namespace quendal
