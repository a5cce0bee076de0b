// The command line: options and verbs read with CLI11 into what to run, the help texts
// (the verbs and their options from the verb table, the parameter list from the parameter
// table), and the running of a verb.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/verb_table.h"

namespace quendal {

// Either an invocation to run, or the texts to print and the exit code (help, version,
// a wrong command line).
struct ParsedCommandLine {
  std::optional<Invocation> invocation;
  int code = 0;
  std::string out, err;
};
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The most an image read from standard input (--image -) may hold.
inline constexpr std::uint64_t StandardInputImageLimit = std::uint64_t{256} << 20;

// Opens the -C directory and runs the verb on the standard descriptors; the exit code.
int RunVerb(const Invocation& invocation);

// The -C directory as a descriptor (AT_FDCWD without -C), or the error's message and
// nothing.
std::optional<int> OpenDirectory(const Invocation& invocation, std::string& error);

}  // namespace quendal
