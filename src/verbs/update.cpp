// What the writing verbs share: assignments made on a block, a destination replaced with
// what a writer writes, and set's and apply's update of the image.
#include "verbs/update.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "image/image_lock.h"
#include "image/image_writer.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

// Thrown when nothing in the image changes: its copy is not put in place.
struct Unchanged {};

}  // namespace

std::vector<std::string> RepairLines(const ImageEdit& edit) {
  std::vector<std::string> lines;
  for (const ImageEdit::Repair& r : edit.repairs)
    lines.push_back("line " + std::to_string(r.line) + ": wrong checksum " + r.was +
                    " repaired to " + r.now);
  return lines;
}

// The assignments made on the loaded block; the change lines of those that change a value.
std::vector<std::string> Assign(ParameterBlock& block, const std::vector<Assignment>& assignments) {
  std::vector<std::string> lines;
  for (const Assignment& a : assignments) {
    const int old = SlotByte(block, a.parameter);
    // Stored as the dialogue stores an accepted value; the writer changes only the slots
    // whose value changes.
    block[a.parameter.slot] = ByteText(a.byte);
    if (old == a.byte) continue;
    lines.push_back(a.parameter.name + ": " + Shown(a.parameter, old) + " -> " +
                    Shown(a.parameter, a.byte));
  }
  return lines;
}

SequenceNote NoteSequence(const ParameterBlock& before, const ParameterBlock& after,
                          const Wiring& wiring) {
  const PhaseTable was = PhaseTableOf(before), is = PhaseTableOf(after);
  if (was.count == is.count && was.entries == is.entries) return {};
  const PhaseVerdict verdict = CheckPhaseTable(is, wiring);
  SequenceNote note{"sequence: " + VerdictSummary(verdict), std::nullopt};
  if (!verdict.faults.empty()) {
    std::string faults;
    for (const Fault& f : verdict.faults) faults += (faults.empty() ? "" : "; ") + f.text;
    note.warning = "the phase table has faults: " + faults;
  }
  return note;
}

// Replaces `destination` with what `write` writes. With `expected` (the image's identity)
// it is the image, not replaced if it changed since it was opened; without, an output,
// never written through a symbolic link at its name.
void ReplaceWith(int directoryFd, const std::string& destination, const FileIdentity* expected,
                 const std::function<void(int fd)>& write) {
  try {
    if (expected)
      ReplaceFile(directoryFd, destination, *expected, write);
    else
      ReplaceOutputFile(directoryFd, destination, write);
  } catch (const FatalError& e) {
    const std::string message = SystemReason(e);
    // Messages that begin with the file's name already say which file.
    throw VerbError(message.starts_with(destination + " ") ? message
                                                           : destination + ": " + message);
  }
}

// True when both names lead to one existing file.
bool SameFile(int directoryFd, const std::string& a, const std::string& b) {
  try {
    const auto x = IdentityOfName(directoryFd, a), y = IdentityOfName(directoryFd, b);
    return x && y && *x == *y;
  } catch (const FatalError&) {
    return false;
  }
}

