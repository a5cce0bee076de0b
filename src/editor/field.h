// The fixed-width entry field through which every parameter screen reads its value.
#pragma once

#include "console/console.h"

namespace quendal {

// Cursor glyphs of code page 437: a small filled square and a light shade block.
inline constexpr int SolidGlyph = 254;
inline constexpr int ShadeGlyph = 176;
// Refusal tones: nothing to delete or a character not allowed (low), a full field (high).
inline constexpr int LowToneHz = 800;
inline constexpr int HighToneHz = 1600;
inline constexpr double ToneTicks = 0.5;

// Reads a value in the field of width cells at (row, column), black on light grey, with a
// blinking block cursor. Typing appends characters from allowedChars at the end; Backspace
// and Left arrow delete at the end. Returns on Enter or Tab with the typed text in text, or
// on Escape with the one-character text of code 27. forceUpper non-zero turns keys to upper
// case first. The caller keeps the field on its row and text no longer than width.
void EditField(Console& c, int column, int row, Text& text, int width, const Text& padText,
               const Text& allowedChars, int forceUpper);

}  // namespace quendal
