// The palette of a terminal type, from the terminfo database: the POSIX terminal's alone.
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace quendal {
namespace {

// The palette from the terminfo entries Debian's base set of terminal types holds.
TEST(RendererColours, PaletteOfTheTerminalTypeFromTerminfo) {
  const std::pair<const char*, std::optional<Palette>> cases[] = {
      {"xterm-256color", Palette::Sixteen},
      {"xterm", Palette::Eight},
      {"linux", Palette::Eight},
      {"vt100", Palette::None},
      {"vt220", Palette::None},
      {"xterm-mono", Palette::None},
      {"quendal-no-such-terminal", std::nullopt},
  };
  for (const auto& [term, palette] : cases) EXPECT_EQ(TerminfoPalette(term), palette) << term;
}

}  // namespace
}  // namespace quendal
