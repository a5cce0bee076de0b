// The parameter table's own consistency, checked when the table is compiled (and by the
// tests on tables made wrong on purpose).
#pragma once

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "params/parameters.h"

namespace quendal {

namespace table_check {

constexpr std::size_t Length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

constexpr bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Columns a label takes: its pieces, a line number of one digit with its blanks, the filled
// current text.
constexpr int LabelWidth(const ScreenLine& line) {
  std::string_view label = line.label;
  int width = static_cast<int>(label.size());
  if (Contains(label, "{number}")) width += 3 - static_cast<int>(Length("{number}"));
  if (Contains(label, "{current}")) width += line.fillWidth - static_cast<int>(Length("{current}"));
  return width;
}

}  // namespace table_check

// True when a table is consistent: every slot in 0 to 63 and in one row only, names
// unique, ranges within a byte, a line count taken from a parameter above whose values
// never exceed the slots, every label ending before the entry field, the field on its
// row and taking some key, a speed field taking the speed codes only.
constexpr bool ParameterTableIsConsistent(std::span<const ParameterDefinition> table) {
  using namespace table_check;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ParameterDefinition& d = table[i];
    if (d.count < 1 || d.slot < 0 || d.slot + d.count > 64) return false;
    if (d.lowest < 0 || d.lowest > d.highest || d.highest > 255 || d.scale < 1) return false;
    for (std::size_t j = 0; j < i; ++j) {  // no slot twice, no name twice
      const ParameterDefinition& e = table[j];
      if (d.slot < e.slot + e.count && e.slot < d.slot + d.count) return false;
      if (std::string_view(d.name) == e.name) return false;
    }
    // A line count from a parameter above, never more than the slots.
    if (!d.countedBy.empty()) {
      bool found = false;
      for (std::size_t j = 0; j < i; ++j) {
        const ParameterDefinition& by = table[j];
        if (by.name != d.countedBy) continue;
        if (by.count != 1 || by.highest > d.count || by.scale != 1) return false;
        found = true;
      }
      if (!found) return false;
    } else if (d.count != 1) {
      return false;
    }
    if (d.count > 9 && Contains(d.screen.label, "{number}")) return false;  // one digit
    // The label ends before the field, which lies on its row and takes some key.
    const ScreenLine& line = d.screen;
    if (LabelWidth(line) > FieldColumn - 1) return false;
    if (line.fieldWidth < 1 || FieldColumn + line.fieldWidth - 1 > 80) return false;
    if (Length(line.allowedChars) == 0) return false;
    if (line.echo == EchoForm::Speed) {  // the field takes the codes, and nothing else
      for (const char* c = line.allowedChars; *c; ++c)
        if (std::none_of(std::begin(SpeedCodes), std::end(SpeedCodes),
                         [c](const SpeedCode& s) { return s.code == *c - '0'; }))
          return false;
    }
  }
  return true;
}

}  // namespace quendal
