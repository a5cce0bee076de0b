// Loading the data-EEPROM bytes out of fixture images, and the images that are refused.
#include "image/image_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixtures.h"

namespace quendal::testing {
namespace {

std::vector<std::string> WithRecord(std::vector<std::string> lines, int d, std::string line) {
  lines[2 + d] = std::move(line);
  return lines;
}

TEST(LoadEepromBlock, TakesTheLowByteOfEveryWordIntoItsSlot) {
  ConsoleRig rig;
  // Record 2 with high bytes FF: they are dropped.
  rig.dir.Write(Image, Join(WithRecord(StandardLines(), 1, EepromLine(1, StandardBytes(1), "FF"))));
  LoadOutcome loaded = Load(rig);
  EXPECT_EQ(loaded.code, exit_code::Success);
  EXPECT_EQ(Slots(loaded.block), StandardSlots());
  EXPECT_EQ(loaded.block[64], "");
}

TEST(LoadEepromBlock, ReadsEveryFormOfLineAndKeepsTheTextsFound) {
  std::vector<std::string> lines = StandardLines();
  std::vector<std::string> lowerSlots = StandardSlots();
  lowerSlots[1] = "ab";
  lowerSlots[7] = "ef";
  std::vector<std::string> oddSlots = StandardSlots();
  oddSlots[24] = "zz";
  oddSlots[25] = "G1";
  std::string withNuls = Join(lines);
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
      {"characters that are no digits kept",
       Join(WithRecord(lines, 3, ":10423000zz00G1003200330034003500360037005A")), oddSlots},
      {"ninth record line passed over",
       Join({lines[0], lines[2], lines[3], lines[4], lines[5], lines[6], lines[7], lines[8],
             lines[9], ":020000040001F9", EepromLine(0, std::vector<std::string>(8, "EE")),
             lines[10]}),
       StandardSlots()},
      {"records 5 to 8 missing",
       Join({lines[0], lines[2], lines[3], lines[4], lines[5], lines[10]}), StandardSlots(4)},
      {"Ctrl-Z ends the file before record 5",
       Join({lines[0], lines[1], lines[2], lines[3], lines[4], lines[5]}) + "\x1a" +
           Join({lines[6], lines[7], lines[8], lines[9], lines[10]}),
       StandardSlots(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.dir.Write(Image, c.image);
    LoadOutcome loaded = Load(rig);
    EXPECT_EQ(loaded.code, exit_code::Success);
    EXPECT_EQ(Slots(loaded.block), c.slots);
    EXPECT_EQ(rig.dir.Read(Image), c.image);
  }
}

// Bytes are placed by the position of their record line, so an image whose first record
// lines are not 0x4200, 0x4210, ... in order, or that lacks one of the records holding the
// parameters, would be shown and written back shifted: it is refused before anything else.
TEST(LoadEepromBlock, RefusesRecordsMissingOrOutOfOrder) {
  const std::vector<std::string> l = StandardLines();
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* address;
  } cases[] = {
      {"records 1 and 2 swapped", {l[0], l[3], l[2], l[4], l[5], l[6], l[7], l[8], l[9]}, "4200"},
      {"record 8 before record 7", {l[2], l[3], l[4], l[5], l[6], l[7], l[9], l[8], l[10]}, "4260"},
      {"first record line with a trailing blank",
       {l[0], l[2] + " ", l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10]},
       "4200"},
      {"record 1 at address 4208",
       {WithChecksum(":10420800" + l[2].substr(9, 32)), l[3], l[4], l[5], l[10]},
       "4200"},
      {"no record at all", {l[0], l[1], l[10]}, "4200"},
      {"only records 1 to 3", {l[0], l[2], l[3], l[4], l[10]}, "4230"},
      {"record 5 missing", {l[2], l[3], l[4], l[5], l[7], l[8], l[9], l[10]}, "4240"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    const std::string image = Join(c.lines);
    rig.dir.Write(Image, image);
    LoadOutcome loaded{};
    const int code = rig.Run([&](Console& con) {
      WriteText(con, "Title");
      LoadShown(con, Image, loaded.block);
      WriteLine(con, "went on");
    });
    EXPECT_EQ(code, exit_code::Failed);
    EXPECT_EQ(rig.RowTrimmed(1), "Title");
    EXPECT_EQ(rig.RowTrimmed(2), std::string("QUEN-DAL.HEX: data-EEPROM record ") + c.address +
                                     " missing or out of order, program aborted!");
    EXPECT_EQ(rig.RowTrimmed(3), "");
    EXPECT_EQ(Slots(loaded.block), std::vector<std::string>(64));
    EXPECT_EQ(rig.dir.Read(Image), image);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir.path), {}), 1);
  }
}

TEST(LoadEepromBlock, MissingImageIsReportedOnAFreshLine) {
  ConsoleRig rig;
  rig.dir.Write("quen-dal.hex", Join(StandardLines()));  // names are case-sensitive here
  ParameterBlock block;
  const int code = rig.Run([&](Console& c) {
    WriteText(c, "Title");
    LoadShown(c, Image, block);
  });
  EXPECT_EQ(code, exit_code::Failed);
  EXPECT_EQ(rig.RowTrimmed(1), "Title");
  EXPECT_EQ(rig.RowTrimmed(2), "File QUEN-DAL.HEX not found, program aborted!");
  EXPECT_EQ(rig.RowTrimmed(3), "");
  EXPECT_EQ(rig.console.screen.Row(), 3);
  EXPECT_EQ(rig.console.screen.Column(), 1);
  EXPECT_TRUE(rig.speaker.Sounds().empty());
  EXPECT_EQ(Slots(block), std::vector<std::string>(64));
  EXPECT_FALSE(rig.dir.Exists(WorkingFileName));
}

TEST(LoadEepromBlock, ImageWithNothingToReadIsAFatalError) {
  for (const std::string& image : {std::string(), std::string("\x1a") + Join(StandardLines())}) {
    ConsoleRig rig;
    rig.dir.Write(Image, image);
    LoadOutcome loaded = Load(rig);
    EXPECT_EQ(loaded.code, exit_code::Failed);
    EXPECT_NE(RowBeginningWith(rig, "Input past end of file in module "), 0);
    EXPECT_EQ(Slots(loaded.block), std::vector<std::string>(64));
  }
}

}  // namespace
}  // namespace quendal::testing
