// What the writing verbs share: assignments made on a block, a destination replaced with
// what a writer writes, and set's and apply's update of the image.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/files.h"
#include "image/image_writer.h"
#include "image/parameter_block.h"
#include "verbs/profile.h"
#include "verbs/verbs.h"

namespace quendal {

// The assignments made on the loaded block; the change lines of those that change a value.
std::vector<std::string> Assign(ParameterBlock& block, const std::vector<Assignment>& assignments);

// The change lines of the checksums an edit repairs ("line 5: wrong checksum 00 repaired
// to 40").
std::vector<std::string> RepairLines(const ImageEdit& edit);

// When the phase table of `after` is not that of `before`: the verdict of the result for
// the change lines ("sequence: full step, forward") and, when it has faults, the text of
// the warning that names them.
struct SequenceNote {
  std::optional<std::string> line;
  std::optional<std::string> warning;
};
SequenceNote NoteSequence(const ParameterBlock& before, const ParameterBlock& after,
                          const Wiring& wiring);

// Replaces `destination` with what `write` writes. With `expected` (the image's identity)
// it is the image, not replaced if it changed since it was opened; without, an output,
// never written through a symbolic link at its name (ReplaceOutputFile).
void ReplaceWith(int directoryFd, const std::string& destination, const FileIdentity* expected,
                 const std::function<void(int fd)>& write);

// True when both names lead to one existing file.
bool SameFile(int directoryFd, const std::string& a, const std::string& b);

// set and apply: the image checked with the assignments, and the result to where the
// options say. `where` says where a refusal stands.
int Update(const VerbIo& io, const Text& image, const std::vector<Assignment>& assignments,
           const WriteOptions& options, const Wiring& wiring,
           const std::function<std::string(int line)>& where);

}  // namespace quendal
