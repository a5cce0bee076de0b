// The whole run as the user sees it.
#pragma once

#include <span>

#include "console/console.h"
#include "editor/screens.h"

namespace quendal {

// Image file that is read and rewritten when no other is named.
inline constexpr const char* ImageFileName = "QUEN-DAL.HEX";
// Right-hand end of the title bar.
inline constexpr const char* CallSign = "Xq7MEV";

// Start-up screen, the parameter screens, then the update or the abort path, on the image
// named as given (relative to the console's directory; the working file is made beside it).
// Never returns: every end goes through EndProgram.
[[noreturn]] void RunDialogue(Console& c, const Text& imageName = ImageFileName);

// The finish below the last screen line: an empty row, the update message, the programming
// hint, an empty row and the credits line, and the output position on the row below them.
inline constexpr int FinishRows = 6;
// The screens of a table and the finish fit the screen with every counted line shown: the
// output position stays above row 25, where a line end would scroll the title away.
constexpr bool FitsTheScreen(std::span<const ParameterDefinition> table) {
  return LastScreenRow(table) + FinishRows <= ScreenRows - 1;
}

// The working file's name beside the image: "actual.hex" in the image's directory.
Text WorkingFileBeside(const Text& imageName);

// The two notice lines (blue on light grey) at the output position.
void ShowNotice(Console& c);

}  // namespace quendal
