/*
 * Plays the whole editing dialogue from scripted keys and checks what it leaves behind: the
 * screen, the sounds, the exit code and the image file. A test describes an image as a map from
 * slot number to two-digit hex text, DialogueRun writes it into a scratch folder and runs the
 * dialogue on it, and the file is then compared with an image built from the changed map. Expected
 * screens are drawn with the same Screen class the program uses, so they can be compared cell by
 * cell. The keys must follow the order of the fields: phase count, phases, resolution, delay, gear
 * ratio, speed. A run that is aborted or refused has to leave the image as it was.
 */
#include "editor/dialogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build_settings.h"
#include "editor/screens.h"
#include "support/fakes.h"
#include "support/test_image.h"

namespace quendal {
namespace {

using testing::ConsoleRig;
using testing::ImageWithSlots;
using testing::ToneEvent;
using Slots = std::map<int, Text>;

// The image of the sample controller: phase count 4 with phases 9, 5, 6, 10, resolution
// 1.8 degrees, delay 10 ms, gear ratio 1, speed code 9; one byte of no meaning in slot 0.
const Slots SampleSlots = {{0, "5A"},  {6, "12"},  {7, "01"},  {8, "09"},  {10, "0A"},
                           {20, "04"}, {21, "09"}, {22, "05"}, {23, "06"}, {24, "0A"}};

// The slots are taken by value, so SampleSlots itself stays as it is. A change replaces a slot
// that exists and adds one that does not.
Slots With(Slots slots, const Slots& changes) {
  for (const auto& [slot, text] : changes) slots[slot] = text;
  return slots;
}

// Builds the screen a run should leave, cell by cell.
struct ExpectedScreen {
  // The three heading rows are on the screens that reach the first field. The first is 18 + 50 +
  // 12 = 80 characters, a full row; the line end this leaves pending is dropped when the next Put
  // places the cursor.
  ExpectedScreen() {
    Put(1, 1, " <QUENDAL-CFG 1.0>" + Text(50, ' ') + "by Xq7MEV   ", 15, 1);
    Put(2, 1, " This program work with QUENDAL HARDWARE SYSTEM published in the Xq7MEV WebSite ", 1,
        15);
    Put(3, 1, build::UsageNotice, 1, 15);
  }
  // Later calls draw over earlier ones. The screen is returned so that a label and its echo can be
  // written in one chain.
  ExpectedScreen& Put(int row, int column, const Text& text, int foreground, int background) {
    screen.PlaceCursor(row, column);
    screen.SetColor(foreground, background);
    screen.WriteText(text);
    return *this;
  }
  ExpectedScreen& Label(int row, const Text& text) { return Put(row, 1, text, 12, 0); }
  // Entries begin in column 34 in all fields. The echo is drawn after the label because a phase
  // label with a three-digit value, as in "(200): ", reaches into column 34 with its last blank.
  ExpectedScreen& Echo(int row, const Text& text) { return Put(row, 34, text, 0, 15); }
  // The second message is on the row after the first, while the credits row is given separately.
  // The shown layouts have it three rows below the update line, as in 16 and 19.
  ExpectedScreen& Finish(int updateRow, int creditsRow) {
    Put(updateRow, 20, "Updating QUEN-DAL.HEX file... done!", 15, 0);
    Put(updateRow + 1, 17, "Now program your PIC with new parameters...", 15, 0);
    return Put(creditsRow, 1, build::CreditsLine, 15, 1);
  }
  Screen screen;
};

// Turns a row's colours into two strings with one digit per column. Foregrounds go up to 31, hence
// the 32 digits up to V. A wrong colour then gives one readable difference for the row and not one
// failure for each cell.
std::string Colours(const Screen& screen, int row) {
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string fg, bg;
  for (int column = 1; column <= ScreenColumns; ++column) {
    fg += digits[screen.At(row, column).foreground];
    bg += digits[screen.At(row, column).background];
  }
  return fg + " on " + bg;
}

void ExpectScreen(const Screen& actual, const ExpectedScreen& expected) {
  for (int row = 1; row <= ScreenRows; ++row) {
    EXPECT_EQ(actual.RowText(row), expected.screen.RowText(row)) << "row " << row;
    EXPECT_EQ(Colours(actual, row), Colours(expected.screen, row)) << "row " << row;
  }
}

// A rig with the image written and the keys scripted; Run() plays the whole dialogue.
struct DialogueRun {
  // The image is kept in memory as well as written to the folder, so a test can later ask whether
  // the file is still the same.
  explicit DialogueRun(const Slots& slots, const std::string& keys) : image(ImageWithSlots(slots)) {
    rig.dir.Write("QUEN-DAL.HEX", image);
    rig.keyboard.Keys(keys);
  }
  int Run() {
    return rig.Run([](Console& c) { RunDialogue(c); });
  }
  // The file as it is on disk now, whereas the member image holds what was there before the run.
  std::string Image() const { return rig.dir.Read("QUEN-DAL.HEX"); }
  // The silence that ends a run is not among these, as the full run shows: its list is just the
  // final tone, though the last event is a silence.
  std::vector<ToneEvent> Sounds() const { return rig.speaker.Sounds(); }

