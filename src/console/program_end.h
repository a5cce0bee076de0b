// The two ways a run ends: a fatal error (reported, then the end) and the end itself.
#pragma once

#include "text/fatal_error.h"
#include "text/program.h"

namespace quendal {

// Raised by EndProgram after files are closed and the tone is silenced; carries the exit
// code to RunProgram, the one place that catches it, which returns the code (in a real
// terminal RunInTerminal then restores the terminal).
struct ProgramEnd {
  int code;
};

}  // namespace quendal
