// The verbs of the command line: each works on an image without a terminal, writes to the
// descriptors it is given and returns the exit code (0 done, 1 differences found by diff,
// 2 an error, reported as one line "quendal-cfg: ..." on the error descriptor).
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include "text/text.h"
#include "verbs/phase_table.h"

namespace quendal {

struct VerbIo {
  int directoryFd = AT_FDCWD;  // names are relative to it
  int in = 0;
  int out = 1;
  int err = 2;
};

// Where the result of set and apply goes.
struct WriteOptions {
  bool dryRun = false;                // the same checks and lines, nothing written
  std::optional<std::string> output;  // a file instead of the image; "-" standard output
};

int ShowVerb(const VerbIo& io, const Text& image, bool json, const Wiring& wiring = {});
// Whether the phase table turns the motor, and its rate against a start rate: exit code 0
// no fault, 1 faults.
int CheckVerb(const VerbIo& io, const Text& image, const Wiring& wiring,
              std::optional<double> startRate);
// One value a line, in the order of the names.
int GetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& names);
// The wiring makes sequence presets and judges the phase table of the result.
int SetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& assignments,
            const WriteOptions& options, const Wiring& wiring = {});
int ExportVerb(const VerbIo& io, const Text& image);
// profile "-" is standard input.
int ApplyVerb(const VerbIo& io, const Text& image, const std::string& profile,
              const WriteOptions& options, const Wiring& wiring = {});
int DiffVerb(const VerbIo& io, const Text& first, const Text& second, bool json);
// Where batch writes and what it reads of the table.
struct BatchOptions {
  std::string outputDir;
  bool dryRun = false;                      // every check and line, nothing written
  std::vector<std::string> ignoredColumns;  // header names passed over, as matched
  Wiring wiring = {};                       // for the sequence presets and the verdicts
};
int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const BatchOptions& options);
int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const std::string& outputDir, bool dryRun, const Wiring& wiring = {});

}  // namespace quendal