  ConsoleRig rig;
  std::string image;
};

const std::vector<ToneEvent> OneBell = {{ToneEvent::Bell}};
// The sign of a completed update, 800 Hz for one tick. An aborted run has the bell in its place.
const std::vector<ToneEvent> FinalTone = {{ToneEvent::Tone, 800, 1}};

TEST(Dialogue, FullRunTrace) {
  // Enter everywhere except "20" as the delay and "2" as the speed.
  DialogueRun run(SampleSlots, "\r\r\r\r\r\r20\r\r2\r");
  // Six times Enter pass the phase count, the four phases and the resolution; then come 20 for the
  // delay, Enter for the gear ratio and 2 for the speed.
  EXPECT_EQ(run.Run(), exit_code::Success);

  ExpectedScreen e;
  e.Label(5, "Motor Phases number........( 4):").Echo(5, " 4");
  e.Label(6, "Decimal Value Phase # 1 ...( 9): ").Echo(6, " 9");
  e.Label(7, "Decimal Value Phase # 2 ...( 5): ").Echo(7, " 5");
  e.Label(8, "Decimal Value Phase # 3 ...( 6): ").Echo(8, " 6");
  e.Label(9, "Decimal Value Phase # 4 ...(10): ").Echo(9, "10");
  e.Label(11, "Motor Resolution in degree(1.8):").Echo(11, "1.8");
  e.Put(11, 37, "  (200 steps motor type)", 7, 0);
  // A typed entry is echoed as it was typed, from the left, while a value kept with Enter is shown
  // with its fill, as in "  1" on the next row.
  e.Label(12, "Motor Delay Speed(mS/step)( 10): ").Echo(12, "20");
  e.Label(13, "Gear Reduction Ratio......(  1): ").Echo(13, "  1");
  e.Label(14, "RS232 baud-rate [2]400/[9]600..: ").Echo(14, "2400");
  e.Finish(16, 19);
  ExpectScreen(run.rig.console.screen, e);

  EXPECT_EQ(run.Sounds(), FinalTone);
  EXPECT_EQ(run.rig.speaker.events.back().kind, ToneEvent::Silence) << "tone silenced at the end";
  // Slots hold two hex digits: the delay of 20 becomes 14 and the speed code 2 becomes 02. The
  // other slots, the one of no meaning included, must come back unchanged.
  EXPECT_EQ(run.Image(), ImageWithSlots(With(SampleSlots, {{10, "14"}, {8, "02"}})));
  // The working file must not remain after a good run either.
  EXPECT_FALSE(run.rig.dir.Exists("actual.hex"));
  // No key was asked for after the last one, so the dialogue has just the fields the script
  // answers.
  EXPECT_EQ(run.rig.keyboard.pollsAfterScript, 0);
}

TEST(Dialogue, UpdateMessageIsShownBeforeTheImageIsWritten) {
  DialogueRun run(SampleSlots, "\r\r\r\r\r\r20\r\r2\r");
  std::vector<Text> shownRows;
  // Starts as true, so the test fails if the screen is never shown.
  bool workingFileThen = true;
  // Called when the dialogue puts the screen in front of the user. It records what row 16 says and
  // whether the writing has begun at that moment.
  run.rig.console.show = [&] {
    shownRows.push_back(run.rig.RowTrimmed(16));
    workingFileThen = run.rig.dir.Exists("actual.hex");
  };
  EXPECT_EQ(run.Run(), exit_code::Success);
  // There is one showing, and its row still lacks "done!", so the user sees the message while the
  // writing goes on.
  EXPECT_EQ(shownRows, std::vector<Text>{"                   Updating QUEN-DAL.HEX file..."});
  EXPECT_FALSE(workingFileThen);
}

// The phases take rows 6 onward and one empty row follows, so the resolution is on row 7 + count:
// 7 without phases and 15 with eight. The update line is five rows below that, and the credits are
// three further down.
struct LayoutCase {
  int phaseCount;
  std::vector<Text> phases;  // slot texts of phases 1 to n
  std::vector<Text> shown;   // their current texts
  int resolutionRow, updateRow, creditsRow;
};

// GoogleTest finds this function by the type of its argument and uses it to name the parameter in
// a failure; without it the bytes of the struct would be printed.
void PrintTo(const LayoutCase& t, std::ostream* os) {
  *os << "phase count " << t.phaseCount;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, EveryRowForThePhaseCount) {
  const LayoutCase& t = GetParam();
  const Text digit = std::to_string(t.phaseCount);
  // One zero in front makes a slot text of two digits, which is right for counts below 10.
  Slots slots = With(SampleSlots, {{20, "0" + digit}});
  for (int k = 0; k < t.phaseCount; ++k) slots[21 + k] = t.phases[k];
  // One Enter for the count, one for each phase and four for resolution, delay, gear ratio and
  // speed: 5 + count in all.
  DialogueRun run(slots, std::string(5 + t.phaseCount, '\r'));
  EXPECT_EQ(run.Run(), exit_code::Success);

  const Text count = " " + digit;
  ExpectedScreen e;
  e.Label(5, "Motor Phases number........(" + count + "):").Echo(5, count);
  for (int k = 0; k < t.phaseCount; ++k)
    e.Label(6 + k, "Decimal Value Phase # " + std::to_string(k + 1) + " ...(" + t.shown[k] + "): ")
        .Echo(6 + k, t.shown[k]);
  const int r = t.resolutionRow;
  e.Label(r, "Motor Resolution in degree(1.8):").Echo(r, "1.8");
  e.Put(r, 37, "  (200 steps motor type)", 7, 0);
  e.Label(r + 1, "Motor Delay Speed(mS/step)( 10): ").Echo(r + 1, " 10");
  e.Label(r + 2, "Gear Reduction Ratio......(  1): ").Echo(r + 2, "  1");
  e.Label(r + 3, "RS232 baud-rate [2]400/[9]600..: ").Echo(r + 3, "9600");
  e.Finish(t.updateRow, t.creditsRow);
  ExpectScreen(run.rig.console.screen, e);
  // With eight phases the credits are on row 23 and the cursor on 24, the last row a line end
  // reaches without scrolling. The first heading row would be lost if anything scrolled.
  EXPECT_EQ(run.rig.console.screen.Row(), t.creditsRow + 1) << "no scrolling";
  // Every shown slot is stored again with the value it had.
  EXPECT_EQ(run.Image(), run.image);
}

INSTANTIATE_TEST_SUITE_P(PhaseCounts, LayoutTest,
                         ::testing::Values(LayoutCase{0, {}, {}, 7, 12, 15},
                                           LayoutCase{
                                               8,
                                               {"01", "02", "04", "08", "10", "20", "40", "63"},
                                               {" 1", " 2", " 4", " 8", "16", "32", "64", "99"},
                                               15,
                                               20,
                                               23}));

// The table's rows lay the screens out: one more row is one more line (here after the gear
// ratio), and one more row than now would need more rows than the screen has.
TEST(DialogueTable, OneMoreRowIsOneMoreLineAndNoMoreFits) {
  // A copy of the table, so the row can be added without changing what the program itself uses.
  std::vector<ParameterDefinition> table(std::begin(ParameterTable), std::end(ParameterTable));
  // Eight phases fill rows 6 to 13, row 14 is empty, and the resolution, delay, gear ratio and
  // speed follow on 15 to 18.
  EXPECT_EQ(LastScreenRow(table), 18);  // the speed's line with 8 phases
  EXPECT_TRUE(FitsTheScreen(table));
  // clang-format off
  const ParameterDefinition acceleration{
      ParameterKind::Other, "acceleration", 11, 1, "", 0, 255, 1, "0 to 255",
      "motor acceleration", ValueForm::Whole, {},
      {"Motor Acceleration........({current}): ", 3, 3, Digits, KeepRule::EmptyEntry,
       EchoForm::Entry, Trailer::Blanks}};
  // clang-format on
  table.insert(table.end() - 1, acceleration);
  EXPECT_EQ(LastScreenRow(table), 19);
  // The answer is for the largest phase count. The run below has four phases, so the longer table
  // still has room there.
  EXPECT_FALSE(FitsTheScreen(table));

  // Eight times Enter lead past the gear ratio, 77 goes into the new field, and the last Enter
  // keeps the speed.
  DialogueRun run(With(SampleSlots, {{11, "2A"}}), "\r\r\r\r\r\r\r\r77\r\r");
  DialogueState state;
  ParameterBlock block{};
  // The block is filled by hand because AskParameters is called directly, without the steps of
  // RunDialogue that come before and after it.
  for (const auto& [slot, text] : With(SampleSlots, {{11, "2A"}})) block[slot] = text;
  // Starts as the other outcome, so a body that ended before the assignment would not pass.
  ScreenResult result = ScreenResult::Escaped;
  run.rig.Run([&](Console& c) { result = AskParameters(c, state, block, table); });
  EXPECT_EQ(result, ScreenResult::Accepted);
  EXPECT_EQ(run.rig.RowTrimmed(13), "Gear Reduction Ratio......(  1):   1");
  // The slot text 2A is 42 and appears in the label; the typed 77 is stored as 4D.
  EXPECT_EQ(run.rig.RowTrimmed(14), "Motor Acceleration........( 42): 77");
  EXPECT_EQ(run.rig.RowTrimmed(15), "RS232 baud-rate [2]400/[9]600..: 9600");
  EXPECT_EQ(block[11], "4D");
  // With four phases, row 10 is the empty row under them, and the resolution begins on the row
  // after it.
  EXPECT_EQ(state.BaseRow, 10);
}

TEST(Dialogue, EscapeAsFirstKeyAbortsWithoutWriting) {
  DialogueRun run(SampleSlots, "\x1b");
  EXPECT_EQ(run.Run(), exit_code::Aborted);

  ExpectedScreen e;
  // Nothing was typed, so the field stands as it was opened: two blank cells in 0 on 7. The echo
  // colours, 0 on 15, come with an accepted entry.
  e.Label(5, "Motor Phases number........( 4):").Put(5, 34, "  ", 0, 7);
  e.Put(7, 1, "Program aborted by user!", 7, 0);
  ExpectScreen(run.rig.console.screen, e);
  EXPECT_EQ(run.Sounds(), OneBell);
  EXPECT_EQ(run.Image(), run.image);
  EXPECT_FALSE(run.rig.dir.Exists("actual.hex"));
}

TEST(Dialogue, EscapeInTheSpeedFieldAfterNewValuesWritesNothing) {
  // New values go into the first seven fields except phase 3, which is kept; Escape comes in the
  // last one after a 9. Three phases put the speed on row 13 and the message two rows below it.
  DialogueRun run(SampleSlots, "3\r7\r99\r\r.9\r255\r5\r9\x1b");
  EXPECT_EQ(run.Run(), exit_code::Aborted);

  EXPECT_EQ(run.rig.RowTrimmed(13), "RS232 baud-rate [2]400/[9]600..: 9") << "typed text stays";
  EXPECT_EQ(run.rig.RowTrimmed(15), "Program aborted by user!");
  EXPECT_EQ(run.Sounds(), OneBell);
  // The values accepted on the way were not written one by one: the file still has its first
  // bytes.
  EXPECT_EQ(run.Image(), run.image);
  EXPECT_FALSE(run.rig.dir.Exists("actual.hex"));
}

// A read-only image in a writable folder is refused before the first field, also for
// root, whom the system would let write it: no typing is lost to a refusal at the end.
TEST(Dialogue, AReadOnlyImageIsRefusedBeforeAnyField) {
  DialogueRun run(SampleSlots, "\r\r\r\r\r\r20\r\r2\r");
  // Replaces all the permission bits, so the file can be read by its owner and nothing else.
  std::filesystem::permissions(run.rig.dir.path / "QUEN-DAL.HEX",
                               std::filesystem::perms::owner_read);
  EXPECT_EQ(run.Run(), exit_code::Failed);
  // The label of the first field must not be on any row, whatever the row of the refusal.
  for (int row = 1; row <= ScreenRows; ++row)
    EXPECT_EQ(run.rig.RowTrimmed(row).find("Motor Phases"), std::string::npos) << row;
  EXPECT_EQ(run.rig.RowTrimmed(5).rfind("Permission denied", 0), 0u) << run.rig.RowTrimmed(5);
  EXPECT_EQ(run.Image(), run.image);
  EXPECT_FALSE(run.rig.dir.Exists("actual.hex"));
}

TEST(Dialogue, MissingImageEndsBeforeAnyScreen) {
  ConsoleRig rig;
  // The folder is empty, so the run ends with the code for a failure and not the one for an abort
  // by the user.
  EXPECT_EQ(rig.Run([](Console& c) { RunDialogue(c); }), exit_code::Failed);
  EXPECT_EQ(rig.RowTrimmed(5), "File QUEN-DAL.HEX not found, program aborted!");
  for (int row = 6; row <= ScreenRows; ++row) EXPECT_EQ(rig.RowTrimmed(row), "") << row;
  // Looking for the image must not create it.
  EXPECT_FALSE(rig.dir.Exists("QUEN-DAL.HEX"));
  EXPECT_FALSE(rig.dir.Exists("actual.hex"));
}

struct RefusalCase {
  const char* name;
  Slots changes;      // to the sample image
  std::string reach;  // keys that lead to the screen
  // Empty means that Enter alone is pressed; the value refused is then the one already in the
  // image.
  std::string entry;  // the refused entry
  int row;
  Text label;  // the line drawn again, without trailing blanks
  int fieldWidth;
};

void PrintTo(const RefusalCase& t, std::ostream* os) {
  *os << t.name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// After the refusal, Escape in the field drawn again shows the line as it was redrawn.
TEST_P(RefusalTest, OneBellAndTheLineDrawnAgain) {
  const RefusalCase& t = GetParam();
  // Enter sends the refused entry, and Escape leaves the field that is opened again. Without the
  // refusal, Escape would fall in the next field and the message would be on another row.
  DialogueRun run(With(SampleSlots, t.changes), t.reach + t.entry + "\r\x1b");
  EXPECT_EQ(run.Run(), exit_code::Aborted);

  EXPECT_EQ(run.Sounds(), (std::vector<ToneEvent>{{ToneEvent::Bell}, {ToneEvent::Bell}}))
      << "refusal bell, then the abort bell";
  EXPECT_EQ(run.rig.RowTrimmed(t.row), t.label);
  // The field has to come back empty in its input colours, with no rest of the refused text in it.
  for (int i = 0; i < t.fieldWidth; ++i)
    EXPECT_EQ(run.rig.console.screen.At(t.row, 34 + i), (Cell{' ', 0, 7})) << "empty field";
  EXPECT_EQ(run.rig.RowTrimmed(t.row + 2), "Program aborted by user!") << "still on that screen";
  EXPECT_EQ(run.Image(), run.image);
}

// Enter for the phase count and the four phases of the sample. It leads to the resolution as long
// as the image has four phases.
const std::string ToResolution(5, '\r');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Entries, RefusalTest, ::testing::Values(
//  name                                 changes       reach                   entry  row label                                 fieldWidth
RefusalCase{"PhaseCount9",               {},          "",                      "9",   5,  "Motor Phases number........( 4):",  2},
RefusalCase{"PhaseCount12",              {},          "",                      "12",  5,  "Motor Phases number........( 4):",  2},
RefusalCase{"CurrentPhaseCountAbove8",   {{20, "0C"}}, "",                     "",    5,  "Motor Phases number........(12):",  2},
// A current value wider than its fill is shown as it is.
RefusalCase{"CurrentPhaseCount255",      {{20, "FF"}}, "",                     "",    5,  "Motor Phases number........(255):", 2},
RefusalCase{"Resolution26",              {},          ToResolution,            "26",  11, "Motor Resolution in degree(1.8):",  3},
RefusalCase{"Resolution999",             {},          ToResolution,            "999", 11, "Motor Resolution in degree(1.8):",  3},
RefusalCase{"Resolution0",               {},          ToResolution,            "0",   11, "Motor Resolution in degree(1.8):",  3},
RefusalCase{"ResolutionPoint",           {},          ToResolution,            ".",   11, "Motor Resolution in degree(1.8):",  3},
// Entries that would be stored as 0 tenths.
RefusalCase{"Resolution001",             {},          ToResolution,            ".01", 11, "Motor Resolution in degree(1.8):",  3},
RefusalCase{"Resolution004",             {},          ToResolution,            ".04", 11, "Motor Resolution in degree(1.8):",  3},
RefusalCase{"CurrentResolution0",        {{6, "00"}}, ToResolution,            "",    11, "Motor Resolution in degree(  0):",  3},
RefusalCase{"Delay256",                  {},          ToResolution + "\r",     "256", 12, "Motor Delay Speed(mS/step)( 10):",  3},
RefusalCase{"Gear0",                     {},          ToResolution + "\r\r",   "0",   13, "Gear Reduction Ratio......(  1):",  3},
RefusalCase{"Gear256",                   {},          ToResolution + "\r\r",   "256", 13, "Gear Reduction Ratio......(  1):",  3},
RefusalCase{"CurrentGear0",              {{7, "00"}}, ToResolution + "\r\r",   "",    13, "Gear Reduction Ratio......(  0):",  3}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Keys from a pipe cannot type a refused entry again: the run ends at once, no bell, the
// line on the screen and handed to the listener, nothing written.
TEST(Dialogue, RefusedScriptedEntryEndsTheRunAtOnce) {
  struct Case {
    Slots changes;
    std::string keys;
    Text line;
  };
  // clang-format off
  const Case cases[] = {
      {{}, "9\r", "Motor Phases number: 9 refused (accepted: 0 to 8); nothing written"},
      {{}, ToResolution + "26\r",
       "Motor Resolution in degree: 26 refused (accepted: 0.1 to 25.5); nothing written"},
      {{}, ToResolution + "\r256\r",
       "Motor Delay Speed(mS/step): 256 refused (accepted: 0 to 255); nothing written"},
      {{{7, "00"}}, ToResolution + "\r\r\r",  // the current value itself refused
       "Gear Reduction Ratio: 0 refused (accepted: 1 to 255); nothing written"},
  };
  // clang-format on
  for (const Case& t : cases) {
    SCOPED_TRACE(t.line);
    // The extra Enters would carry a run that asked again on to its end, so the test would see a
    // success and not wait for keys.
    DialogueRun run(With(SampleSlots, t.changes), t.keys + "\r\r\r\r\r\r");
    // Marks the keys as coming from a pipe; with typed keys the same entries ring the bell and
    // open the field again.
    run.rig.keyboard.fromScript = true;
    std::vector<Text> told;
    // The listener collects the lines it is handed, and one line is expected.
    run.rig.console.tell = [&](const Text& line) { told.push_back(line); };
    EXPECT_EQ(run.Run(), exit_code::Failed);
    EXPECT_EQ(told, std::vector<Text>{t.line});
    EXPECT_TRUE(run.Sounds().empty());
    bool shown = false;
    // The row differs from case to case with the field that refuses, so all rows are searched for
    // the line.
    for (int row = 1; row <= ScreenRows; ++row) shown = shown || run.rig.RowTrimmed(row) == t.line;
    EXPECT_TRUE(shown);
    EXPECT_EQ(run.Image(), run.image);
    EXPECT_FALSE(run.rig.dir.Exists("actual.hex"));
  }
}

TEST(Dialogue, RefusedEntryLeavesTheSlotAndTheNextEntryIsStored) {
  // Seven times Enter lead to the gear ratio. There 0 is refused, 7 is accepted in the field drawn
  // again, and the last Enter keeps the speed.
  DialogueRun run(SampleSlots, std::string(7, '\r') + "0\r7\r\r");
  EXPECT_EQ(run.Run(), exit_code::Success);
  EXPECT_EQ(run.rig.RowTrimmed(13), "Gear Reduction Ratio......(  1): 7");
  EXPECT_EQ(run.Sounds(), (std::vector<ToneEvent>{{ToneEvent::Bell}, {ToneEvent::Tone, 800, 1}}));
  // The refused 0 was not stored, and the speed, which comes after it, was still asked and kept.
  EXPECT_EQ(run.Image(), ImageWithSlots(With(SampleSlots, {{7, "07"}})));
}

struct ResolutionCase {
  std::string entry;
  // Tenths of a degree in hex. Ties go to the even number: .25 is 2.5 tenths and gives 02, .75 is
  // 7.5 and gives 08. Other entries are no exact ties in single precision: .35 is held slightly
  // below and gives 03, .85 slightly above and gives 09.
  Text stored;
  // 360 divided by the entry as typed and not by the stored tenths: .25 gives 1440, although 2
  // tenths would give 1800.
  Text steps;
};

void PrintTo(const ResolutionCase& t, std::ostream* os) {
  *os << t.entry;
}

class ResolutionTest : public ::testing::TestWithParam<ResolutionCase> {};

// The entry is held in single precision, then multiplied by 10 and rounded ties to even.
TEST_P(ResolutionTest, StoredTenthsAndStepCount) {
  const ResolutionCase& t = GetParam();
  // One Enter ends the entry, and three more keep the delay, the gear ratio and the speed.
  DialogueRun run(SampleSlots, ToResolution + t.entry + "\r\r\r\r");
  EXPECT_EQ(run.Run(), exit_code::Success);
  EXPECT_EQ(run.rig.RowTrimmed(11),
            "Motor Resolution in degree(1.8): " + t.entry + "  (" + t.steps + " steps motor type)");
  EXPECT_EQ(run.Image(), ImageWithSlots(With(SampleSlots, {{6, t.stored}})));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ResolutionTest,
    ::testing::Values(ResolutionCase{".05", "01", "7200"}, ResolutionCase{".25", "02", "1440"},
                      ResolutionCase{".35", "03", "1028.571"}, ResolutionCase{".75", "08", "480"},
                      ResolutionCase{".85", "09", "423.5294"},
                      ResolutionCase{".95", "09", "378.9474"}, ResolutionCase{"1.8", "12", "200"},
                      ResolutionCase{"25.", "FA", "14.4"}, ResolutionCase{"15", "96", "24"}));

// The label shows the stored tenths with one decimal, also for the bytes whose double
// text would need sixteen digits.
TEST(Dialogue, ResolutionLabelHasOneDecimal) {
  // 52 is 82 tenths, 5D is 93 and 12 is 18, so the labels read 8.2, 9.3 and 1.8.
  for (const auto& [stored, label] : {std::pair{"52", "8.2"}, {"5D", "9.3"}, {"12", "1.8"}}) {
    DialogueRun run(With(SampleSlots, {{6, stored}}), ToResolution + "\x1b");
    EXPECT_EQ(run.Run(), exit_code::Aborted);
    EXPECT_EQ(run.rig.RowTrimmed(11), std::string("Motor Resolution in degree(") + label + "):");
  }
}

class PhaseCountZeroTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PhaseCountZeroTest, EntryOfValueZeroKeepsTheCount) {
  // An entry of value zero counts as an empty one, so the four phases are asked again as before. A
  // count of 0 already in the image is still accepted, as the layout test shows.
  DialogueRun run(SampleSlots, GetParam() + std::string(9, '\r'));
  EXPECT_EQ(run.Run(), exit_code::Success);
  EXPECT_EQ(run.rig.RowTrimmed(5), "Motor Phases number........( 4):  4");
  EXPECT_EQ(run.rig.RowTrimmed(9), "Decimal Value Phase # 4 ...(10): 10");
  // The first 36 columns end with the echo; the number of steps behind it is not of interest here.
  EXPECT_EQ(run.rig.RowTrimmed(11).substr(0, 36), "Motor Resolution in degree(1.8): 1.8");
  EXPECT_EQ(run.Image(), run.image);
}

INSTANTIATE_TEST_SUITE_P(Entries, PhaseCountZeroTest, ::testing::Values("0\r", "00\r", "\r"));

struct TypedCase {
  const char* name;
  Slots changes;  // to the sample image
  std::string keys;
  // Slots not named here must stay as they were. With a count of 2, the slots of phases 3 and 4
  // are not asked and keep their values. A speed code of 05 is shown as 9600 and stays 05 when
  // Enter keeps it.
  Slots stored;                            // what the image holds afterwards
  // Rows are counted for the phase count the case sets. In the last case C8 is 200 and fills the
  // three places of its label, and 65 is 101 tenths, so 360 / 10.1 gives 35.64356 steps.
  std::vector<std::pair<int, Text>> rows;  // rows without trailing blanks
};

void PrintTo(const TypedCase& t, std::ostream* os) {
  *os << t.name;
}

class TypedTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedTest, StoredAndEchoed) {
  const TypedCase& t = GetParam();
  const Slots before = With(SampleSlots, t.changes);
  DialogueRun run(before, t.keys);
  EXPECT_EQ(run.Run(), exit_code::Success);
  for (const auto& [row, text] : t.rows) EXPECT_EQ(run.rig.RowTrimmed(row), text) << row;
  // Built from the image before the run, so letter case counts too: a slot that was not asked
  // keeps its lower-case digits.
  EXPECT_EQ(run.Image(), ImageWithSlots(With(before, t.stored)));
}

INSTANTIATE_TEST_SUITE_P(
    Values, TypedTest,
    ::testing::Values(
        TypedCase{"NewValuesEverywhere",
                  {},
                  "2\r7\r99\r.9\r255\r255\r9\r",
                  {{20, "02"}, {21, "07"}, {22, "63"}, {6, "09"}, {10, "FF"}, {7, "FF"}},
                  {{5, "Motor Phases number........( 4): 2"},
                   {6, "Decimal Value Phase # 1 ...( 9): 7"},
                   {7, "Decimal Value Phase # 2 ...( 5): 99"},
                   {8, ""},
                   {9, "Motor Resolution in degree(1.8): .9  (400 steps motor type)"},
                   {10, "Motor Delay Speed(mS/step)( 10): 255"},
                   {11, "Gear Reduction Ratio......(  1): 255"},
                   {12, "RS232 baud-rate [2]400/[9]600..: 9600"},
                   {14, "                   Updating QUEN-DAL.HEX file... done!"}}},
        TypedCase{"ZeroDelayLowerCaseSlotsAndSpeedKept",
                  {{10, "0a"}, {8, "05"}, {30, "ab"}},
                  "1\r\r\r0\r\r\r",
                  {{20, "01"}, {10, "00"}},
                  {{6, "Decimal Value Phase # 1 ...( 9):  9"},
                   {8, "Motor Resolution in degree(1.8): 1.8  (200 steps motor type)"},
                   {9, "Motor Delay Speed(mS/step)( 10): 0"},
                   {11, "RS232 baud-rate [2]400/[9]600..: 9600"}}},
        // Slot values the dialogue never stores, wider than their fill, shown as they are.
        TypedCase{"CurrentTextsWiderThanTheirFill",
                  {{21, "C8"}, {6, "65"}},
                  std::string(9, '\r'),
                  {},
                  {{6, "Decimal Value Phase # 1 ...(200):200"},
                   {11, "Motor Resolution in degree(10.1):10.1  (35.64356 steps motor type)"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal
