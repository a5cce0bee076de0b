// Turns the screen model into ECMA-48 bytes for a terminal, writing only what changed since
// the last frame sent. Pure: it builds bytes; the terminal module writes them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/screen.h"

namespace quendal {

// The colours a terminal can show.
enum class Palette {
  Sixteen,  // foreground 0 to 7 as 30 to 37, 8 to 15 as 90 to 97
  Eight,    // bright foregrounds as bold with the normal colour
  None,     // no colour sequences: reverse video where the background is not black, bold
            // where the foreground is bright (also the NO_COLOR style)
};

struct RenderStyle {
  Palette palette = Palette::Sixteen;
  // False: ASCII stand-ins for the code page 437 glyphs.
  bool utf8 = true;
  // Rows of the terminal. The first frame scrolls them all into the terminal's scrollback
  // instead of erasing what it showed; 0: the first frame erases.
  int scrollRows = 0;
};

// The ANSI colour (0 to 7) of the low three bits of a palette colour.
int AnsiColor(int palette);
// The complete select-graphic-rendition sequence for a cell's colours, starting from reset:
// the foreground as the palette allows, 16 and up blinking (5); the background's low three
// bits as 40 to 47.
std::string CellAttributes(const Cell& cell, Palette palette);
// The bytes of one cell's glyph.
std::string Glyph(unsigned char code, bool utf8);

class Renderer {
 public:
  explicit Renderer(RenderStyle style) : style_(style) {}

  // The bytes that bring the terminal of terminalRows rows from the last frame to this
  // screen, rows 1 to 25 (24 on a 24-row terminal). The first frame, the first after
  // Invalidate and one with another row count hide the cursor and draw every cell from the
  // home position, each row erased to its end first and the rows of a taller terminal below
  // the screen erased (the first frame scrolls the terminal's lines away first, when the
  // style says so); the whole screen is never erased at once. The others write only the
  // cells that changed, and nothing when none did.
  std::string Frame(const Screen& screen, int terminalRows = ScreenRows);
  // The next frame redraws everything (a resize, a return from being stopped).
  void Invalidate() { valid_ = false; }

  // Hands the terminal back with the last frame left standing: colours reset, the blank
  // rows below the last non-blank one cleared in the terminal's own colours, the cursor
  // shown at the screen's output position, where the shell prompt then follows.
  std::string Finish(const Screen& screen) const;
  // The same for an end that does not come from the program (a signal): the cursor goes to
  // the start of the row below the last non-blank row of the last frame. Nothing when no
  // frame was sent.
  std::string Abandon() const;
  // The terminal row of the cursor after the last frame; 0 before the first one.
  int CursorRow() const { return drawn_ ? cursorRow_ : 0; }

 private:
  int LastShownRow() const;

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

// Text broken into lines of the given width between words only (a word wider than the
// terminal is cut), at most rows lines: what does not fit is cut off at the end.
std::vector<std::string> NoticeLines(const std::string& text, int columns, int rows);
// The lines written from the home position over what the terminal shows, in its own
// colours, each row erased to its end and the rows below the last line erased; the cursor
// ends behind the last line.
std::string NoticeText(const std::vector<std::string>& lines, int rows);

// The screen as plain text: rows 1 to the last non-blank one, trailing blanks trimmed,
// glyphs as UTF-8, each row ended by a line feed.
std::string PlainScreenText(const Screen& screen);

}  // namespace quendal
