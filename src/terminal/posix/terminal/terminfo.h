// What the terminfo database says about a terminal type.
#pragma once

#include <optional>
#include <string>

#include "terminal/renderer.h"

namespace quendal {

// The palette of the terminal type: 16 colours or more, 8, or none (no "colors" number).
// Nothing when the database has no entry for it.
std::optional<Palette> TerminfoPalette(const std::string& term);

}  // namespace quendal
