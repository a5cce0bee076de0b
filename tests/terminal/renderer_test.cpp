// Rendering the screen model to terminal bytes: full and changed-cell frames, colours,
// NO_COLOR, glyphs, the hand-back at the end, and the plain-text screen.
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/cp437.h"

namespace quendal {
namespace {

const std::string FullFramePrefix = "\x1b[?25l\x1b[0m\x1b[H\x1b[K";

// The bytes of a frame with its escape sequences removed.
std::string WithoutSequences(const std::string& bytes) {
  return std::regex_replace(bytes, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

TEST(RendererFrame, FullFrameHidesTheCursorAndOverwritesEveryCellRowByRow) {
  Screen screen;
  for (const int terminalRows : {25, 30}) {
    SCOPED_TRACE(terminalRows);
    Renderer renderer({});
    // Each row erased to its end (a wider terminal's rest) in the terminal's own colours,
    // then its 80 cells; the rows of a taller terminal erased below; the cursor home.
    std::string expected = FullFramePrefix + "\x1b[0;37;40m" + std::string(80, ' ');
    for (int row = 2; row <= 25; ++row)
      expected +=
          "\x1b[" + std::to_string(row) + ";1H\x1b[0m\x1b[K\x1b[0;37;40m" + std::string(80, ' ');
    if (terminalRows > 25) expected += "\x1b[26;1H\x1b[0m\x1b[J";
    expected += "\x1b[H";
    const std::string frame = renderer.Frame(screen, terminalRows);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos);
  }
}

TEST(RendererFrame, FirstFrameCanScrollTheTerminalsLinesAwayInsteadOfErasingThem) {
  Screen screen;
  RenderStyle style;
  style.scrollRows = 30;  // a terminal of 30 rows
  Renderer renderer(style);
  const std::string scroll = "\x1b[?25l\x1b[0m\x1b[999;1H" + std::string(30, '\n') + "\x1b[H";
  const std::string first = renderer.Frame(screen, 30);
  EXPECT_EQ(first.rfind(scroll, 0), 0u);
  EXPECT_EQ(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(WithoutSequences(first.substr(scroll.size())), std::string(80 * 25, ' '));
  renderer.Invalidate();  // later redraws overwrite: the lines before are in the scrollback
  EXPECT_EQ(renderer.Frame(screen, 30).rfind(FullFramePrefix, 0), 0u);
}

TEST(RendererFrame, WritesOnlyTheCellsThatChanged) {
  Screen screen;
  Renderer renderer({});
  renderer.Frame(screen);
  screen.PlaceCursor(5, 34);
  screen.SetColor(0, 7);
  screen.WriteText("\xfe");
  EXPECT_EQ(renderer.Frame(screen), "\x1b[5;34H\x1b[0;30;47m\xe2\x96\xa0");
  // The same cell again and its neighbour: the cursor is already there, the colours too.
  screen.PlaceCursor(5, 34);
  screen.WriteText("1\xb0");
  EXPECT_EQ(renderer.Frame(screen), "\x1b[5;34H1\xe2\x96\x91");
  // Two cells apart on different rows, in other colours.
  screen.SetColor(15, 1);
  screen.PlaceCursor(1, 80);
  screen.WriteText("A");
  screen.PlaceCursor(2, 1);
  screen.WriteText("B");
  EXPECT_EQ(renderer.Frame(screen), "\x1b[1;80H\x1b[0;97;44mA\x1b[2;1HB");
}

TEST(RendererFrame, RedrawOfUnchangedCellsSendsNothing) {
  Screen screen;
  Renderer renderer({});
  screen.SetColor(12, 0);
  screen.WriteText("Motor Phases number");
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Frame(screen), "");
  screen.PlaceCursor(1, 1);
  screen.WriteText("Motor");  // same text, same colours
  screen.SetColor(7, 0);      // a colour change alone changes no cell
  EXPECT_EQ(renderer.Frame(screen), "");
}

TEST(RendererFrame, InvalidateAndAnotherRowCountRedrawEverything) {
  Screen screen;
  screen.WriteText("x");
  Renderer renderer({});
  renderer.Frame(screen);
  renderer.Invalidate();
  const std::string again = renderer.Frame(screen);
  EXPECT_EQ(again.rfind(FullFramePrefix, 0), 0u);
  EXPECT_NE(again.find("x"), std::string::npos);
  // A 24-row terminal: row 25 is never drawn, and a change there sends nothing.
  const std::string short_ = renderer.Frame(screen, 24);
  EXPECT_EQ(short_.rfind(FullFramePrefix, 0), 0u);
  EXPECT_NE(short_.find("\x1b[24;1H"), std::string::npos);
  EXPECT_EQ(short_.find("\x1b[25;1H"), std::string::npos);
  screen.PlaceCursor(25, 1);
  screen.WriteText("hidden");
  EXPECT_EQ(renderer.Frame(screen, 24), "");
}

TEST(RendererColours, PaletteToAnsi) {
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(AnsiColor(p), ansi[p]) << p;
    EXPECT_EQ(AnsiColor(p + 8), ansi[p]) << p + 8;
  }
  struct Case {
    int foreground, background;
    std::string sixteen, eight, none;
  };
  // clang-format off
  const Case cases[] = {
      {7, 0,   "\x1b[0;37;40m",   "\x1b[0;37;40m",     "\x1b[0m"},      // normal colours
      {15, 1,  "\x1b[0;97;44m",   "\x1b[0;1;37;44m",   "\x1b[0;1;7m"},  // title bar
      {1, 15,  "\x1b[0;34;47m",   "\x1b[0;34;47m",     "\x1b[0;7m"},    // 15 shows as grey
      {12, 0,  "\x1b[0;91;40m",   "\x1b[0;1;31;40m",   "\x1b[0;1m"},    // labels
      {0, 7,   "\x1b[0;30;47m",   "\x1b[0;30;47m",     "\x1b[0;7m"},    // entry field
      {20, 3,  "\x1b[0;5;31;46m", "\x1b[0;5;31;46m",   "\x1b[0;5;7m"},  // 16 up blinks
      {30, 14, "\x1b[0;5;93;43m", "\x1b[0;1;5;33;43m", "\x1b[0;1;5;7m"},
      {8, 8,   "\x1b[0;90;40m",   "\x1b[0;1;30;40m",   "\x1b[0;1m"},    // background 8: black
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background));
    const Cell cell{'x', static_cast<std::uint8_t>(c.foreground),
                    static_cast<std::uint8_t>(c.background)};
    EXPECT_EQ(CellAttributes(cell, Palette::Sixteen), c.sixteen);
    EXPECT_EQ(CellAttributes(cell, Palette::Eight), c.eight);
    EXPECT_EQ(CellAttributes(cell, Palette::None), c.none);
  }
}

