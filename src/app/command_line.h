// The program's few command-line courtesies: --help, --version, and a refusal of anything
// else, so that no argument can make the tool edit a file the user did not mean.
#pragma once

#include <optional>
#include <ostream>

namespace quendal {

// The exit code when the arguments are handled here (help, version, a wrong argument);
// nothing when the dialogue is to run.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

}  // namespace quendal
