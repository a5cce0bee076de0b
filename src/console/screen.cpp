/*
 * Keeps a grid of coloured character cells and a 1-based position that writing moves forward. Text
 * goes through Put cell by cell, and NewLine handles both wrapping and scrolling. Colours affect
 * cells written or blanked later, not those already there.
 */
#include "console/screen.h"

#include "console/program_end.h"

namespace quendal {

namespace {
void CheckRange(int value, int low, int high) {
  if (value < low || value > high) throw FatalError("Illegal function call");
}
}  // namespace

Screen::Screen() {
  ClearScreen();
}

void Screen::ClearScreen() {
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_),
                   static_cast<std::uint8_t>(background_)};
  for (auto& line : cells_) line.fill(blank);
  row_ = 1;
  column_ = 1;
}

void Screen::SetColor(std::optional<int> foreground, std::optional<int> background) {
  // Both values are checked before either is stored, so a refused call changes nothing.
  if (foreground) CheckRange(*foreground, 0, 31);
  if (background) CheckRange(*background, 0, 15);
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
}

void Screen::PlaceCursor(std::optional<int> row, std::optional<int> column) {
  if (row) CheckRange(*row, 1, ScreenRows);
  if (column) CheckRange(*column, 1, ScreenColumns);
  if (row) row_ = *row;
  if (column) column_ = *column;
  // A pending line end of a full row is dropped when only the row changes.
  if (column_ > ScreenColumns) column_ = ScreenColumns;
}

// Moves to column 1 of the next row; from row 24 or 25 rows 1 to 24 scroll up instead and
// row 24 is blanked in the current colours.
void Screen::NewLine() {
  column_ = 1;
  if (row_ < ScreenRows - 1) {
    ++row_;
    return;
  }
  // Moves rows 2 to 24 up by one; row 25 (index 24) is left alone.
  for (int r = 0; r < ScreenRows - 2; ++r) cells_[r] = cells_[r + 1];
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_),
                   static_cast<std::uint8_t>(background_)};
  cells_[ScreenRows - 2].fill(blank);
  row_ = ScreenRows - 1;
}

void Screen::Put(std::uint8_t code) {
  // The wrap waits for the next character, so WriteLine with exactly 80 characters from column 1
  // moves down one row, not two.
  if (column_ > ScreenColumns) NewLine();
  cells_[row_ - 1][column_ - 1] =
      Cell{code, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  ++column_;
}

void Screen::WriteText(const Text& text) {
  // At column 75 there are 6 cells left: 6 characters stay on the row, 7 start on the next. From
  // column 1 a long text is split by Put instead.
  const int rest = ScreenColumns - column_ + 1;
  if (column_ > 1 && static_cast<int>(text.size()) > rest) NewLine();
  for (unsigned char code : text) Put(code);
}

void Screen::WriteLine(const Text& text) {
  WriteText(text);
  NewLine();
}

const Cell& Screen::At(int row, int column) const {
  return cells_[row - 1][column - 1];
}

Text Screen::RowText(int row) const {
  Text text;
  for (const Cell& cell : cells_[row - 1]) text.push_back(static_cast<char>(cell.code));
  return text;
}

}  // namespace quendal
