// The program's command line as the system gives it, and its standard descriptors.
#pragma once

#include <string>
#include <vector>

namespace quendal {

// The arguments of main as UTF-8 texts, the program's name first (on Windows read again
// from the wide command line, so that any file name passes), with the standard
// descriptors made to pass bytes as they are.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace quendal
