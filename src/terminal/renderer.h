// Turns the screen model into ECMA-48 bytes for a terminal, writing only what changed since
// the last frame sent. Pure: it builds bytes; the terminal module writes them.
#pragma once

#include <array>
#include <string>

#include "console/screen.h"

namespace quendal {

struct RenderStyle {
  // False (NO_COLOR): no colour sequences; reverse video where the background is not
  // black, bold where the foreground is bright.
  bool color = true;
  // False: ASCII stand-ins for the code page 437 glyphs.
  bool utf8 = true;
};

// The ANSI colour (0 to 7) of the low three bits of a palette colour.
int AnsiColor(int palette);
// The complete select-graphic-rendition sequence for a cell's colours, starting from reset:
// foreground 0 to 7 as 30 to 37, 8 to 15 as 90 to 97, 16 and up blinking (5); the
// background's low three bits as 40 to 47.
std::string CellAttributes(const Cell& cell, bool color);
// The bytes of one cell's glyph.
std::string Glyph(unsigned char code, bool utf8);

class Renderer {
 public:
  explicit Renderer(RenderStyle style) : style_(style) {}

  // The bytes that bring the terminal from the last frame to this screen, rows 1 to rows
  // (24 on a 24-row terminal, else 25). The first frame, the first after Invalidate and one
  // with another row count clear the terminal, hide its cursor and draw every cell; the
  // others write only the cells that changed, and nothing when none did.
  std::string Frame(const Screen& screen, int rows = ScreenRows);
  // The next frame redraws everything (a resize, a return from being stopped).
  void Invalidate() { valid_ = false; }

  // Hands the terminal back with the last frame left standing: colours reset, the cursor
  // shown at the screen's output position, where the shell prompt then follows.
  std::string Finish(const Screen& screen) const;
  // The same for an end that does not come from the program (a signal): the cursor goes to
  // the start of the row below the last non-blank row of the last frame. Nothing when no
  // frame was sent.
  std::string Abandon() const;

 private:
  RenderStyle style_;
  bool valid_ = false;
  bool drawn_ = false;
  int rows_ = ScreenRows;
  std::array<std::array<Cell, ScreenColumns>, ScreenRows> last_{};
  // What the terminal is known to be at: its attributes, and the cursor (0: not known).
  std::string attributes_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
};

// The screen as plain text: rows 1 to the last non-blank one, trailing blanks trimmed,
// glyphs as UTF-8, each row ended by a line feed.
std::string PlainScreenText(const Screen& screen);

}  // namespace quendal
