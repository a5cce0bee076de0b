// The keys of the console's input records and the cells drawn into it.
#include <gtest/gtest.h>

#include "terminal/windows/console_cells.h"
#include "terminal/windows/console_keys.h"

namespace quendal {
namespace {

TEST(ConsoleKeys, RecordsGiveTheKeysOfTheDialogue) {
  struct Case {
    const char* what;
    ConsoleKeyRecord record;
    std::optional<Text> key;
  };
  const Text Esc(1, '\x1b');
  const Case cases[] = {
      {"digit", {U'7', 0x37, 8}, Text("7")},
      {"dot", {U'.', 0xBE, 52}, Text(".")},
      {"Enter", {U'\r', 0x0D, 28}, Text("\r")},
      {"Ctrl-Enter", {U'\n', 0x0D, 28, false, true}, Text("\r")},
      {"Tab", {U'\t', 0x09, 15}, Text("\t")},
      {"Backspace", {U'\b', 0x08, 14}, Text("\b")},
      {"Escape", {U'\x1b', 0x1B, 1}, Esc},
      {"Escape without its character", {0, 0x1B, 1}, Esc},
      {"Enter without its character", {0, 0x0D, 28}, Text("\r")},
      {"Ctrl-C is Escape", {U'\x03', 0x43, 46, false, true}, Esc},
      {"Left arrow", {0, 0x25, 75}, Text{'\0', 'K'}},
      {"Up arrow", {0, 0x26, 72}, Text{'\0', 'H'}},
      {"F1", {0, 0x70, 59}, Text{'\0', ';'}},
      {"Shift-F1", {0, 0x70, 59, true}, Text{'\0', 'T'}},
      {"Ctrl-F10", {0, 0x79, 68, false, true}, Text{'\0', 'g'}},
      {"Alt-F2", {0, 0x71, 60, false, false, true}, Text{'\0', 'i'}},
      {"Shift alone", {0, 0x10, 42, true}, std::nullopt},
      {"Ctrl alone", {0, 0xA2, 29, false, true}, std::nullopt},
      {"e acute in code page 437", {U'\u00e9', 0x45, 18}, Text(1, static_cast<char>(130))},
      {"no code page 437 form", {U'\u20ac', 0x45, 18}, Text(1, static_cast<char>(168))},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOfRecord(c.record), c.key) << c.what;
}

TEST(ConsoleCells, ColoursAreThePcPaletteInTheConsolesAttributeBits) {
  // Bright white on blue (the title bar), bright red on black (a label), a blinking colour.
  EXPECT_EQ(ConsoleCellOf({' ', 15, 1}, Palette::Sixteen), (ConsoleCell{u' ', 0x1F}));
  EXPECT_EQ(ConsoleCellOf({'M', 12, 0}, Palette::Sixteen), (ConsoleCell{u'M', 0x0C}));
  EXPECT_EQ(ConsoleCellOf({'x', 16 + 14, 9}, Palette::Sixteen), (ConsoleCell{u'x', 0x1E}));
  // Code page 437 glyphs as their characters.
  EXPECT_EQ(ConsoleCellOf({254, 0, 7}, Palette::Sixteen).character, u'\u25A0');
  EXPECT_EQ(ConsoleCellOf({0, 7, 0}, Palette::Sixteen).character, u' ');
  // Without colour: reversed where the background is not black, bright for bright text.
  EXPECT_EQ(ConsoleCellOf({'a', 15, 1}, Palette::None).attributes, 0x78);
  EXPECT_EQ(ConsoleCellOf({'a', 4, 0}, Palette::None).attributes, 0x07);
}

}  // namespace
}  // namespace quendal
