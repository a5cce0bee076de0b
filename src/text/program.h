// The program's name, as its messages begin with it, and its exit codes.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace quendal {

inline constexpr std::string_view ProgramName = "quendal-cfg";

// Exit codes of the program.
namespace exit_code {
inline constexpr int Success = 0;      // done: the image updated, help or version printed
inline constexpr int Aborted = 1;      // the user left the dialogue (Escape, Ctrl-C, end of input)
inline constexpr int Differences = 1;  // diff found parameters that differ
inline constexpr int Faults = 1;       // check found faults in the phase table or its rate
inline constexpr int Failed = 2;       // missing or refused image, fatal error, unusable terminal
}  // namespace exit_code

// One line of the program's own: "quendal-cfg: ", the message (its control bytes escaped,
// so that it is always one line) and the line end.
inline std::string ProgramLine(std::string_view message) {
  std::string line(ProgramName);
  line += ": ";
  line += EscapedControls(message);
  line += '\n';
  return line;
}

}  // namespace quendal
