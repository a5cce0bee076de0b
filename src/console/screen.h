// The 80x25 text screen model: the one truth about what is on the screen. The terminal
// renders from it; tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "text/text.h"

namespace quendal {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t foreground = 7;  // 0 to 31; 16 and up blink
  std::uint8_t background = 0;  // 0 to 15; only the low three bits show
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen();

  // All rows blank in the current colours; position row 1, column 1.
  void ClearScreen();
  // A colour left out stays as it is; out of range is "Illegal function call".
  void SetColor(std::optional<int> foreground, std::optional<int> background = std::nullopt);
  // 1-based; a coordinate left out stays as it is; out of range is "Illegal function call".
  void PlaceCursor(std::optional<int> row, std::optional<int> column);
  // Text at the position in the current colours, with the wrap and scroll rules.
  void WriteText(const Text& text);
  // WriteText, then a line end.
  void WriteLine(const Text& text);

  const Cell& At(int row, int column) const;  // 1-based
  Text RowText(int row) const;                // the 80 character codes of a row
  int Row() const { return row_; }
  // Column of the next character, 1 to 80; 81 when a full row waits for its line end.
  int Column() const { return column_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }

 private:
  void NewLine();
  void Put(std::uint8_t code);

  std::array<std::array<Cell, ScreenColumns>, ScreenRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
};

}  // namespace quendal
