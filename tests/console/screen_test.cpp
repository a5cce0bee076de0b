/*
 * Checks the text screen cell by cell: which character and colours a write leaves where, and where
 * the position stands afterwards. The fixture gives each test a fresh screen, the helpers label
 * the rows and compare a row or the position, and the tests then follow a few calls and read the
 * cells back. The rules held here are that an illegal call changes nothing, that a text too long
 * for the rest of its row starts on the next one, and that a full row keeps its line end pending.
 * Scrolling moves rows 1 to 24 and leaves row 25 in place.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/program_end.h"
#include "support/expect_fatal.h"

namespace quendal {
namespace {

// A row's 80 characters: the text, then blanks.
Text Row(const Text& text) {
  // The text may have at most 80 characters. The size is unsigned, so a longer one would make the
  // count of blanks wrap round to a huge number.
  return text + Text(ScreenColumns - text.size(), ' ');
}

class ScreenTest : public ::testing::Test {
 protected:
  // Writes "row N" at the start of every row, without moving the rows.
  void LabelAllRows() {
    for (int row = 1; row <= ScreenRows; ++row) {
      // The position is set for each row, because a line end below row 23 would scroll the labels
      // already written. Afterwards the cursor stands on row 25, so the tests place it again.
      screen.PlaceCursor(row, 1);
      screen.WriteText("row " + std::to_string(row));
    }
  }

  void ExpectPosition(int row, int column) {
    EXPECT_EQ(screen.Row(), row);
    EXPECT_EQ(screen.Column(), column);
  }

  void ExpectRowColours(int row, int foreground, int background) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      // The row and column go into the message, since the failing line is the same for all 80
      // cells.
      EXPECT_EQ(screen.At(row, column).foreground, foreground) << row << "," << column;
      EXPECT_EQ(screen.At(row, column).background, background) << row << "," << column;
    }
  }

  Screen screen;
};

TEST_F(ScreenTest, StartsBlankInGreyOnBlackAtTheTopLeft) {
  ExpectPosition(1, 1);
  EXPECT_EQ(screen.Foreground(), 7);
  EXPECT_EQ(screen.Background(), 0);
  for (int row = 1; row <= ScreenRows; ++row) {
    EXPECT_EQ(screen.RowText(row), Row(""));
    ExpectRowColours(row, 7, 0);
  }
}

TEST_F(ScreenTest, ClearScreenBlanksEveryRowInTheCurrentColours) {
  LabelAllRows();
  screen.SetColor(15, 1);
  // Away from the corner, so that the check for row 1, column 1 shows that clearing also moves the
  // position.
  screen.PlaceCursor(12, 40);
  screen.ClearScreen();
  ExpectPosition(1, 1);
  EXPECT_EQ(screen.Foreground(), 15);
  EXPECT_EQ(screen.Background(), 1);
  for (int row = 1; row <= ScreenRows; ++row) {
    EXPECT_EQ(screen.RowText(row), Row(""));
    ExpectRowColours(row, 15, 1);
  }
}

TEST_F(ScreenTest, SetColorChangesOnlyTheColoursGiven) {
  screen.SetColor(1, 4);
  // With one argument the background stays as it was; nullopt in the next change does the same for
  // the foreground.
  screen.SetColor(12);
  EXPECT_EQ(screen.Foreground(), 12);
  EXPECT_EQ(screen.Background(), 4);
  screen.SetColor(std::nullopt, 7);
  EXPECT_EQ(screen.Foreground(), 12);
  EXPECT_EQ(screen.Background(), 7);
  screen.SetColor(31, 15);  // the highest numbers are allowed
  screen.WriteText("A");
  EXPECT_EQ(screen.At(1, 1), (Cell{'A', 31, 15}));
  screen.SetColor(0, 0);
  screen.WriteText("B");
  EXPECT_EQ(screen.At(1, 2), (Cell{'B', 0, 0}));
}

TEST_F(ScreenTest, ColoursOutOfRangeAreIllegalAndChangeNothing) {
  screen.SetColor(12, 1);
  EXPECT_FATAL(screen.SetColor(32), "Illegal function call");
  EXPECT_FATAL(screen.SetColor(-1), "Illegal function call");
  EXPECT_FATAL(screen.SetColor(std::nullopt, 16), "Illegal function call");
  EXPECT_FATAL(screen.SetColor(std::nullopt, -1), "Illegal function call");
  // Here and in the next line one colour is legal and the other is not, in both orders. A call
  // that set the legal one before it refused would leave a 5 behind.
  EXPECT_FATAL(screen.SetColor(5, 16), "Illegal function call");
  EXPECT_FATAL(screen.SetColor(32, 5), "Illegal function call");
  EXPECT_EQ(screen.Foreground(), 12);
  EXPECT_EQ(screen.Background(), 1);
}

TEST_F(ScreenTest, PlaceCursorChangesOnlyTheCoordinatesGiven) {
  screen.PlaceCursor(5, 10);
  ExpectPosition(5, 10);
  screen.PlaceCursor(7, std::nullopt);
  ExpectPosition(7, 10);
  screen.PlaceCursor(std::nullopt, 3);
  ExpectPosition(7, 3);
  screen.PlaceCursor(25, 80);
  ExpectPosition(25, 80);
  screen.PlaceCursor(1, 1);
  ExpectPosition(1, 1);
}

TEST_F(ScreenTest, PositionsOutOfRangeAreIllegalAndMoveNothing) {
  screen.PlaceCursor(5, 10);
  EXPECT_FATAL(screen.PlaceCursor(0, std::nullopt), "Illegal function call");
  EXPECT_FATAL(screen.PlaceCursor(26, std::nullopt), "Illegal function call");
  EXPECT_FATAL(screen.PlaceCursor(std::nullopt, 0), "Illegal function call");
  EXPECT_FATAL(screen.PlaceCursor(std::nullopt, 81), "Illegal function call");
  // One coordinate is legal in this pair of calls, so a position that was moved halfway would show
  // in the last check.
  EXPECT_FATAL(screen.PlaceCursor(3, 81), "Illegal function call");
  EXPECT_FATAL(screen.PlaceCursor(26, 3), "Illegal function call");
  ExpectPosition(5, 10);
}

TEST_F(ScreenTest, WriteTextPutsBytesAtThePositionInTheCurrentColours) {
  screen.PlaceCursor(4, 34);
  screen.SetColor(0, 7);
  // The literal is split because a hexadecimal escape takes all the hex digits that follow it;
  // joined to "12" it would be one oversized character.
  screen.WriteText(
      "\xFE"
      "12");
  // Changed after the writing: cells keep the colours they were written in, and the cell behind
  // the text still has those of the start.
  screen.SetColor(7, 0);
  EXPECT_EQ(screen.At(4, 34), (Cell{254, 0, 7}));
  EXPECT_EQ(screen.At(4, 35), (Cell{'1', 0, 7}));
  EXPECT_EQ(screen.At(4, 36), (Cell{'2', 0, 7}));
  EXPECT_EQ(screen.At(4, 37), (Cell{' ', 7, 0}));
  ExpectPosition(4, 37);
  screen.WriteText("");
  ExpectPosition(4, 37);
}

TEST_F(ScreenTest, TextLongerThanTheRestOfTheRowStartsOnTheNextRow) {
  // Columns 75 to 80 are 6 cells. The text is not cut at the edge: the whole of it moves to row 4,
  // and row 3 stays empty.
  screen.PlaceCursor(3, 75);
  screen.WriteText("abcdefg");  // 7 characters, 6 columns left
  EXPECT_EQ(screen.RowText(3), Row(""));
  EXPECT_EQ(screen.RowText(4), Row("abcdefg"));
  ExpectPosition(4, 8);
}

TEST_F(ScreenTest, TextThatFitsTheRestOfTheRowStaysOnIt) {
  screen.PlaceCursor(3, 75);
  // Six characters fit exactly. The position then reads column 81, which is no place to write but
  // marks a line end still to come.
  screen.WriteText("abcdef");
  EXPECT_EQ(screen.RowText(3), Row(Text(74, ' ') + "abcdef"));
  ExpectPosition(3, 81);  // full row, waiting for its line end
  screen.WriteText("g");  // goes to the next row, with no empty row between
  EXPECT_EQ(screen.RowText(4), Row("g"));
  ExpectPosition(4, 2);
}

TEST_F(ScreenTest, LongTextFromColumnOneWrapsAfterColumn80) {
  const Text text(100, 'x');
  screen.PlaceCursor(2, 1);
  // From column 1 there is no better row to move to, so the text is split: 80 characters on row 2
  // and 20 on row 3, which leaves the cursor in column 21.
  screen.WriteText(text);
  EXPECT_EQ(screen.RowText(2), Text(80, 'x'));
  EXPECT_EQ(screen.RowText(3), Row(Text(20, 'x')));
  ExpectPosition(3, 21);
  screen.PlaceCursor(5, 2);  // begun outside column 1: a line end first, then the wrap
  screen.WriteText(Text(90, 'y'));
  EXPECT_EQ(screen.RowText(5), Row(""));
  EXPECT_EQ(screen.RowText(6), Text(80, 'y'));
  EXPECT_EQ(screen.RowText(7), Row(Text(10, 'y')));
}

TEST_F(ScreenTest, FullRowAndLineEndLeaveNoEmptyRow) {
  screen.PlaceCursor(2, 1);
  // The line end of WriteLine uses up the one the full row had pending, so the cursor moves from
  // row 2 to row 3 and not to row 4. The same holds when text and line end come from two calls, as
  // below.
  screen.WriteLine(Text(80, 'a'));
  ExpectPosition(3, 1);
  screen.WriteText(Text(80, 'b'));
  screen.WriteLine("");
  ExpectPosition(4, 1);
  screen.WriteLine("c");
  EXPECT_EQ(screen.RowText(2), Text(80, 'a'));
  EXPECT_EQ(screen.RowText(3), Text(80, 'b'));
  EXPECT_EQ(screen.RowText(4), Row("c"));
  ExpectPosition(5, 1);
  screen.WriteLine("");  // a line end alone leaves an empty row
  ExpectPosition(6, 1);
}

TEST_F(ScreenTest, PlaceCursorOnAnotherRowDropsThePendingLineEnd) {
  screen.PlaceCursor(2, 1);
  screen.WriteText(Text(80, 'a'));
  // The position stood at column 81 of row 2. With no column given, the new one is 80, the last
  // real cell, and the pending line end is gone.
  screen.PlaceCursor(10, std::nullopt);
  ExpectPosition(10, 80);
  // One character fits in column 80, so it must not slip to row 11.
  screen.WriteText("z");
  EXPECT_EQ(screen.At(10, 80).code, 'z');
  EXPECT_EQ(screen.RowText(11), Row(""));
}

TEST_F(ScreenTest, LineEndBelowRow23ScrollsRowsOneTo24) {
  LabelAllRows();
  screen.PlaceCursor(23, 1);
  screen.WriteLine("");  // row 23 to 24: no scrolling yet
  ExpectPosition(24, 1);
  EXPECT_EQ(screen.RowText(1), Row("row 1"));

  screen.SetColor(0, 7);
  // "new" covers the first three characters of "row 24", which makes "new 24"; the scroll then
  // carries that row up to 23. The fresh row 24 is filled in the current colours, 0 on 7, while
  // row 25 keeps its text and its old colours.
  screen.WriteLine("new");  // over "row 24", then the line end scrolls
  ExpectPosition(24, 1);
  for (int row = 1; row <= 22; ++row)
    EXPECT_EQ(screen.RowText(row), Row("row " + std::to_string(row + 1))) << row;
  EXPECT_EQ(screen.RowText(23), Row("new 24"));
  EXPECT_EQ(screen.RowText(24), Row(""));
  ExpectRowColours(24, 0, 7);
  EXPECT_EQ(screen.RowText(25), Row("row 25"));
  EXPECT_EQ(screen.At(25, 1), (Cell{'r', 7, 0}));
}

TEST_F(ScreenTest, LineEndOnRow25ScrollsAboveItAndLeavesItAlone) {
  LabelAllRows();
  screen.PlaceCursor(25, 1);
  // "last" over "row 25" leaves "last25". The line end scrolls the rows above and puts the cursor
  // on row 24, since no row lies below 25.
  screen.WriteLine("last");
  ExpectPosition(24, 1);
  EXPECT_EQ(screen.RowText(25), Row("last25"));
  EXPECT_EQ(screen.RowText(23), Row("row 24"));
  EXPECT_EQ(screen.RowText(24), Row(""));
  EXPECT_EQ(screen.RowText(1), Row("row 2"));
}

TEST_F(ScreenTest, WrapFromRow25WritesOnOnRow24) {
  LabelAllRows();
  screen.PlaceCursor(25, 1);
  // 80 characters fill row 25, the rows above scroll, and the remaining 5 go to the new row 24, so
  // the cursor ends in column 6.
  screen.WriteText(Text(85, 'w'));
  EXPECT_EQ(screen.RowText(25), Text(80, 'w'));
  EXPECT_EQ(screen.RowText(24), Row(Text(5, 'w')));
  EXPECT_EQ(screen.RowText(23), Row("row 24"));
  ExpectPosition(24, 6);

  // Columns 78 to 80 hold 3 characters and the text has 5, so it needs a new row. Row 24 scrolls
  // up to 23 to make one, and row 25 is not touched.
  screen.PlaceCursor(24, 78);  // too long for the rest of row 24: scroll, then write
  screen.WriteText("12345");
  EXPECT_EQ(screen.RowText(23), Row(Text(5, 'w')));
  EXPECT_EQ(screen.RowText(24), Row("12345"));
  EXPECT_EQ(screen.RowText(25), Text(80, 'w'));
}

}  // namespace
}  // namespace quendal
