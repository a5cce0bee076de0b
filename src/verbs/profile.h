// The texts the verbs read: assignments (name=value) and profiles of such lines. Pure:
// they take the text and give what it says or why it is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/parameters.h"

namespace quendal {

// Why a text is refused, with the line it stands on (0 when it has none).
struct Refusal {
  int line = 0;
  std::string message;
};

// One parameter to be given a stored byte.
struct Assignment {
  Parameter parameter;
  int byte;
  std::string text;  // the value as written
  int line = 0;
};

// "name=value" read with the parameter table: the assignment, or why it is refused
// (unknown name, a value the parameter does not take, with the accepted range).
struct ParsedAssignment {
  std::optional<Assignment> assignment;
  std::string reason;
};
ParsedAssignment ParseAssignment(std::string_view name, std::string_view value);

// A list of assignments: no name twice, and no phase beyond the phase count the image has
// once they are made (the assigned one, or the image's own). Every refusal, by line; and
// the first one alone.
std::vector<Refusal> AssignmentRefusals(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount);
std::optional<Refusal> CheckAssignments(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount);

// A profile: "name = value" lines, blank lines and "#" comments; the assignments or every
// refused line.
struct Profile {
  std::vector<Assignment> assignments;
  std::vector<Refusal> refusals;
};
Profile ParseProfile(std::string_view text);

}  // namespace quendal
