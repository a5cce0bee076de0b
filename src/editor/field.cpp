#include "editor/field.h"

#include "console/keys.h"
#include "params/parameters.h"

namespace quendal {

namespace {

constexpr int FieldForeground = 0;
constexpr int FieldBackground = 7;
constexpr int NormalForeground = 7;
constexpr int NormalBackground = 0;

constexpr float SecondsPerDay = 86400.0f;
// The blink cycle: solid until more than SolidSeconds have passed, then shade until more
// than CycleSeconds have passed (8 and 7 timer ticks).
constexpr float SolidSeconds = 0.4f;
constexpr float CycleSeconds = 0.8f;

const Text PadText = " ";  // what the empty cells show

// Writes text at (row, column) in the field colours.
void DrawInField(Console& c, int row, int column, const Text& text) {
  PlaceCursor(c, row, column);
  SetColor(c, FieldForeground, FieldBackground);
  WriteText(c, text);
  SetColor(c, NormalForeground, NormalBackground);
}

// Seconds since the reference reading; the clock starts again from 0 at midnight, so a
// negative difference has gone past midnight and a day is added.
float Elapsed(Console& c, float reference) {
  float elapsed = ClockSeconds(c) - reference;
  if (elapsed < 0) elapsed += SecondsPerDay;
  return elapsed;
}

}  // namespace

FieldEnd EditField(Console& c, int row, Text& text, int width, const Text& allowedChars) {
  const int column = FieldColumn;
  DrawInField(c, row, column, RepeatChar(width, PadText));
  DrawInField(c, row, column, text);
  PlaceCursor(c, row, column);
  int cursorOffset = TextLength(text);
  float blinkReference = 0;
  bool blinkSolid = false;

  for (;;) {
    const Text pressed = PollKey(c);
    const bool full = cursorOffset >= width;

    if (pressed.empty()) {
      if (full) continue;
      // Each test reads the clock afresh.
      if (Elapsed(c, blinkReference) > SolidSeconds && Elapsed(c, blinkReference) < CycleSeconds) {
        blinkSolid = false;
      } else if (Elapsed(c, blinkReference) > CycleSeconds) {
        blinkSolid = true;
        blinkReference = ClockSeconds(c);
      }
      DrawInField(c, row, column + cursorOffset, CharText(blinkSolid ? SolidGlyph : ShadeGlyph));
      continue;
    }

    // Every key first takes the cursor glyph away.
    if (!full) DrawInField(c, row, column + cursorOffset, PadText);

    if (TextEqual(pressed, key::Enter)) {
      // Blanks over the rest of the field; a full field has none to write.
      if (cursorOffset != 0 && !full)
        DrawInField(c, row, column + cursorOffset, RepeatChar(width - TextLength(text), " "));
      SetColor(c, FieldForeground, FieldBackground);
      PlaceCursor(c, row, column);
      WriteText(c, text);
      SetColor(c, NormalForeground, NormalBackground);
      return FieldEnd::Enter;
    }
    if (TextEqual(pressed, key::Escape)) return FieldEnd::Escape;
    if (TextEqual(pressed, key::Backspace) || TextEqual(pressed, key::LeftArrow)) {
      if (cursorOffset == 0) {
        PlayTone(c, LowToneHz, ToneTicks);
      } else {
        --cursorOffset;
        text = LeftPart(text, cursorOffset);
        // The removed character's cell is covered by the cursor glyph at the next poll.
        DrawInField(c, row, column, text);
      }
      continue;
    }
    if (TextEqual(pressed, key::Tab)) return FieldEnd::Tab;
    // Other control keys and every other extended key (first code 0) do nothing.
    if (CharCode(pressed) < 32) continue;
    if (full) {
      PlayTone(c, HighToneHz, ToneTicks);
      continue;
    }
    bool allowed = false;
    for (int i = 1; i <= TextLength(allowedChars); ++i) {
      if (TextEqual(pressed, MidPart(allowedChars, i, 1))) {
        allowed = true;
        SetColor(c, FieldForeground, FieldBackground);
        PlaceCursor(c, std::nullopt, column + cursorOffset);
        WriteText(c, pressed);
        SetColor(c, NormalForeground, NormalBackground);
        text += pressed;
        cursorOffset = TextLength(text);
        break;
      }
    }
    if (!allowed) PlayTone(c, LowToneHz, ToneTicks);
  }
}

}  // namespace quendal
