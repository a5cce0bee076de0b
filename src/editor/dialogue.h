// The whole run as the user sees it.
#pragma once

#include "console/console.h"

namespace quendal {

// Start-up screen, the parameter screens, then the update or the abort path. Never
// returns: every end goes through EndProgram.
[[noreturn]] void RunDialogue(Console& c);

}  // namespace quendal
