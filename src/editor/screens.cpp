#include "editor/screens.h"

#include <map>
#include <string_view>

#include "editor/field.h"

namespace quendal {

namespace {

constexpr std::string_view NumberMarker = "{number}";
constexpr std::string_view CurrentMarker = "{current}";

// The slot's value as the text shown in the label (tenths shown in degrees).
void ComputeCurrentText(DialogueState& state, const ParameterDefinition& parameter, int slot,
                        const ParameterBlock& block) {
  state.CurrentText = CurrentValueText(parameter, SlotValue(block[slot]));
  // A value wider than the fill (a slot the dialogue never stores) is shown as it is.
  const int fill = parameter.screen.fillWidth - TextLength(state.CurrentText);
  if (fill > 0) state.CurrentText = RepeatChar(fill, " ") + state.CurrentText;
}

// The label, piece by piece: the text up to a marker, then what the marker stands for, and
// the last piece with the line end.
void WriteLabel(Console& c, DialogueState& state, const ParameterDefinition& parameter, int k,
                int row) {
  SetColor(c, state.LabelColor, 0);
  PlaceCursor(c, row, 1);
  std::string_view rest = parameter.screen.label;
  for (std::size_t marker; (marker = rest.find('{')) != rest.npos;) {
    WriteText(c, Text(rest.substr(0, marker)));
    rest.remove_prefix(marker);
    if (rest.starts_with(NumberMarker)) {
      WriteNumber(c, static_cast<float>(k + 1));
      rest.remove_prefix(NumberMarker.size());
    } else {
      WriteText(c, state.CurrentText);
      rest.remove_prefix(CurrentMarker.size());
    }
  }
  WriteLine(c, Text(rest));
  SetColor(c, 7, 0);
}

// Keys from a script cannot type a refused entry again: the run ends at once with a line
// naming the parameter (its label up to the first marker, without the fill), the entry and
// the accepted range.
[[noreturn]] void EndOnScriptedRefusal(Console& c, const ParameterDefinition& parameter, int k,
                                       const Text& entry) {
  const std::string_view label = parameter.screen.label;
  Text name(label.substr(0, label.find('{')));
  name.erase(name.find_last_not_of(".(: ") + 1);
  // Appends, not a chain of +: GCC 12 misreads that as overlapping copies at -O3.
  if (label.find(NumberMarker) != label.npos) {
    name += ' ';
    name += std::to_string(k + 1);
  }
  Text line = name;
  line += ": ";
  line += LeftTrim(entry);
  line += " refused (accepted: ";
  line += parameter.accepts;
  line += "); nothing written";
  SetColor(c, 7, 0);
  WriteLine(c, "");
  WriteLine(c, "");
  WriteLine(c, line);
  TellMessage(c, line);
  EndProgram(c, exit_code::Failed);
}

void WriteEcho(Console& c, const ScreenLine& line, int row, const Text& entry, float value,
               int stored) {
  PlaceCursor(c, row, FieldColumn);
  SetColor(c, 0, 15);
  WriteText(c, line.echo == EchoForm::Speed ? Text(SpeedOfCode(stored)) : entry);
  SetColor(c, 7, 0);
  switch (line.trailer) {
    case Trailer::StepCount: {
      // The entered degrees, not the stored tenths: ".05" stores 1 and shows 7200.
      const float steps = 360.0f / value;
      WriteText(c, "  (");
      WriteText(c, LeftTrim(DecimalText(steps, Precision::Single)));
      WriteLine(c, " steps motor type)");
      break;
    }
    case Trailer::Blanks:
      WriteLine(c, "   ");
      break;
    case Trailer::None:
      break;
  }
}

}  // namespace

void WriteNumber(Console& c, float x) {
  WriteText(c, DecimalText(x, Precision::Single) + " ");
}

ScreenResult AskParameter(Console& c, DialogueState& state, ParameterBlock& block,
                          const ParameterDefinition& parameter, int k, int row, int& stored) {
  const ScreenLine& line = parameter.screen;
  const int slot = parameter.slot + k;
  Text entry;
  for (;;) {
    ComputeCurrentText(state, parameter, slot, block);
    WriteLabel(c, state, parameter, k, row);
    if (EditField(c, row, entry, line.fieldWidth, line.allowedChars) == FieldEnd::Escape)
      return ScreenResult::Escaped;

    const bool keep = line.keep == KeepRule::ZeroValue ? TextValue(entry) == 0 : entry.empty();
    if (keep) entry = state.CurrentText;
    const auto value = static_cast<float>(TextValue(entry));
    // The one rule of the parameter table: a resolution of 0 tenths (0 to .04) is refused
    // too, since it would give the motor no step count.
    const std::optional<int> byte = StoredByte(parameter, value);
    if (!byte) {
      if (c.keyboard.FromScript()) EndOnScriptedRefusal(c, parameter, k, entry);
      Beep(c);
      entry.clear();
      continue;
    }
    block[slot] = ByteText(*byte);
    WriteEcho(c, line, row, entry, value, *byte);
    stored = *byte;
    return ScreenResult::Accepted;
  }
}

ScreenResult AskParameters(Console& c, DialogueState& state, ParameterBlock& block,
                           std::span<const ParameterDefinition> table) {
  std::map<std::string_view, int> accepted;  // by name, for the counted parameters
  int row = 3;                               // the start-up screen's last row
  for (const ParameterDefinition& parameter : table) {
    if (parameter.screen.opensBlock) row = state.BaseRow = row + 1;  // the empty row
    const int lines = parameter.countedBy.empty() ? parameter.count : accepted[parameter.countedBy];
    int stored = 0;
    for (int k = 0; k < lines; ++k) {
      ++row;
      if (AskParameter(c, state, block, parameter, k, row, stored) == ScreenResult::Escaped)
        return ScreenResult::Escaped;
    }
    accepted[parameter.name] = stored;
  }
  return ScreenResult::Accepted;
}

}  // namespace quendal
