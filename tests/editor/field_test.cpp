#include "editor/field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace quendal {
namespace {

using testing::ConsoleRig;
using testing::FakeClock;
using testing::ToneEvent;

constexpr int Row = 5;
constexpr int Column = 34;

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
  int forceUpper;
  std::vector<Text> keys;  // "" is one poll without a key
  Text result;
  Text cells;  // the field's cells on return, all black on light grey
  std::vector<int> tones;
};

void PrintTo(const FieldCase& t, std::ostream* os) {
  *os << t.name;
}

class EditFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EditFieldTest, KeysTextCellsAndTones) {
  const FieldCase& t = GetParam();
  ConsoleRig rig;
  for (const Text& key : t.keys) rig.keyboard.Key(key);
  Text text = t.initial;
  EditField(rig.console, Column, Row, text, t.width, "_", t.allowed, t.forceUpper);

  EXPECT_EQ(text, t.result);
  EXPECT_TRUE(rig.keyboard.Done());
  EXPECT_EQ(rig.keyboard.pollsAfterScript, 0) << "returned only on the script's own keys";
  EXPECT_EQ(rig.Row(Row).substr(Column - 1, t.width), t.cells);
  for (int i = 0; i < t.width; ++i) {
    EXPECT_EQ(rig.console.screen.At(Row, Column + i).foreground, 0) << "cell " << i;
    EXPECT_EQ(rig.console.screen.At(Row, Column + i).background, 7) << "cell " << i;
  }
  // Nothing is drawn beyond the field.
  EXPECT_EQ(rig.console.screen.At(Row, Column + t.width), (Cell{' ', 7, 0}));
  EXPECT_EQ(rig.speaker.Sounds(), Tones(t.tones));
  EXPECT_EQ(rig.console.screen.Foreground(), 7);
  EXPECT_EQ(rig.console.screen.Background(), 0);
}

const Text Left = Text("\0K", 2);
const Text Right = Text("\0M", 2);
const Text F1 = Text("\0;", 2);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, EditFieldTest, ::testing::Values(
//  name                                              initial width allowed  upper keys                                                        result  cells   tones
FieldCase{"EnterOnEmptyFieldWritesNoSpaces",                ""  , 3, "0123456789", 0, {"\r"},                                                  "",     "___", {}},
FieldCase{"BackspaceAndLeftOnEmptyFieldPlayLowTone",        ""  , 3, "0123456789", 0, {"\b", Left, "\r"},                                      "",     "___", {800, 800}},
FieldCase{"TypingAppendsBackspaceDeletesAtTheEnd",          ""  , 3, "0123456789", 0, {"1", "2", "\b", "3", "\r"},                             "13",   "13 ", {}},
FieldCase{"LeftArrowIsASecondBackspace",                    ""  , 3, "0123456789", 0, {"1", "2", Left, "\r"},                                  "1",    "1  ", {}},
FieldCase{"CharacterNotAllowedPlaysLowTone",                ""  , 3, "0123456789", 0, {" ", "a", "1", "\xfe", "\r"},                           "1",    "1  ", {800, 800, 800}},
FieldCase{"EmptyAllowedSetRefusesEveryPrintable",           ""  , 3, "",           0, {"1", "x", "\r"},                                        "",     "___", {800, 800}},
FieldCase{"FullFieldHighToneControlAndExtendedKeysIgnored", ""  , 2, "0123456789", 0, {"1", "2", "3", "a", Right, F1, "\x01", "", "\b", "4", "\r"}, "14", "14", {1600, 1600}},
FieldCase{"ControlAndExtendedKeysIgnoredOnOpenField",       ""  , 3, "0123456789", 0, {"\x01", Right, F1, "\x7f", "5", "\r"},                  "5",    "5  ", {800}},
FieldCase{"TabReturnsWithoutWritingSpaces",                 ""  , 3, "0123456789", 0, {"1", "", "\t"},                                         "1",    "1__", {}},
FieldCase{"EscapeKeepsTypedTextVisible",                    ""  , 3, "0123456789", 0, {"1", "2", "", "\x1b"},                                  "\x1b", "12_", {}},
FieldCase{"ForceUpperTurnsKeysToCapitals",                  ""  , 3, "ABC",        1, {"a", "d", "\r"},                                        "A",    "A  ", {800}},
FieldCase{"WithoutForceUpperCaseCounts",                    ""  , 3, "ABC",        0, {"a", "\r"},                                             "",     "___", {800}},
FieldCase{"InitialTextFillingTheFieldStartsFull",           "12", 2, "0123456789", 0, {"", "5", "", "\b", "", "\r"},                           "1",    "1 ",  {1600}},
FieldCase{"WidthOneFieldIsFullAfterOneCharacter",           ""  , 1, "29",         0, {"", "2", "", "9", "\r"},                                "2",    "2",   {1600}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Records the cursor cell at every poll, polls without a key for a while, then Escape.
class GlyphWatch : public Keyboard {
 public:
  GlyphWatch(FakeClock& clock, int idlePolls) : clock_(clock), idlePolls_(idlePolls) {}
  Text PollKey() override {
    if (screen) {
      const int code = screen->At(Row, Column).code;
      seen += code == SolidGlyph ? 'S' : code == ShadeGlyph ? 'h' : '_';
    }
    if (idlePolls_ == 0) return "\x1b";
    --idlePolls_;
    clock_.Advance();
    return "";
  }
  const Screen* screen = nullptr;
  std::string seen;

 private:
  FakeClock& clock_;
  int idlePolls_;
};

class BlinkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BlinkTest, EightTicksSolidSevenShade) {
  FakeClock clock(GetParam());
  GlyphWatch keyboard(clock, 60);
  testing::FakeSpeaker speaker;
  testing::ScratchDir dir;
  Console c(keyboard, clock, speaker, dir.fd, false);
  keyboard.screen = &c.screen;
  Text text;
  EditField(c, Column, Row, text, 3, "_", "0123456789", 0);

  std::string cycle = std::string(8, 'S') + std::string(7, 'h');
  // The first poll sees the pad character; each later one the glyph drawn before it.
  EXPECT_EQ(keyboard.seen, "_" + cycle + cycle + cycle + cycle);
  EXPECT_EQ(text, "\x1b");
}

// Mid-day, and fields waiting across midnight at two points of the cycle.
INSTANTIATE_TEST_SUITE_P(Clock, BlinkTest,
                         ::testing::Values(18200u, TicksPerDay - 20, TicksPerDay - 9));

}  // namespace
}  // namespace quendal
