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

std::string CellAttributes(const Cell& cell, Palette palette) {
  const bool blink = cell.foreground >= 16;
  const bool bright = (cell.foreground & 8) != 0;
  std::string sgr = "\x1b[0";
  const auto add = [&sgr](int code) {
    sgr += ';';
    sgr += std::to_string(code);
  };
  if (palette == Palette::Sixteen) {
    if (blink) sgr += ";5";
    add((bright ? 90 : 30) + AnsiColor(cell.foreground));
    add(40 + AnsiColor(cell.background));
  } else if (palette == Palette::Eight) {
    if (bright) sgr += ";1";
    if (blink) sgr += ";5";
    add(30 + AnsiColor(cell.foreground));
    add(40 + AnsiColor(cell.background));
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

std::string Renderer::Frame(const Screen& screen, int terminalRows) {
  const int rows = std::clamp(terminalRows, 1, ScreenRows);
  std::string out;
  const bool full = !valid_ || rows != rows_;
  if (full) {
    // Every cell is overwritten from the home position and each row erased only to its
    // end: an erase of the whole screen is what emulators copy into their history.
    out = "\x1b[?25l\x1b[0m";
    if (!drawn_ && style_.scrollRows > 0)  // from the bottom row, each line feed scrolls
      out +=
          "\x1b[999;1H" + std::string(static_cast<std::size_t>(style_.scrollRows), '\n') + "\x1b[H";
    else
      out += "\x1b[H";
    attributes_ = "\x1b[0m";
    cursorRow_ = 1;
    cursorColumn_ = 1;
  }
  for (int r = 1; r <= rows; ++r) {
    if (full) {  // the rest of a wider terminal's row, in its own colours
      if (cursorRow_ != r || cursorColumn_ != 1) out += MoveTo(r, 1);
      if (attributes_ != "\x1b[0m") out += "\x1b[0m";
      out += "\x1b[K";
      attributes_ = "\x1b[0m";
      cursorRow_ = r;
      cursorColumn_ = 1;
    }
    for (int c = 1; c <= ScreenColumns; ++c) {
      const Cell& cell = screen.At(r, c);
      Cell& shown = last_[r - 1][c - 1];
      if (!full && shown == cell) continue;
      if (cursorRow_ != r || cursorColumn_ != c) out += MoveTo(r, c);
      std::string attributes = CellAttributes(cell, style_.palette);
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
  if (full) {
    // The rows of a taller terminal below the screen.
    if (terminalRows > rows) out += MoveTo(rows + 1, 1) + "\x1b[0m\x1b[J";
    // The cursor waits at the top: a terminal made shorter then takes rows off the bottom,
    // not the top rows into its history.
    out += "\x1b[H";
    attributes_ = "\x1b[0m";
    cursorRow_ = 1;
    cursorColumn_ = 1;
  }
  valid_ = true;
  drawn_ = true;
  rows_ = rows;
  return out;
}

int Renderer::LastShownRow() const {
  int last = 0;
  for (int r = 1; r <= rows_; ++r)
    if (!std::all_of(last_[r - 1].begin(), last_[r - 1].end(), BlankCell)) last = r;
  return last;
}

std::string Renderer::Finish(const Screen& screen) const {
  std::string out = "\x1b[0m";
  if (const int last = LastShownRow(); drawn_ && last < rows_)
    out += MoveTo(last + 1, 1) + "\x1b[J";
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
  const int last = LastShownRow();
  std::string out = "\x1b[0m";
  out += last > 0 ? MoveTo(last, 1) + "\n" : MoveTo(1, 1);
  return out + "\x1b[J\x1b[?25h";
}

std::vector<std::string> NoticeLines(const std::string& text, int columns, int rows) {
  columns = std::max(columns, 1);
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      std::string& line = lines.back();
      const std::size_t room = static_cast<std::size_t>(columns) - line.size();
      const std::size_t needed = word.size() + (line.empty() ? 0 : 1);
      if (needed <= room) {
        line += (line.empty() ? "" : " ") + word;
        word.clear();
      } else if (line.empty()) {  // wider than the terminal: cut
        line = word.substr(0, room);
        word.erase(0, room);
        lines.emplace_back();
      } else {
        lines.emplace_back();
      }
    }
  }
  if (lines.back().empty() && lines.size() > 1) lines.pop_back();
  // More lines than rows would scroll the start away: the start is kept.
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(rows, 1))));
  return lines;
}

std::string NoticeText(const std::vector<std::string>& lines, int rows) {
  // Written over what the terminal shows, as a frame is, each row erased to its end.
  // The rows below go first, so that the cursor ends behind the last line.
  std::string out = "\x1b[0m";
  if (static_cast<int>(lines.size()) < rows)
    out += MoveTo(static_cast<int>(lines.size()) + 1, 1) + "\x1b[J";
  for (std::size_t i = 0; i < lines.size(); ++i)
    out += MoveTo(static_cast<int>(i) + 1, 1) + "\x1b[K" + lines[i];
  return out;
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
