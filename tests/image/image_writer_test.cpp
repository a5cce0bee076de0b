// Writing the working file: rebuilt records in place of the image's record lines, every
// other line as read, and the image itself left alone, also when writing fails.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "image_fixtures.h"

namespace quendal::testing {
namespace {

// Loads the image, lets edit change the block, saves; returns the working file.
std::string LoadEditSave(ConsoleRig& rig, const std::string& image,
                         const std::function<void(ParameterBlock&)>& edit = {}) {
  rig.dir.Write(Image, image);
  // Load and save share one Run, and so one Console and its files, because the save checks the
  // image against what that load found. In separate runs this check would have nothing to go by.
  const int code = rig.Run([&](Console& c) {
    ParameterBlock block;
    LoadEepromBlock(c.files, Image, block);
    if (edit) edit(block);
    SaveEepromBlock(c.files, Image, block);
  });
  EXPECT_EQ(code, exit_code::Success);
  EXPECT_EQ(rig.dir.Read(Image), image) << "the image itself is never written";
  return rig.dir.Read(WorkingFileName);
}

TEST(SaveEepromBlock, UnchangedSlotsReproduceACleanImage) {
  ConsoleRig rig;
  EXPECT_EQ(LoadEditSave(rig, Join(StandardLines())), Join(StandardLines()));
}

TEST(SaveEepromBlock, StoredValuesChangeOnlyTheirRecords) {
  std::vector<std::string> lines = {ProgramLine, ConfigurationLine};
  for (int d = 0; d < 8; ++d) lines.push_back(EepromLine(d, std::vector<std::string>(8, "00")));
  lines.push_back(EndOfFileLine);
  std::vector<std::string> expected = lines;
  // Slots 6 and 7 are the resolution 12 and the gear 05. The checksum makes a record's bytes add
  // up to 0 modulo 256: 10 + 42 + 12 + 05 is 69 in hex, and 100 - 69 gives 97.
  expected[2] = ":104200000000000000000000000000001200050097";
  expected[3] = ":10421000090000000A00000000000000000000008B";
  // The phase count 04 is slot 20 and the patterns start at slot 21, so 01, 02 and 04 end this
  // record and the fourth, 08, opens the next. The last four records hold none of the values and
  // stay as they are.
  expected[4] = ":104220000000000000000000040001000200040083";
  expected[5] = ":104230000800000000000000000000000000000076";

  ConsoleRig rig;
  const std::string written =
      LoadEditSave(rig, Join(lines), [](ParameterBlock& block) { SetExampleParameters(block); });
  EXPECT_EQ(written, Join(expected));
}

TEST(SaveEepromBlock, RebuildsHighBytesAndChecksumsButKeepsSlotTexts) {
  std::vector<std::string> lines = StandardLines();
  std::vector<std::string> expected = lines;
  lines[2] = EepromLine(0, {"00", "ab", "02", "03", "04", "05", "06", "07"});
  expected[2] = EepromLine(0, {"00", "ab", "02", "03", "04", "05", "12", "07"});
  // The expected lines for this record and the next stay the standard ones: the writer must
  // restore 00 high bytes and a right checksum even where no slot changed.
  lines[3] = EepromLine(1, StandardBytes(1), "FF");  // high bytes not 00
  lines[4] = lines[4].substr(0, 41) + "00";          // wrong checksum
  const std::vector<std::string> lowerLast = {"30", "31", "32", "33", "34", "35", "36", "ff"};
  expected[5] = EepromLine(3, lowerLast);
  lines[5] = expected[5].substr(0, 41) + "1a";  // lower-case checksum
  // The bytes add up to 2E6 in hex, so the checksum is 100 - E6 = 1A. It has to contain a letter,
  // or the lower-case spelling above would be the same text and prove nothing.
  ASSERT_EQ(expected[5].substr(41), "1A");

  ConsoleRig rig;
  const std::string written =
      LoadEditSave(rig, Join(lines), [](ParameterBlock& block) { block[6] = "12"; });
  EXPECT_EQ(written, Join(expected));
}

TEST(SaveEepromBlock, OnlyLinesHoldingDataEepromBytesAreRebuilt) {
  const std::vector<std::string> l = StandardLines();
  const std::string notARecord = "; " + l[6];  // text: copied
  // At 0x14200, under the extended linear address: not the data EEPROM.
  const std::string decoy = ":10420000ee00ee00ee00ee00ee00ee00ee00ee0000";
  // The decoy's checksum 00 is wrong (its bytes call for 3E), so a rebuild of that line would show
  // even if its data were kept.
  const std::vector<std::string> lines = {l[0],       l[1], l[2], l[3], l[4], l[5],
                                          notARecord, l[6], l[7], l[8], l[9], ":020000040001F9",
                                          decoy,      l[10]};
  std::vector<std::string> expected = lines;
  // The text line pushes the record of slots 32 to 39 from index 6 to 7. Slot 32 is its first, so
  // 7F takes the place of 40.
  expected[7] = EepromLine(4, {"7F", "41", "42", "43", "44", "45", "46", "47"});

  ConsoleRig rig;
  const std::string written =
      LoadEditSave(rig, Join(lines), [](ParameterBlock& block) { block[32] = "7F"; });
  EXPECT_EQ(written, Join(expected));
}

TEST(SaveEepromBlock, RecordsTheImageLacksAreNotAdded) {
  const std::vector<std::string> l = StandardLines();
  // These records cover slots 0 to 39. The edit goes to slot 40, the first of an absent record, so
  // it has no line to land in: the save succeeds and the value does not reach the file.
  const std::vector<std::string> lines = {l[0], l[2], l[3], l[4], l[5], l[6], l[10]};
  ConsoleRig rig;
  const std::string written =
      LoadEditSave(rig, Join(lines), [](ParameterBlock& block) { block[40] = "55"; });
  EXPECT_EQ(written, Join(lines));
}

TEST(SaveEepromBlock, EveryLineIsWrittenWithCarriageReturnAndLineFeed) {
  const std::vector<std::string> l = StandardLines();
  std::string mixed;
  // One end for each of the 11 lines, the last one empty; the list must grow with StandardLines.
  // Text follows each lone CR, so it cannot merge with a later LF.
  const char* ends[] = {"\r", "\n", "\r\n", "\n", "\r", "\r\n", "\n", "\r", "\r\n", "\n", ""};
  for (std::size_t i = 0; i < l.size(); ++i) mixed += l[i] + ends[i];
  std::string withNuls = Join(l);
  withNuls.insert(0, std::string(1, '\0'));
  // These NULs sit between the count and the address of a line outside the data EEPROM, so lines
  // that are copied, not rebuilt, must lose them too.
  withNuls.insert(withNuls.find(":02400E") + 3, std::string(2, '\0'));
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {
      {"mixed line ends, none after the last line", mixed},
      {"NUL characters", withNuls},
      {"Ctrl-Z at the end, line ends after it", Join(l) + "\x1a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    EXPECT_EQ(LoadEditSave(rig, c.image), Join(l));
  }
}

TEST(SaveEepromBlock, ReplacesALongerWorkingFileWhole) {
  ConsoleRig rig;
  rig.dir.Write(WorkingFileName, std::string(100000, 'x'));
  EXPECT_EQ(LoadEditSave(rig, Join(StandardLines())), Join(StandardLines()));
}

TEST(SaveEepromBlock, FileErrorsAreFatalAndLeaveTheImageAlone) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> prepare;
    const char* message;
  } cases[] = {
      {"working file is a directory",
       [](const ScratchDir& d) { fs::create_directory(d.path / WorkingFileName); },
       "Path/File access error"},
      {"image vanished since loading", [](const ScratchDir& d) { fs::remove(d.path / Image); },
       "File not found"},
      {"image emptied since loading", [](const ScratchDir& d) { d.Write(Image, ""); },
       "Input past end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.dir.Write(Image, Join(StandardLines()));
    c.prepare(rig.dir);
    const bool hadImage = rig.dir.Exists(Image);
    const std::string image = rig.dir.Read(Image);
    // Save runs with no load before it, so a removed image gives the plain "File not found". After
    // a load, the next test expects the message that the image changed.
    EXPECT_EQ(Save(rig, StandardBlock()), exit_code::Failed);
    EXPECT_NE(RowBeginningWith(rig, std::string(c.message) + " in module "), 0);
    EXPECT_EQ(rig.dir.Exists(Image), hadImage);
    EXPECT_EQ(rig.dir.Read(Image), image);
  }
}

// Another program changes the image between loading and saving: nothing of this run is
// written, neither the working file nor the image, and the other program's image stays.
TEST(SaveEepromBlock, AnImageChangedSinceLoadingIsNotWritten) {
  namespace fs = std::filesystem;
  const std::string other = Join({ProgramLine, EndOfFileLine});
  const auto setTime = [](const ScratchDir& d) {
    const fs::path image = d.path / Image;
    // A year back is far beyond the resolution of file times. The content stays equal, so the time
    // alone must count as a change.
    fs::last_write_time(image, fs::last_write_time(image) - std::chrono::hours(24 * 365));
  };
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> change;
  } cases[] = {
      {"replaced by another file",
       [&](const ScratchDir& d) {
         d.Write("next.hex", other);
         fs::rename(d.path / "next.hex", d.path / Image);
       }},
      {"rewritten in place", [&](const ScratchDir& d) { d.Write(Image, other); }},
      {"touched only", setTime},
      {"removed", [](const ScratchDir& d) { fs::remove(d.path / Image); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.dir.Write(Image, Join(StandardLines()));
    // Replaced by what the other program left, read between the change and the save. If the run
    // stopped earlier, this text would stay and the last comparison would fail.
    std::string saved = "(not saved)";
    const int code = rig.Run([&](Console& con) {
      ParameterBlock block;
      LoadEepromBlock(con.files, Image, block);
      c.change(rig.dir);
      saved = rig.dir.Exists(Image) ? rig.dir.Read(Image) : "(gone)";
      SaveEepromBlock(con.files, Image, block);
    });
    EXPECT_EQ(code, exit_code::Failed);
    EXPECT_NE(RowBeginningWith(rig, "QUEN-DAL.HEX changed since it was loaded in module "), 0);
    EXPECT_FALSE(rig.dir.Exists(WorkingFileName));
    EXPECT_EQ(rig.dir.Exists(Image) ? rig.dir.Read(Image) : "(gone)", saved);
  }
}

// The same for a change after the working file was written, just before the copy over
// the image.
TEST(SaveEepromBlock, TheCopyRefusesAnImageChangedAfterTheWorkingFile) {
  ConsoleRig rig;
  rig.dir.Write(Image, Join(StandardLines()));
  const std::string other = Join({ProgramLine, EndOfFileLine});
  const int code = rig.Run([&](Console& con) {
    ParameterBlock block;
    LoadEepromBlock(con.files, Image, block);
    SaveEepromBlock(con.files, Image, block);
    rig.dir.Write(Image, other);
    // The image was still the loaded one when the save ran, so the refusal is expected from the
    // copy command, which must check again before it writes.
    con.files.RunCommand("copy actual.hex QUEN-DAL.HEX>NUL");
  });
  EXPECT_EQ(code, exit_code::Failed);
  EXPECT_NE(RowBeginningWith(rig, "QUEN-DAL.HEX changed since it was loaded in module "), 0);
  EXPECT_EQ(rig.dir.Read(Image), other);
}

}  // namespace
}  // namespace quendal::testing
