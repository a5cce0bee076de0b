// The command line: options and verbs read with CLI11 into what to run, the help texts
// (the parameter list made from the parameter table), and the running of a verb.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendal {

enum class VerbName { Dialogue, Show, Get, Set, Export, Apply, Diff, Batch };

// What the command line asks for.
struct Invocation {
  VerbName verb = VerbName::Dialogue;
  std::optional<std::string> directory;  // -C DIR
  std::string image = "QUEN-DAL.HEX";    // --image FILE
  bool json = false;
  bool dryRun = false;
  std::optional<std::string> output;     // --output FILE
  std::optional<std::string> outputDir;  // --output-dir DIR
  std::vector<std::string> arguments;    // the verb's operands
};

// Either an invocation to run, or the texts to print and the exit code (help, version,
// a wrong command line).
struct ParsedCommandLine {
  std::optional<Invocation> invocation;
  int code = 0;
  std::string out, err;
};
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The verbs, in the order the help lists them.
struct VerbInfo {
  VerbName verb;
  const char* name;
  const char* usage;    // after "quendal-cfg [OPTIONS] "
  const char* summary;  // one line
  const char* details;  // the verb's own help
};
const std::vector<VerbInfo>& Verbs();

// Opens the -C directory and runs the verb on the standard descriptors; the exit code.
int RunVerb(const Invocation& invocation);

// The -C directory as a descriptor (AT_FDCWD without -C), or an error line and nothing.
std::optional<int> OpenDirectory(const Invocation& invocation, std::string& error);

}  // namespace quendal
