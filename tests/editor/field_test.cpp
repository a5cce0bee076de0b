/*
 * Runs EditField against scripted keys and a fake clock, and checks its return value, the text it
 * leaves, the cells it draws and the tones it plays. The table-driven half queues a case's whole
 * key script before the call, because EditField keeps polling until Enter, Tab or Escape ends it.
 * The blink half uses a keyboard that is also the observer: each poll notes what the first cell
 * shows and moves the clock on, so the blinking turns into a string that can be compared. Both
 * halves work on the same row and on the column where fields begin.
 */
#include "editor/field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "params/parameters.h"
#include "support/fakes.h"

namespace quendal {
namespace {

using testing::ConsoleRig;
using testing::FakeClock;
using testing::ToneEvent;

constexpr int Row = 5;
constexpr int Column = FieldColumn;

// Gives each frequency the same 0.5 length, so a case lists its expected sounds as bare numbers:
// {800, 800} means two equal low tones in that order and nothing else.
std::vector<ToneEvent> Tones(const std::vector<int>& hz) {
  std::vector<ToneEvent> tones;
  for (int h : hz) tones.push_back({ToneEvent::Tone, h, 0.5});
  return tones;
}

struct FieldCase {
  const char* name;
  Text initial;
  int width;
  Text allowed;
  std::vector<Text> keys;  // "" is one poll without a key
  FieldEnd end;
  Text result;
  // Must be exactly width characters long, with blanks after the text, since it is compared with a
  // cut of that width.
  Text cells;  // the field's cells on return, all black on light grey
  // A refused character gives 800 while there is room and 1600 once the field is full, allowed or
  // not. With width 2 and "1", "2" typed, both "3" and "a" give 1600.
  std::vector<int> tones;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const FieldCase& t, std::ostream* os) {
  *os << t.name;
}

class EditFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EditFieldTest, KeysTextCellsAndTones) {
  const FieldCase& t = GetParam();
  ConsoleRig rig;
  for (const Text& key : t.keys) rig.keyboard.Key(key);
  Text text = t.initial;
  EXPECT_EQ(EditField(rig.console, Row, text, t.width, t.allowed), t.end);