TEST(RendererColours, NoColorFrameHasNoColourSequenceAndTheSameLayout) {
  Screen screen;
  screen.SetColor(15, 1);
  screen.WriteLine(" <TITLE>" + std::string(72, ' '));
  screen.SetColor(12, 0);
  screen.WriteText("Label:");
  screen.SetColor(0, 7);
  screen.WriteText("  \xfe");
  Renderer colour({Palette::Sixteen, true});
  Renderer plain({Palette::None, true});
  const std::string withColour = colour.Frame(screen);
  const std::string without = plain.Frame(screen);
  EXPECT_EQ(WithoutSequences(without), WithoutSequences(withColour));
  std::smatch m;
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto it = std::sregex_iterator(without.begin(), without.end(), sgr);
       it != std::sregex_iterator(); ++it) {
    const std::string params = (*it)[1];
    EXPECT_FALSE(std::regex_search(params, std::regex("(^|;)(3|4|9|10)[0-9]")))
        << "colour in " << params;
  }
  EXPECT_NE(without.find("\x1b[0;1;7m <TITLE>"), std::string::npos);
  EXPECT_NE(without.find("\x1b[0;1mLabel:\x1b[0;7m  \xe2\x96\xa0"), std::string::npos);
}

TEST(RendererGlyphs, CodePage437AsUtf8OrAscii) {
  EXPECT_EQ(Glyph(254, true), "\xe2\x96\xa0");
  EXPECT_EQ(Glyph(176, true), "\xe2\x96\x91");
  EXPECT_EQ(Glyph(130, true), "\xc3\xa9");
  EXPECT_EQ(Glyph(205, true), "\xe2\x95\x90");
  EXPECT_EQ(Glyph(1, true), "\xe2\x98\xba");
  EXPECT_EQ(Glyph(0, true), " ");
  EXPECT_EQ(Glyph('A', true), "A");
  EXPECT_EQ(Glyph(254, false), "#");
  EXPECT_EQ(Glyph(176, false), ".");
  EXPECT_EQ(Glyph(130, false), "e");
  EXPECT_EQ(Glyph(205, false), "=");
  EXPECT_EQ(Glyph('A', false), "A");
  // Every code shows as one printable character, the codes from 128 up as distinct ones
  // that key decoding maps back to the same code.
  std::set<char32_t> high;
  for (int code = 0; code < 256; ++code) {
    const char32_t u = Cp437ToUnicode(static_cast<unsigned char>(code));
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0)) << code;
    const char a = Cp437ToAscii(static_cast<unsigned char>(code));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << code;
    if (code >= 128) {
      high.insert(u);
      EXPECT_EQ(Cp437FromUnicode(u), code);
    }
  }
  EXPECT_EQ(high.size(), 128u);
}

