/*
 * Turns name and value texts into assignments, checks them as a set against the phase count of an
 * image, and expands a sequence preset into plain phase assignments. ParseProfile splits a text
 * into lines and passes each pair to ParseAssignment, which judges one value alone; conflicts
 * between assignments are left to AssignmentRefusals. That check belongs before WithSequence,
 * which drops a preset it cannot expand without a word. Line numbers travel with the assignments
 * so that refusals can be put in line order.
 */
#include "verbs/profile.h"

#include <algorithm>
#include <set>

namespace quendal {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // A blank text has no first character to keep, and substr would throw on npos.
  if (first == text.npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// A sequence assignment carries the parameter "phases" only to fill the field, so its name must
// come from here and not from the parameter.
std::string AssignedName(const Assignment& assignment) {
  return assignment.sequence ? std::string(SequenceName) : assignment.parameter.name;
}

bool KnownName(std::string_view name) {
  return name == SequenceName || FindParameter(name);
}

ParsedAssignment ParseAssignment(std::string_view name, std::string_view value) {
  if (name == SequenceName) {
    const auto preset = ParseSequencePreset(value);
    if (!preset)
      return {std::nullopt,
              "sequence=" + std::string(value) + " refused: accepted full, wave, half or reverse"};
    // The line stays 0 until a caller that knows it fills it in, as ParseProfile does.
    return {Assignment{*FindParameter("phases"), 0, std::string(value), 0, preset}, {}};
  }
  const auto parameter = FindParameter(name);
  if (!parameter) return {std::nullopt, "unknown parameter '" + Echoed(name) + "'"};
  const ParsedValue parsed = ParseValue(*parameter, value);
  if (!parsed.byte) {
    return {std::nullopt, Echoed(name) + "=" + Echoed(value) + " refused (" + parsed.reason +
                              "): accepted " + AcceptedText(*parameter->definition)};
  }
  return {Assignment{*parameter, *parsed.byte, std::string(value), 0, {}}, {}};
}

// The first pass settles the phase count before any pattern is judged, so phase6 may come ahead of
// phases=6 in the list. With an image of 4 phases and no such assignment, phase6 is refused.
std::vector<Refusal> AssignmentRefusals(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount) {
  std::vector<Refusal> refusals;
  std::set<std::string> seen;
  int phaseCount = imagePhaseCount;
  const Assignment* sequence = nullptr;
  for (const Assignment& a : assignments) {
    // The first of two equal names counts: after phases=4 and phases=6 the patterns are judged
    // against 4, and the second is refused.
    if (!seen.insert(AssignedName(a)).second)
      refusals.push_back({a.line, AssignedName(a) + " given twice"});
    else if (a.sequence)
      sequence = &a;
    else if (a.parameter.kind() == ParameterKind::PhaseCount)
      phaseCount = a.byte;
  }
  if (sequence) {
    const std::string preset = "sequence=" + Echoed(sequence->text);
    for (const Assignment& a : assignments) {
      // The preset and "phases" have different names, so the duplicate test above does not catch
      // them together.
      if (a.sequence || (a.parameter.kind() != ParameterKind::PhaseCount &&
                         a.parameter.kind() != ParameterKind::PhasePattern))
        continue;
      refusals.push_back({a.line, preset + " cannot stand with " + a.parameter.name +
                                      ": the preset writes the whole phase table"});
    }
    if (*sequence->sequence == SequencePreset::Reverse && (phaseCount < 1 || phaseCount > 8))
      refusals.push_back({sequence->line, preset + " refused: the image has " +
                                              std::to_string(phaseCount) +
                                              " phases, no table of 1 to 8 phases to reverse"});
  } else {
    for (const Assignment& a : assignments) {
      if (a.parameter.kind() == ParameterKind::PhasePattern && a.parameter.index >= phaseCount) {
        refusals.push_back({a.line, a.parameter.name + "=" + Echoed(a.text) +
                                        " refused: the image has " + std::to_string(phaseCount) +
                                        " phase" + (phaseCount == 1 ? "" : "s") +
                                        " (set phases=" + std::to_string(a.parameter.index + 1) +
                                        " or more with it)"});
      }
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

// Replaces a preset, at its place in the list, by the phase count followed by one assignment for
// each entry, all with the line of the preset. Half becomes phases = 8 and then phase1 to phase8;
// other assignments are copied as they are.
std::vector<Assignment> WithSequence(const std::vector<Assignment>& assignments,
                                     const PhaseTable& image, const Wiring& wiring) {
  std::vector<Assignment> result;
  for (const Assignment& a : assignments) {
    if (!a.sequence) {
      result.push_back(a);
      continue;
    }
    std::vector<int> entries;
    switch (*a.sequence) {
      case SequencePreset::Full:
        entries = ForwardTable(StepMode::Full, wiring);
        break;
      case SequencePreset::Wave:
        entries = ForwardTable(StepMode::Wave, wiring);
        break;
      case SequencePreset::Half:
        entries = ForwardTable(StepMode::Half, wiring);
        break;
      case SequencePreset::Reverse:
        // Reverse is the one preset that depends on the image; a count outside 1 to 8 leaves the
        // entries empty, and the assignment is left out below.
        if (image.count >= 1 && image.count <= 8) entries = ReversedTable(image.entries);
        break;
    }
    if (entries.empty()) continue;
    const int count = static_cast<int>(entries.size());
    result.push_back({*FindParameter("phases"), count, std::to_string(count), a.line, {}});
    for (int i = 0; i < count; ++i) {
      const std::string name = "phase" + std::to_string(i + 1);
      result.push_back({*FindParameter(name), entries[i], std::to_string(entries[i]), a.line, {}});
    }
  }
  return result;
}

Profile ParseProfile(std::string_view text) {
  Profile profile;
  // A UTF-8 byte order mark, as editors on some systems write it, is no part of a line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    // Lines end with LF, CR LF or CR alone.
    const auto end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // Without a line end this is the last line; compare and substr would throw on npos. CR LF is
    // taken as one end, otherwise the numbers would run ahead.
    if (end == text.npos)
      text = {};
    else
      text = text.substr(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    // Counted before blank and comment lines are skipped, so the numbers match the text.
    ++number;
    line = Trimmed(line);
    if (line.empty() || line.starts_with('#')) continue;
    // The first '=' divides the line, so a value may hold others. A '#' starts a comment only at
    // the start of a line; after a value it belongs to the value.
    const auto equals = line.find('=');
    if (equals == line.npos || Trimmed(line.substr(0, equals)).empty()) {
      profile.refusals.push_back({number, "not a line of the form name = value"});
      continue;
    }
    ParsedAssignment parsed =
        ParseAssignment(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
    if (!parsed.assignment) {
      // A refused line does not end the reading: the refusals of all lines are gathered beside the
      // assignments that were accepted.
      profile.refusals.push_back({number, parsed.reason});
      continue;
    }
    parsed.assignment->line = number;
    profile.assignments.push_back(*parsed.assignment);
  }
  return profile;
}

}  // namespace quendal
