#include "params/parameters.h"

#include <algorithm>

namespace quendal {

namespace {

// clang-format off
const std::vector<ParameterDefinition> Definitions = {
  {ParameterKind::PhaseCount, "phases", 20, 1, "", 0, 8, 1, "0 to 8",
   "number of motor phases"},
  {ParameterKind::PhasePattern, "phase", 21, 8, "", 0, 255, 1, "0 to 255",
   "one bit per coil output; phase1 to phaseN for N phases"},
  {ParameterKind::StepAngle, "resolution", 6, 1, "degrees per step", 1, 255, 10, "0.1 to 25.5",
   "motor resolution, kept in tenths of a degree"},
  {ParameterKind::StepDelay, "delay", 10, 1, "ms per step", 0, 255, 1, "0 to 255",
   "motor delay per step"},
  {ParameterKind::GearRatio, "gear", 7, 1, "", 1, 255, 1, "1 to 255",
   "gear reduction ratio"},
  // The dialogue's field takes the codes 2 and 9 and refuses nothing; the verbs take the
  // speeds 2400 and 9600.
  {ParameterKind::BaudCode, "baud", 8, 1, "baud", 0, 255, 1, "2400 or 9600",
   "RS232 speed, stored as code 2 (2400) or 9 (9600)"},
};
// clang-format on

std::vector<Parameter> MakeParameters() {
  std::vector<Parameter> all;
  for (const ParameterDefinition& definition : Definitions) {
    if (definition.count == 1) {
      all.push_back({&definition, 0, definition.name, definition.slot});
    } else {
      for (int k = 0; k < definition.count; ++k)
        all.push_back(
            {&definition, k, definition.name + std::to_string(k + 1), definition.slot + k});
    }
  }
  return all;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with at most one point among them, and at least one digit.
bool DecimalNumber(std::string_view text) {
  const auto point = text.find('.');
  if (point == text.npos) return AllDigits(text);
  const std::string_view whole = text.substr(0, point), fraction = text.substr(point + 1);
  return (!whole.empty() || !fraction.empty()) && (whole.empty() || AllDigits(whole)) &&
         (fraction.empty() || AllDigits(fraction));
}

}  // namespace

const std::vector<ParameterDefinition>& ParameterDefinitions() {
  return Definitions;
}

const ParameterDefinition& Definition(ParameterKind kind) {
  return Definitions[static_cast<int>(kind)];
}

std::string AcceptedText(const ParameterDefinition& definition) {
  // The dialogue's 0 (keep the count) is no count to store.
  if (definition.kind == ParameterKind::PhaseCount) return "1 to 8";
  std::string text = definition.accepts;
  // The speed's texts are its unit already.
  if (*definition.unit && definition.kind != ParameterKind::BaudCode)
    text += std::string(" ") + definition.unit;
  return text;
}

const std::vector<Parameter>& AllParameters() {
  static const std::vector<Parameter> all = MakeParameters();
  return all;
}

std::optional<Parameter> FindParameter(std::string_view name) {
  for (const Parameter& p : AllParameters())
    if (p.name == name) return p;
  return std::nullopt;
}

int SlotValue(const Text& slotText) {
  return static_cast<int>(TextValue("&H" + slotText));
}

std::optional<int> StoredByte(ParameterKind kind, float entered) {
  const ParameterDefinition& definition = Definition(kind);
  // The product is formed from the single-precision value without a further rounding.
  const double scaled = static_cast<double>(entered) * definition.scale;
  // Far outside the range (or not a number): refused before rounding can overflow.
  if (!(scaled >= definition.lowest - 1 && scaled <= definition.highest + 1)) return std::nullopt;
  const int byte = RoundToLong(scaled);
  if (byte < definition.lowest || byte > definition.highest) return std::nullopt;
  return byte;
}

Text ByteText(int byte) {
  Text hex = HexText(byte);
  if (TextLength(hex) == 1) hex = "0" + hex;
  return hex;
}

ParsedValue ParseValue(const Parameter& parameter, std::string_view text) {
  const ParameterDefinition& definition = *parameter.definition;
  if (definition.kind == ParameterKind::BaudCode) {
    if (text == "2400") return {2, {}};
    if (text == "9600") return {9, {}};
    return {std::nullopt, "not a speed"};
  }
  if (definition.kind == ParameterKind::StepAngle) {
    if (!DecimalNumber(text)) return {std::nullopt, "not a decimal number"};
  } else if (!AllDigits(text)) {
    return {std::nullopt, "not a whole number"};
  }
  // Read as the dialogue reads an entry: the decimal value, held in single precision.
  const auto entered = static_cast<float>(TextValue(Text(text)));
  const std::optional<int> byte = StoredByte(definition.kind, entered);
  // The dialogue's 0 keeps the count it shows; as a value to store it would leave the
  // controller without a phase to step through.
  if (byte == 0 && definition.kind == ParameterKind::PhaseCount)
    return {std::nullopt, "a controller with 0 phases cannot step"};
  if (byte) return {byte, {}};
  return {std::nullopt, "out of range"};
}

Text CurrentValueText(ParameterKind kind, int byte) {
  // The tenths as a single-precision value: one decimal for every byte ("8.2" for 82, where
  // the double 8.2 would print as 8.199999999999999).
  if (kind == ParameterKind::StepAngle)
    return LeftTrim(DecimalText(static_cast<float>(byte) / 10.0f, Precision::Single));
  return LeftTrim(DecimalText(byte, Precision::Double));
}

Text ValueText(ParameterKind kind, int byte) {
  if (kind == ParameterKind::BaudCode) return byte == 2 ? "2400" : "9600";
  return CurrentValueText(kind, byte);
}

bool TakenBack(const Parameter& parameter, int byte) {
  const ParsedValue parsed = ParseValue(parameter, ValueText(parameter.kind(), byte));
  return parsed.byte == byte;
}

}  // namespace quendal
