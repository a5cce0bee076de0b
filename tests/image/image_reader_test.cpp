// Loading the data-EEPROM bytes out of fixture images, and the images that are refused.
#include "image/image_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixtures.h"

namespace quendal::testing {
namespace {

// Swaps data record d in a list laid out as StandardLines gives it. The program and configuration
// lines come first, so record 0 is at index 2 and record 7 at 9; in a list without those two lines
// the wrong line would be replaced. The list is a copy, so the caller's stays as it was.
std::vector<std::string> WithRecord(std::vector<std::string> lines, int d, std::string line) {
  lines[2 + d] = std::move(line);
  return lines;
}

TEST(LoadEepromBlock, TakesTheLowByteOfEveryWordIntoItsSlot) {
  ConsoleRig rig;
  // Record 2 with high bytes FF: they are dropped.
  rig.dir.Write(Image, Join(WithRecord(StandardLines(), 1, EepromLine(1, StandardBytes(1), "FF"))));
  LoadOutcome loaded = Load(rig);
  EXPECT_TRUE(loaded.loaded) << loaded.refusal;
  EXPECT_EQ(Slots(loaded.block), StandardSlots());
  // Slots stops at slot 63, so the slot right behind the data-EEPROM bytes is checked on its own:
  // loading must not spill into it.
  EXPECT_EQ(loaded.block[64], "");
}

TEST(LoadEepromBlock, ReadsEveryFormOfLineAndKeepsTheTextsFound) {
  std::vector<std::string> lines = StandardLines();
  // Slots 1 and 7 get lower-case digits in the "lower case kept" row; the loader must hand over
  // the text it found, not a normalised spelling.
  std::vector<std::string> lowerSlots = StandardSlots();
  lowerSlots[1] = "ab";
  lowerSlots[7] = "ef";
  std::string withNuls = Join(lines);
  // The NULs go to three spots: in front of the first record's colon, inside the data of the
  // record at 0x4230 (9 header characters and 3 digits in, which splits a high byte), and just
  // before the last line's CR LF. None lands inside a text that a later find looks for.
  withNuls.insert(withNuls.find(":1042"), std::string(1, '\0'));
  withNuls.insert(withNuls.find(":10423") + 12, std::string(2, '\0'));
  withNuls.insert(withNuls.size() - 2, std::string(1, '\0'));

  struct Case {
    const char* name;
    std::string image;
    std::vector<std::string> slots;
  } cases[] = {
      {"CR LF", Join(lines), StandardSlots()},
      {"LF only", Join(lines, "\n"), StandardSlots()},
      {"CR only", Join(lines, "\r"), StandardSlots()},
      {"no line end after the last line", Join(lines, "\r\n", false), StandardSlots()},
      {"NUL characters dropped", withNuls, StandardSlots()},
      {"nothing else than the records", Join({lines.begin() + 2, lines.end() - 1}),
       StandardSlots()},
      {"wrong checksum captured", Join(WithRecord(lines, 5, lines[7].substr(0, 41) + "00")),
       StandardSlots()},
      {"lower case kept",
       Join(WithRecord(lines, 0, EepromLine(0, {"00", "ab", "02", "03", "04", "05", "06", "ef"}))),
       lowerSlots},
      {"a :1042 line under an extended linear address is not data EEPROM",
       Join({lines[0], lines[2], lines[3], lines[4], lines[5], lines[6], lines[7], lines[8],
             lines[9], ":020000040001F9", EepromLine(0, std::vector<std::string>(8, "EE")),
             lines[10]}),
       StandardSlots()},
      {"records 5 to 8 missing",
       Join({lines[0], lines[2], lines[3], lines[4], lines[5], lines[10]}), StandardSlots(4)},
      {"records in another order, read by their addresses",
       Join({lines[0], lines[3], lines[2], lines[4], lines[5], lines[6], lines[7], lines[9],
             lines[8], lines[10]}),
       StandardSlots()},
      {"record 5 missing",
       Join({lines[2], lines[3], lines[4], lines[5], lines[7], lines[8], lines[9], lines[10]}),
       [] {
         // The fifth record holds slots 32 to 39 (from 8 * 4), so just these stay empty and the
         // records behind it keep their places. The image still loads, because no parameter slot
         // lies there; the refusals below name none past slot 28.
         std::vector<std::string> slots = StandardSlots();
         for (int k = 32; k < 40; ++k) slots[k] = "";
         return slots;
       }()},
      {"Ctrl-Z at the very end, line ends after it", Join(lines) + "\x1a\r\n\n", StandardSlots()},
      {"Ctrl-Z ends the last line", Join(lines, "\r\n", false) + "\x1a", StandardSlots()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.dir.Write(Image, c.image);
    LoadOutcome loaded = Load(rig);
    EXPECT_TRUE(loaded.loaded) << loaded.refusal;
    EXPECT_EQ(Slots(loaded.block), c.slots);
    EXPECT_EQ(rig.dir.Read(Image), c.image);
  }
}

// What would be shown or written back wrong, or could not be written back whole: refused
// with one line that names what and where. A wrong checksum in the data EEPROM is not among
// them: it is repaired on saving.
TEST(LoadEepromBlock, RefusesWhatIsAmbiguousOrCannotBeWrittenBackWhole) {
  // Line numbers in the messages count from 1 in the image of the row, not in l. A slot takes two
  // bytes from 0x4200 on: the delay byte, slot 10, is at 0x4200 + 2 * 10 = 0x4214, and slots 24 to
  // 28 are 0x4230 to 0x4238. The record moved to 0x4208 runs to 0x4217, so it first collides at
  // 0x4210, where the next one starts.
  const std::vector<std::string> l = StandardLines();
  struct Case {
    const char* name;
    std::string image;
    std::string why;
  } cases[] = {
      {"first record line with a trailing blank",
       Join({l[0], l[2] + " ", l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10]}),
       "line 2: data-EEPROM record of the wrong length"},
      {"letters in the data of record 4",
       Join(WithRecord(l, 3, ":10423000zz00G1003200330034003500360037005A")),
       "line 6: data-EEPROM record with a non-hex digit"},
      {"a blank in the data of record 1",
       Join(WithRecord(l, 0, l[2].substr(0, 20) + " " + l[2].substr(21))),
       "line 3: data-EEPROM record with a non-hex digit"},
      {"record 1 at address 4208, over record 2",
       Join({WithChecksum(":10420800" + l[2].substr(9, 32)), l[3], l[4], l[5], l[10]}),
       "byte 0x4210 set twice, in lines 1 and 2"},
      {"the delay byte set again, to the same value",
       Join({l[0], l[1], l[2], l[3], l[4], l[5], WithChecksum(":0142140012"), l[10]}),
       "byte 0x4214 set twice, in lines 4 and 7"},
      {"a data-EEPROM record after the end-of-file record",
       Join({l[0], l[2], l[3], l[4], l[10], l[5]}), "line 6: data EEPROM after end-of-file line 5"},
      {"no data-EEPROM bytes", Join({l[0], l[1], l[10]}),
       "no data EEPROM at 0x4200-0x427F (data at 0x0000-0x400F)"},
      {"nothing but the end-of-file record", Join({l[10]}),
       "no data EEPROM at 0x4200-0x427F (no data at all)"},
      {"only records 1 to 3", Join({l[0], l[2], l[3], l[4], l[10]}),
       "parameter slots 24-28 missing (0x4230-0x4238)"},
      {"the delay byte missing",
       Join({l[2], WithChecksum(":0442100010001100"),
             WithChecksum(":0A421600" + l[3].substr(21, 20)), l[4], l[5], l[10]}),
       "parameter slot 10 missing (0x4214)"},
      {"extended linear address record with a wrong checksum",
       Join({l[0], ":020000040000FB", l[2], l[3], l[4], l[5], l[10]}),
       "line 2: unusable address record (wrong checksum)"},
      {"extended segment address record of three bytes",
       Join({l[0], WithChecksum(":03000002000000"), l[2], l[3], l[4], l[5], l[10]}),
       "line 2: unusable address record (count not 2)"},
      {"extended linear address record cut short",
       Join({l[0], ":0200000400", l[2], l[3], l[4], l[5]}),
       "line 2: unusable address record (not a record)"},
      {"Ctrl-Z between two lines",
       Join({l[0], l[1], l[2], l[3], l[4], l[5]}) + "\x1a" + Join({l[6], l[7], l[8], l[9], l[10]}),
       "Ctrl-Z before the end, in line 7"},
      {"Ctrl-Z inside a record line",
       Join({l[0], l[1]}) + ":1042\x1a" + l[2].substr(5) + "\r\n\r\n",
       "Ctrl-Z before the end, in line 3"},
      {"Ctrl-Z in the last line, text after it", Join(l, "\r\n", false) + "\x1a" + "x",
       "Ctrl-Z before the end, in line 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.dir.Write(Image, c.image);
    LoadOutcome loaded = Load(rig);
    EXPECT_FALSE(loaded.loaded);
    EXPECT_EQ(loaded.refusal, "QUEN-DAL.HEX: " + c.why);
    // A refusal must leave the block untouched, even where good records came before the bad line,
    // as with the letters in record 4. Otherwise a caller that catches the error would hold half
    // an image.
    EXPECT_EQ(Slots(loaded.block), std::vector<std::string>(64));
    EXPECT_EQ(rig.dir.Read(Image), c.image);
    // The image is the directory's one entry, so a refused load leaves no working file or hidden
    // copy behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir.path), {}), 1);
  }
}

// The name exists here, so the refusal must not read like that of a missing image; it is still an
// ImageError, which Load turns into the refusal text.
TEST(LoadEepromBlock, RefusesADirectoryAsTheImage) {
  ConsoleRig rig;
  std::filesystem::create_directory(rig.dir.path / Image);
  LoadOutcome loaded = Load(rig);
  EXPECT_FALSE(loaded.loaded);
  EXPECT_EQ(loaded.refusal, "QUEN-DAL.HEX: not a regular file");
}

TEST(LoadEepromBlock, MissingImageIsImageErrorMissing) {
  ConsoleRig rig;
  rig.dir.Write("other.hex", Join(StandardLines()));
  ExpectImageMissing(rig);
}

TEST(LoadEepromBlock, ImageWithNothingToReadIsAFatalError) {
  // Nothing stands in front of the end in either image: one is empty, the other begins with Ctrl-Z
  // and has a whole image after it. Unlike a Ctrl-Z further in, this gives no ImageError with a
  // line number but ends the run, so rig.Run is needed to see the exit code and the screen.
  for (const std::string& image : {std::string(), std::string("\x1a") + Join(StandardLines())}) {
    ConsoleRig rig;
    rig.dir.Write(Image, image);
    ParameterBlock block;
    EXPECT_EQ(rig.Run([&](Console& c) { LoadEepromBlock(c.files, Image, block); }),
              exit_code::Failed);
    EXPECT_NE(RowBeginningWith(rig, "Input past end of file in module "), 0);
    EXPECT_EQ(Slots(block), std::vector<std::string>(64));
  }
}

}  // namespace
}  // namespace quendal::testing
