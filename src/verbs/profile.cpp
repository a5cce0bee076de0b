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
  if (!parameter) return {std::nullopt, "unknown parameter '" + Echoed(name) + "'"};
  const ParsedValue parsed = ParseValue(*parameter, value);
  if (!parsed.byte) {
    return {std::nullopt, Echoed(name) + "=" + Echoed(value) + " refused (" + parsed.reason +
                              "): accepted " + AcceptedText(*parameter->definition)};
  }
  return {Assignment{*parameter, *parsed.byte, std::string(value)}, {}};
}

std::vector<Refusal> AssignmentRefusals(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount) {
  std::vector<Refusal> refusals;
  std::set<std::string> seen;
  int phaseCount = imagePhaseCount;
  for (const Assignment& a : assignments) {
    if (!seen.insert(a.parameter.name).second)
      refusals.push_back({a.line, a.parameter.name + " given twice"});
    else if (a.parameter.kind() == ParameterKind::PhaseCount)
      phaseCount = a.byte;
  }
  for (const Assignment& a : assignments) {
    if (a.parameter.kind() == ParameterKind::PhasePattern && a.parameter.index >= phaseCount) {
      refusals.push_back({a.line, a.parameter.name + "=" + Echoed(a.text) +
                                      " refused: the image has " + std::to_string(phaseCount) +
                                      " phase" + (phaseCount == 1 ? "" : "s") + " (set phases=" +
                                      std::to_string(a.parameter.index + 1) + " or more with it)"});
    }
  }
  std::stable_sort(refusals.begin(), refusals.end(),
                   [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
  return refusals;
}

std::optional<Refusal> CheckAssignments(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount) {
  std::vector<Refusal> refusals = AssignmentRefusals(assignments, imagePhaseCount);
  if (refusals.empty()) return std::nullopt;
  return refusals.front();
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

}  // namespace quendal