// set and apply: the image checked with the assignments, and the result to where the
// options say: the image with the digits of the changed bytes and their lines' checksums
// replaced. `where` says where a refusal stands.
int Update(const VerbIo& io, const Text& image, const std::vector<Assignment>& given,
           const WriteOptions& options, const Wiring& wiring,
           const std::function<std::string(int line)>& where) {
  FileChannels files(io.directoryFd);
  // The assignments that the records are rebuilt with, a sequence preset made concrete:
  // reversing the table needs the image's own, read first.
  const bool reverse = std::any_of(given.begin(), given.end(), [](const Assignment& a) {
    return a.sequence == SequencePreset::Reverse;
  });
  const std::vector<Assignment> assignments = WithSequence(
      given, reverse ? PhaseTableOf(LoadForVerb(files, image).block) : PhaseTable{}, wiring);
  // The change lines, and the warning of the sequence.
  std::vector<std::string> lines;
  std::optional<std::string> warning;
  const auto check = [&](const LoadedImage& loaded) {
    if (auto refusal = CheckAssignments(given, PhaseCount(loaded.block)))
      throw VerbError(where(refusal->line) + refusal->message);
    const std::vector<Assignment> made = WithSequence(given, PhaseTableOf(loaded.block), wiring);
    const auto same = [](const Assignment& a, const Assignment& b) {
      return a.parameter.slot == b.parameter.slot && a.byte == b.byte;
    };
    if (!std::equal(made.begin(), made.end(), assignments.begin(), assignments.end(), same))
      throw VerbError(image + ": changed while it was read");
    ParameterBlock block = loaded.block;
    lines = Assign(block, assignments);
    const SequenceNote note = NoteSequence(loaded.block, block, wiring);
    if (note.line) lines.push_back(*note.line);
    warning = note.warning;
    ImageEdit edit = EditFor(loaded, block);
    for (std::string& line : RepairLines(edit)) lines.push_back(std::move(line));
    return edit;
  };
  const auto warn = [&] {
    if (warning) WriteOutput(io.err, ProgramLine("warning: " + *warning), "standard error");
  };
  if (options.dryRun) {
    check(LoadForVerb(files, image));
    WriteOutput(io.out,
                Joined(lines) + (lines.empty() ? "no parameter changes; " : "") +
                    "dry run: nothing written\n",
                "standard output");
    warn();
    return exit_code::Success;
  }
  if (options.output == "-") {
    // Standard output cannot take back what it was given: checked first, then written.
    const ImageEdit edit = check(LoadForVerb(files, image));
    try {
      WriteEditedImage(files, image, edit, io.out);
    } catch (const FatalError& e) {
      throw VerbError(std::string("standard output: ") + SystemReason(e));
    }
    WriteOutput(io.err, Joined(lines), "standard error");
    warn();
    return exit_code::Success;
  }

  // An output file that is the image itself (not by a link) is the image, lock and all.
  const std::string destination = options.output ? *options.output : image;
  if (options.output) {
    try {
      CheckOutputReplaceable(io.directoryFd, destination);
    } catch (const FatalError& e) {
      throw VerbError(destination + ": " + SystemReason(e));
    }
  }
  const bool toImage = !options.output || SameFile(io.directoryFd, *options.output, image);
  // What a killed run left beside the output; those of live runs are kept.
  if (!toImage) RemoveLeftoverTemporariesBeside(io.directoryFd, destination);
  // One update of the image at a time, held to the rename.
  std::optional<ImageLock> lock;
  std::optional<FileIdentity> expected;
  if (toImage) {
    try {
      lock.emplace(io.directoryFd, image);
      expected = IdentityOf(OpenImage(files, image).Get());
    } catch (const ImageError& e) {
      throw VerbError(ImageMessage(e));
    } catch (const FatalError& e) {
      throw VerbError(image + ": " + SystemReason(e));
    }
  }
  // The image is copied as it is read, then only the bytes that change are written; with
  // none, the copy is dropped and the image stays as it is.
  try {
    ReplaceWith(io.directoryFd, destination, expected ? &*expected : nullptr, [&](int fd) {
      const ImageEdit edit = check(LoadForVerb(files, image, {.copyTo = fd}));
      if (!options.output && edit.Empty()) throw Unchanged{};
      PatchCopiedImage(edit, fd);
    });
  } catch (const Unchanged&) {
    WriteOutput(io.out, EscapedControls(image) + " unchanged: not rewritten\n", "standard output");
    return exit_code::Success;
  }
  // The file is in place: a report that cannot be written says so with the error.
  try {
    if (options.output)
      WriteOutput(io.out, Joined(lines) + "wrote " + EscapedControls(destination) + "\n",
                  "standard output");
    else
      WriteOutput(io.out, Joined(lines), "standard output");
  } catch (const VerbError& e) {
    throw VerbError(destination + " was written, but not its report: " + e.what());
  }
  warn();
  return exit_code::Success;
}

}  // namespace quendal
