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

// How an entry ended.
enum class FieldEnd { Enter, Tab, Escape };

// Reads a value in the field of width cells at FieldColumn of the row, black on light
// grey, with a blinking block cursor. Typing appends characters from allowedChars at the
// end; Backspace and Left arrow delete at the end. Returns how the entry ended, with the
// typed text in text (after Escape too, left visible in the field). The caller keeps
// text no longer than width.
FieldEnd EditField(Console& c, int row, Text& text, int width, const Text& allowedChars);

}  // namespace quendal
