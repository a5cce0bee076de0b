// The whole run as the user sees it.
#pragma once

#include "console/console.h"

namespace quendal {

// Image file that is read and rewritten, in the current directory.
inline constexpr const char* ImageFileName = "QUEN-DAL.HEX";
// Right-hand end of the title bar.
inline constexpr const char* CallSign = "Xq7MEV";

// Start-up screen, the parameter screens, then the update or the abort path. Never
// returns: every end goes through EndProgram.
[[noreturn]] void RunDialogue(Console& c);

// The two notice lines (blue on light grey) at the output position.
void ShowNotice(Console& c);

}  // namespace quendal
