// The two ways a run ends: a fatal error (reported, then the end) and the end itself.
#pragma once

#include "text/fatal_error.h"

namespace quendal {

// Exit codes of the program.
namespace exit_code {
inline constexpr int Success = 0;  // done: the image updated, help or version printed
inline constexpr int Aborted = 1;  // the user left the dialogue (Escape, Ctrl-C, end of input)
inline constexpr int Failed = 2;   // missing or refused image, fatal error, unusable terminal
}  // namespace exit_code

// Raised by EndProgram after files are closed and the tone is silenced; carries the exit
// code to RunProgram, the one place that catches it, which returns the code (in a real
// terminal RunInTerminal then restores the terminal).
struct ProgramEnd {
  int code;
};

}  // namespace quendal
