#include "terminal/renderer.h"

#include <algorithm>

#include "text/cp437.h"

namespace quendal {

namespace {

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A cell that shows nothing: a blank glyph on black.
bool BlankCell(const Cell& cell) {
  return (cell.code == ' ' || cell.code == 0 || cell.code == 255) && (cell.background & 7) == 0;
}

}  // namespace

int AnsiColor(int palette) {
  static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return Ansi[palette & 7];
}

std::string CellAttributes(const Cell& cell, bool color) {
  const bool blink = cell.foreground >= 16;
  const bool bright = (cell.foreground & 8) != 0;
  std::string sgr = "\x1b[0";
  if (color) {
    if (blink) sgr += ";5";
    sgr += ";" + std::to_string((bright ? 90 : 30) + AnsiColor(cell.foreground));
    sgr += ";" + std::to_string(40 + AnsiColor(cell.background));
  } else {
    if (bright) sgr += ";1";
    if (blink) sgr += ";5";
    if ((cell.background & 7) != 0) sgr += ";7";
  }
  return sgr + "m";
}

std::string Glyph(unsigned char code, bool utf8) {
  std::string bytes;
  if (utf8)
    AppendUtf8(bytes, Cp437ToUnicode(code));
  else
    bytes.push_back(Cp437ToAscii(code));
  return bytes;
}

std::string Renderer::Frame(const Screen& screen, int rows) {
  rows = std::clamp(rows, 1, ScreenRows);
  std::string out;
  const bool full = !valid_ || rows != rows_;
  if (full) {
    out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    attributes_ = "\x1b[0m";
    cursorRow_ = 1;
    cursorColumn_ = 1;
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      const Cell& cell = screen.At(r, c);
      Cell& shown = last_[r - 1][c - 1];
      if (!full && shown == cell) continue;
      if (cursorRow_ != r || cursorColumn_ != c) out += MoveTo(r, c);
      std::string attributes = CellAttributes(cell, style_.color);
      if (attributes != attributes_) {
        out += attributes;
        attributes_ = std::move(attributes);
      }
      out += Glyph(cell.code, style_.utf8);
      shown = cell;
      cursorRow_ = r;
      // After the last column the terminal waits to wrap: its position is not relied on.
      cursorColumn_ = c < ScreenColumns ? c + 1 : 0;
    }
  }
  valid_ = true;
  drawn_ = true;
  rows_ = rows;
  return out;
}

std::string Renderer::Finish(const Screen& screen) const {
  std::string out = "\x1b[0m";
  int row = screen.Row();
  int column = screen.Column();
  if (column > ScreenColumns) {  // a full row waiting for its line end
    ++row;
    column = 1;
  }
  if (row > rows_)  // below the rows shown: a fresh line under the last one
    out += MoveTo(rows_, 1) + "\n";
  else
    out += MoveTo(row, column);
  return out + "\x1b[?25h";
}

std::string Renderer::Abandon() const {
  if (!drawn_) return "";
  int last = 0;
  for (int r = 1; r <= rows_; ++r)
    if (!std::all_of(last_[r - 1].begin(), last_[r - 1].end(), BlankCell)) last = r;
  std::string out = "\x1b[0m";
  if (last > 0) out += MoveTo(last, 1) + "\n";
  return out + "\x1b[?25h";
}

std::string PlainScreenText(const Screen& screen) {
  std::string lines[ScreenRows];
  int last = 0;
  for (int r = 1; r <= ScreenRows; ++r) {
    int end = ScreenColumns;
    while (end > 0 && (screen.At(r, end).code == ' ' || screen.At(r, end).code == 0)) --end;
    for (int c = 1; c <= end; ++c) AppendUtf8(lines[r - 1], Cp437ToUnicode(screen.At(r, c).code));
    if (end > 0) last = r;
  }
  std::string out;
  for (int r = 0; r < last; ++r) out += lines[r] + "\n";
  return out;
}

}  // namespace quendal
