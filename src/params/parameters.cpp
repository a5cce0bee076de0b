#include "params/parameters.h"

#include <algorithm>

#include "params/table_check.h"

namespace quendal {

namespace {

static_assert(ParameterTableIsConsistent(ParameterTable),
              "the parameter table: slots overlap, a range or a line count is wrong, or a "
              "label does not end before the entry field");

// ---- Value texts ---------------------------------------------------------------------

std::vector<Parameter> MakeParameters() {
  std::vector<Parameter> all;
  for (const ParameterDefinition& definition : ParameterTable) {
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

std::span<const ParameterDefinition> ParameterDefinitions() {
  return ParameterTable;
}

const ParameterDefinition& Definition(ParameterKind kind) {
  return *std::find_if(std::begin(ParameterTable), std::end(ParameterTable),
                       [kind](const ParameterDefinition& d) { return d.kind == kind; });
}

std::string AcceptedText(const ParameterDefinition& definition) {
  // Where the dialogue's 0 keeps the value, 0 is no value to store.
  if (definition.screen.keep == KeepRule::ZeroValue && definition.lowest == 0 &&
      definition.form == ValueForm::Whole)
    return "1 to " + std::to_string(definition.highest);
  std::string text = definition.accepts;
  // The speed's texts are its unit already.
  if (*definition.unit && definition.form != ValueForm::Speed)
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

std::optional<int> StoredByte(const ParameterDefinition& definition, float entered) {
  // The product is formed from the single-precision value without a further rounding.
  const double scaled = static_cast<double>(entered) * definition.scale;
  // Far outside the range (or not a number): refused before rounding can overflow.
  if (!(scaled >= definition.lowest - 1 && scaled <= definition.highest + 1)) return std::nullopt;
  const int byte = RoundToLong(scaled);
  if (byte < definition.lowest || byte > definition.highest) return std::nullopt;
  return byte;
}

std::optional<int> StoredByte(ParameterKind kind, float entered) {
  return StoredByte(Definition(kind), entered);
}

Text ByteText(int byte) {
  Text hex = HexText(byte);
  if (TextLength(hex) == 1) hex = "0" + hex;
  return hex;
}

const char* SpeedOfCode(int code) {
  for (const SpeedCode& s : SpeedCodes)
    if (s.code == code) return s.speed;
  return std::rbegin(SpeedCodes)->speed;
}

std::optional<int> CodeOfSpeed(std::string_view speed) {
  for (const SpeedCode& s : SpeedCodes)
    if (speed == s.speed) return s.code;
  return std::nullopt;
}

bool IsSpeedCode(int code) {
  return std::any_of(std::begin(SpeedCodes), std::end(SpeedCodes),
                     [code](const SpeedCode& s) { return s.code == code; });
}

ParsedValue ParseValue(const Parameter& parameter, std::string_view text) {
  const ParameterDefinition& definition = *parameter.definition;
  switch (definition.form) {
    case ValueForm::Speed:
      if (const auto code = CodeOfSpeed(text)) return {*code, {}};
      return {std::nullopt, "not a speed"};
    case ValueForm::Decimal:
      if (!DecimalNumber(text)) return {std::nullopt, "not a decimal number"};
      break;
    case ValueForm::Whole:
      if (!AllDigits(text)) return {std::nullopt, "not a whole number"};
      break;
  }
  // Read as the dialogue reads an entry: the decimal value, held in single precision.
  const auto entered = static_cast<float>(TextValue(Text(text)));
  const std::optional<int> byte = StoredByte(definition, entered);
  // The dialogue's 0 keeps the value it shows; as a value to store it would leave the
  // controller without a phase to step through.
  if (byte == 0 && definition.screen.keep == KeepRule::ZeroValue)
    return {std::nullopt, definition.kind == ParameterKind::PhaseCount
                              ? "a controller with 0 phases cannot step"
                              : "0 keeps the value in the dialogue"};
  if (byte) return {byte, {}};
  return {std::nullopt, "out of range"};
}

Text CurrentValueText(const ParameterDefinition& definition, int byte) {
  // A scaled value as a single-precision quotient: one decimal for every byte ("8.2" for
  // 82 tenths, where the double 8.2 would print as 8.199999999999999).
  if (definition.scale != 1)
    return LeftTrim(DecimalText(static_cast<float>(byte) / static_cast<float>(definition.scale),
                                Precision::Single));
  return LeftTrim(DecimalText(byte, Precision::Double));
}

Text ValueText(const ParameterDefinition& definition, int byte) {
  if (definition.form == ValueForm::Speed) return SpeedOfCode(byte);
  return CurrentValueText(definition, byte);
}

Text ValueText(ParameterKind kind, int byte) {
  return ValueText(Definition(kind), byte);
}

bool TakenBack(const Parameter& parameter, int byte) {
  const ParsedValue parsed = ParseValue(parameter, ValueText(*parameter.definition, byte));
  return parsed.byte == byte;
}

}  // namespace quendal
