#include "verbs/profile.h"

#include <algorithm>
#include <set>

namespace quendal {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == text.npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

ParsedAssignment ParseAssignment(std::string_view name, std::string_view value) {
  const auto parameter = FindParameter(name);
  if (!parameter) return {std::nullopt, "unknown parameter '" + std::string(name) + "'"};
  const ParsedValue parsed = ParseValue(*parameter, value);
  if (!parsed.byte) {
    const ParameterDefinition& definition = *parameter->definition;
    std::string accepted = definition.accepts;
    if (*definition.unit && definition.kind != ParameterKind::BaudCode)
      accepted += std::string(" ") + definition.unit;
    return {std::nullopt, std::string(name) + "=" + std::string(value) + " refused (" +
                              parsed.reason + "): accepted " + accepted};
  }
  return {Assignment{*parameter, *parsed.byte, std::string(value)}, {}};
}

std::optional<Refusal> CheckAssignments(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount) {
  std::set<std::string> seen;
  int phaseCount = imagePhaseCount;
  for (const Assignment& a : assignments) {
    if (!seen.insert(a.parameter.name).second)
      return Refusal{a.line, a.parameter.name + " given twice"};
    if (a.parameter.kind() == ParameterKind::PhaseCount) phaseCount = a.byte;
  }
  for (const Assignment& a : assignments) {
    if (a.parameter.kind() == ParameterKind::PhasePattern && a.parameter.index >= phaseCount) {
      return Refusal{a.line, a.parameter.name + "=" + a.text + " refused: the image has " +
                                 std::to_string(phaseCount) + " phase" +
                                 (phaseCount == 1 ? "" : "s") + " (set phases=" +
                                 std::to_string(a.parameter.index + 1) + " or more with it)"};
    }
  }
  return std::nullopt;
}

Profile ParseProfile(std::string_view text) {
  Profile profile;
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == text.npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trimmed(line);
    if (line.empty() || line.starts_with('#')) continue;
    const auto equals = line.find('=');
    if (equals == line.npos || Trimmed(line.substr(0, equals)).empty()) {
      profile.refusals.push_back({number, "not a line of the form name = value"});
      continue;
    }
    ParsedAssignment parsed =
        ParseAssignment(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
    if (!parsed.assignment) {
      profile.refusals.push_back({number, parsed.reason});
      continue;
    }
    parsed.assignment->line = number;
    profile.assignments.push_back(*parsed.assignment);
  }
  return profile;
}

CsvTable ParseCsv(std::string_view text) {
  CsvTable table;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRecord record{line, {}};
    std::string field;
    bool recordEnded = false;
    while (!recordEnded) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        const int opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            table.refusal = Refusal{opened, "quoted field not closed"};
            return table;
          }
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n') ++line;
            field += c;
          }
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          table.refusal = Refusal{line, "text after a closing quote"};
          return table;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') {
            table.refusal = Refusal{line, "quote inside an unquoted field"};
            return table;
          }
          field += text[i++];
        }
      }
      record.fields.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // The end of the record: CR LF, LF, a lone CR, or the end of the text.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      recordEnded = true;
    }
    // A blank line holds no record.
    if (!(record.fields.size() == 1 && record.fields[0].empty()))
      table.records.push_back(std::move(record));
  }
  return table;
}

}  // namespace quendal