TEST(RendererEnd, FinishClearsTheBlankRowsBelowAndShowsTheCursorAtTheOutputPosition) {
  Screen screen;
  Renderer renderer({});
  screen.PlaceCursor(6, 1);
  screen.WriteLine("Program aborted by user!");
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Finish(screen), "\x1b[0m\x1b[7;1H\x1b[J\x1b[7;1H\x1b[?25h");
  screen.PlaceCursor(10, 1);
  screen.WriteText(std::string(80, '-'));  // a full row waits for its line end
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Finish(screen), "\x1b[0m\x1b[11;1H\x1b[J\x1b[11;1H\x1b[?25h");
  screen.PlaceCursor(25, 3);  // below the rows a 24-row terminal shows
  renderer.Frame(screen, 24);
  EXPECT_EQ(renderer.Finish(screen), "\x1b[0m\x1b[11;1H\x1b[J\x1b[24;1H\n\x1b[?25h");
  screen.PlaceCursor(24, 1);  // the last row shown is not blank: nothing to clear
  screen.WriteText("x");
  renderer.Frame(screen, 24);
  EXPECT_EQ(renderer.Finish(screen), "\x1b[0m\x1b[24;2H\x1b[?25h");
}

TEST(RendererEnd, AbandonLeavesTheCursorBelowTheLastRowDrawn) {
  Screen screen;
  Renderer renderer({});
  EXPECT_EQ(renderer.Abandon(), "");  // nothing drawn, nothing to undo
  screen.PlaceCursor(5, 34);
  screen.SetColor(0, 7);
  screen.WriteText("  ");  // blanks on grey still show
  screen.PlaceCursor(3, 1);
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Abandon(), "\x1b[0m\x1b[5;1H\n\x1b[J\x1b[?25h");
}

TEST(RendererNotice, BrokenBetweenWordsToTheTerminalsWidth) {
  const std::string text = " enlarge the terminal to at least 80x24 (it is 70x30)";
  struct Case {
    int columns;
    std::vector<std::string> lines;
  };
  // clang-format off
  const Case cases[] = {
      {80, {"enlarge the terminal to at least 80x24 (it is 70x30)"}},
      {20, {"enlarge the terminal", "to at least 80x24", "(it is 70x30)"}},
      {9,  {"enlarge", "the", "terminal", "to at", "least", "80x24 (it", "is 70x30)"}},
      {4,  {"enla", "rge", "the", "term", "inal", "to", "at", "leas", "t", "80x2", "4",
            "(it", "is", "70x3", "0)"}},  // words wider than the terminal are cut
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(NoticeLines(text, c.columns, 30), c.lines);
  }
  // Cut to the height, its start kept.
  EXPECT_EQ(NoticeLines(text, 9, 3), (std::vector<std::string>{"enlarge", "the", "terminal"}));
}

TEST(RendererNotice, WrittenOverTheTerminalRowByRowWithTheCursorBehindTheLastLine) {
  EXPECT_EQ(NoticeText({"enlarge", "the"}, 4),
            "\x1b[0m\x1b[3;1H\x1b[J\x1b[1;1H\x1b[Kenlarge\x1b[2;1H\x1b[Kthe");
  // As many lines as rows: nothing below to erase.
  EXPECT_EQ(NoticeText({"a", "b"}, 2), "\x1b[0m\x1b[1;1H\x1b[Ka\x1b[2;1H\x1b[Kb");
}

TEST(RendererPlainText, RowsToTheLastNonBlankTrimmedAsUtf8) {
  Screen screen;
  EXPECT_EQ(PlainScreenText(screen), "");
  screen.SetColor(15, 1);
  screen.WriteLine(" Title" + std::string(74, ' '));
  screen.SetColor(7, 0);
  screen.PlaceCursor(3, 1);
  screen.WriteText("  x\xfe\xb0   ");
  screen.PlaceCursor(5, 20);
  screen.SetColor(0, 7);
  screen.WriteText("   ");  // coloured blanks are no text
  EXPECT_EQ(PlainScreenText(screen), " Title\n\n  x\xe2\x96\xa0\xe2\x96\x91\n");
}

}  // namespace
}  // namespace quendal
