// The texts the verbs read: assignments (name=value) and profiles of such lines. Pure:
// they take the text and give what it says or why it is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/parameters.h"
#include "verbs/phase_table.h"

namespace quendal {

// Why a text is refused, with the line it stands on (0 when it has none).
struct Refusal {
  int line = 0;
  std::string message;
};

// One parameter to be given a stored byte, or the pseudo-parameter sequence: a preset of
// the whole phase table (then `parameter` is the phase count and `byte` 0), made into
// phases and phase1 to phaseN by WithSequence once the image and the wiring are known.
struct Assignment {
  Parameter parameter;
  int byte;
  std::string text;  // the value as written
  int line = 0;
  std::optional<SequencePreset> sequence;
};

// "sequence" or the parameter's name.
std::string AssignedName(const Assignment& assignment);

// A name that assignments, profiles and board tables take: a parameter or sequence.
bool KnownName(std::string_view name);

// "name=value" read with the parameter table: the assignment, or why it is refused
// (unknown name, a value the parameter does not take, with the accepted range).
struct ParsedAssignment {
  std::optional<Assignment> assignment;
  std::string reason;
};
ParsedAssignment ParseAssignment(std::string_view name, std::string_view value);

// A list of assignments: no name twice, no phase beyond the phase count the image has
// once they are made (the assigned one, or the image's own), no sequence with phases or a
// phaseN, and no sequence=reverse of an image without a table of 1 to 8 phases. Every
// refusal, by line; and the first one alone.
std::vector<Refusal> AssignmentRefusals(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount);
std::optional<Refusal> CheckAssignments(const std::vector<Assignment>& assignments,
                                        int imagePhaseCount);

// The assignments with a sequence preset replaced by phases and phase1 to phaseN: the
// forward table of its mode for the wiring, or the image's table reversed. For checked
// assignments only (a reverse of no table gives nothing).
std::vector<Assignment> WithSequence(const std::vector<Assignment>& assignments,
                                     const PhaseTable& image, const Wiring& wiring);

// A profile: "name = value" lines, blank lines and "#" comments; the assignments or every
// refused line.
struct Profile {
  std::vector<Assignment> assignments;
  std::vector<Refusal> refusals;
};
Profile ParseProfile(std::string_view text);

}  // namespace quendal
