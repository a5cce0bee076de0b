/*
 * Turns a screen cell into a console character through code page 437, code 0 becoming a space, and
 * packs its colours into one word.
 */
#include "terminal/windows/console_cells.h"

#include "text/cp437.h"

namespace quendal {

ConsoleCell ConsoleCellOf(const Cell& cell, Palette palette) {
  const char32_t c = cell.code == 0 ? U' ' : Cp437ToUnicode(cell.code);
  const auto character = static_cast<char16_t>(c <= 0xFFFF ? c : U'?');
  const int foreground = cell.foreground & 15, background = cell.background & 7;
  if (palette == Palette::None) {
    std::uint16_t attributes = background != 0 ? 0x70 : 0x07;
    if (foreground >= 8) attributes |= 0x08;
    return {character, attributes};
  }
  // Foreground 14 on background 1 gives 0x1E.
  return {character, static_cast<std::uint16_t>(foreground | background << 4)};
}

}  // namespace quendal