  EXPECT_EQ(text, t.result);
  EXPECT_TRUE(rig.keyboard.Done());
  EXPECT_EQ(rig.keyboard.pollsAfterScript, 0) << "returned only on the script's own keys";
  // Screen columns count from one and string positions from zero, hence Column - 1.
  EXPECT_EQ(rig.Row(Row).substr(Column - 1, t.width), t.cells);
  for (int i = 0; i < t.width; ++i) {
    EXPECT_EQ(rig.console.screen.At(Row, Column + i).foreground, 0) << "cell " << i;
    EXPECT_EQ(rig.console.screen.At(Row, Column + i).background, 7) << "cell " << i;
  }
  // Nothing is drawn beyond the field.
  EXPECT_EQ(rig.console.screen.At(Row, Column + t.width), (Cell{' ', 7, 0}));
  EXPECT_EQ(rig.speaker.Sounds(), Tones(t.tones));
  // The field is drawn as 0 on 7, so finding 7 on 0 here shows that the colours were put back
  // before returning.
  EXPECT_EQ(rig.console.screen.Foreground(), 7);
  EXPECT_EQ(rig.console.screen.Background(), 0);
}

using key::Backspace;
using key::Enter;
using key::Escape;
using key::F1;
using key::Tab;
const Text Left = key::LeftArrow;
const Text Right = key::RightArrow;
constexpr FieldEnd E = FieldEnd::Enter;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, EditFieldTest, ::testing::Values(
//  name                                              initial width allowed  keys                                                  end              result  cells  tones
FieldCase{"EnterOnEmptyFieldWritesNoSpaces",                ""  , 3, "0123456789", {Enter},                                                  E,             "",     "   ", {}},
FieldCase{"BackspaceAndLeftOnEmptyFieldPlayLowTone",        ""  , 3, "0123456789", {Backspace, Left, Enter},                                 E,             "",     "   ", {800, 800}},
FieldCase{"TypingAppendsBackspaceDeletesAtTheEnd",          ""  , 3, "0123456789", {"1", "2", Backspace, "3", Enter},                        E,             "13",   "13 ", {}},
FieldCase{"LeftArrowIsASecondBackspace",                    ""  , 3, "0123456789", {"1", "2", Left, Enter},                                  E,             "1",    "1  ", {}},
FieldCase{"CharacterNotAllowedPlaysLowTone",                ""  , 3, "0123456789", {" ", "a", "1", "\xfe", Enter},                           E,             "1",    "1  ", {800, 800, 800}},
FieldCase{"EmptyAllowedSetRefusesEveryPrintable",           ""  , 3, "",           {"1", "x", Enter},                                        E,             "",     "   ", {800, 800}},
FieldCase{"FullFieldHighToneControlAndExtendedKeysIgnored", ""  , 2, "0123456789", {"1", "2", "3", "a", Right, F1, "\x01", "", Backspace, "4", Enter}, E, "14", "14", {1600, 1600}},
FieldCase{"ControlAndExtendedKeysIgnoredOnOpenField",       ""  , 3, "0123456789", {"\x01", Right, F1, "\x7f", "5", Enter},                  E,             "5",    "5  ", {800}},
FieldCase{"TabReturnsTheTypedText",                         ""  , 3, "0123456789", {"1", "", Tab},                                           FieldEnd::Tab, "1",    "1  ", {}},
FieldCase{"EscapeKeepsTypedTextVisible",                    ""  , 3, "0123456789", {"1", "2", "", Escape},                                   FieldEnd::Escape, "12", "12 ", {}},
FieldCase{"CaseCounts",                                     ""  , 3, "ABC",        {"a", "A", Enter},                                        E,             "A",    "A  ", {800}},
FieldCase{"InitialTextFillingTheFieldStartsFull",           "12", 2, "0123456789", {"", "5", "", Backspace, "", Enter},                      E,             "1",    "1 ",  {1600}},
FieldCase{"WidthOneFieldIsFullAfterOneCharacter",           ""  , 1, "29",         {"", "2", "", "9", Enter},                                E,             "2",    "2",   {1600}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Records the cursor cell at every poll, polls without a key for a while, then Escape.
class GlyphWatch : public Keyboard {
 public:
  GlyphWatch(FakeClock& clock, int idlePolls) : clock_(clock), idlePolls_(idlePolls) {}
  Text PollKey() override {
    if (screen) {
      // The cell is read before the clock moves, so each letter shows what was drawn up to this
      // poll.
      const int code = screen->At(Row, Column).code;
      seen += code == SolidGlyph ? 'S' : code == ShadeGlyph ? 'h' : '_';
    }
    // The poll that returns Escape has already been recorded: 60 idle polls leave 61 letters in
    // seen.
    if (idlePolls_ == 0) return key::Escape;
    --idlePolls_;
    clock_.Advance();
    return "";
  }
  // Stays null until the test sets it: the console needs the keyboard to be built, and the screen
  // belongs to the console.
  const Screen* screen = nullptr;
  std::string seen;

 private:
  FakeClock& clock_;
  int idlePolls_;
};

// The parameter is the clock's starting tick; two of the values lie 20 and 9 ticks before the end
// of the day.
class BlinkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BlinkTest, EightTicksSolidSevenShade) {
  FakeClock clock(GetParam());
  GlyphWatch keyboard(clock, 60);
  testing::FakeSpeaker speaker;
  testing::ScratchDir dir;
  Console c(keyboard, clock, speaker, dir.fd, false);
  keyboard.screen = &c.screen;
  Text text;
  EXPECT_EQ(EditField(c, Row, text, 3, "0123456789"), FieldEnd::Escape);

  // One cycle is 8 + 7 = 15 polls, so the 60 idle polls cover exactly four cycles.
  std::string cycle = std::string(8, 'S') + std::string(7, 'h');
  // The first poll sees the empty cell; each later one the glyph drawn before it.
  EXPECT_EQ(keyboard.seen, "_" + cycle + cycle + cycle + cycle);
  // The cursor glyph is drawn on the screen only and must not get into the text.
  EXPECT_EQ(text, "");
}

// Mid-day, and fields waiting across midnight at two points of the cycle.
INSTANTIATE_TEST_SUITE_P(Clock, BlinkTest,
                         ::testing::Values(18200u, TicksPerDay - 20, TicksPerDay - 9));

}  // namespace
}  // namespace quendal
