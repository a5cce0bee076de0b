/*
 * Copies the argument list into strings, the program's name included.
 */
#include "files/arguments.h"

namespace quendal {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quendal
