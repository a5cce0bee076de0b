/*
 * Checks how parameter values move between typed text, the byte stored in an image slot and the
 * text shown again. A table of names and texts goes through FindParameter and ParseValue, one test
 * per row, and later tests take bytes the other way through ValueText and back. The parameter
 * table itself is tested by spoiling copies of it, one change at a time, and expecting
 * ParameterTableIsConsistent to refuse each. The tests share no changing state, so their order
 * does not matter.
 */
#include "params/parameters.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "params/table_check.h"

namespace quendal {
namespace {

struct ValueCase {
  const char* name;
  const char* text;
  std::optional<int> byte;  // nothing: refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValueCase; without it a failing case would be listed as raw bytes.
void PrintTo(const ValueCase& t, std::ostream* os) {
  *os << t.name << "=" << t.text;
}

class ValueTest : public ::testing::TestWithParam<ValueCase> {};

// Each row checks both halves of the result: the reason must be empty exactly when a byte is
// given, so a refusal without an explanation fails too.
TEST_P(ValueTest, AcceptedOrRefused) {
  const ValueCase& t = GetParam();
  const auto parameter = FindParameter(t.name);
  ASSERT_TRUE(parameter);
  const ParsedValue parsed = ParseValue(*parameter, t.text);
  EXPECT_EQ(parsed.byte, t.byte);
  EXPECT_EQ(parsed.reason.empty(), t.byte.has_value()) << parsed.reason;
}

constexpr std::nullopt_t Refused = std::nullopt;

// Resolution is rounded to tenths before the range 1 to 255 applies: 25.54 becomes 255 and passes,
// 25.56 becomes 256 and is refused, and .04 becomes 0 and is refused. Halves follow no single
// rule: .25, .35 and .95 go down to 2, 3 and 9, while .05, .75 and .85 go up to 1, 8 and 9.
// Neither half-up nor half-to-even rounding passes these rows.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTest,
    ::testing::Values(
        // Whole numbers: digits only, within the range.
        ValueCase{"phases", "0", Refused}, ValueCase{"phases", "00", Refused},
        ValueCase{"phases", "1", 1}, ValueCase{"phases", "8", 8}, ValueCase{"phases", "08", 8},
        ValueCase{"phases", "9", Refused}, ValueCase{"phases", "+4", Refused},
        ValueCase{"phases", "-0", Refused}, ValueCase{"phases", "", Refused},
        ValueCase{"phases", " 4", Refused}, ValueCase{"phases", "4.0", Refused},
        ValueCase{"phase1", "255", 255}, ValueCase{"phase8", "0", 0},
        ValueCase{"phase3", "256", Refused}, ValueCase{"phase3", "1e2", Refused},
        ValueCase{"delay", "0", 0}, ValueCase{"delay", "255", 255},
        ValueCase{"delay", "256", Refused},
        ValueCase{"delay", "99999999999999999999999999", Refused}, ValueCase{"gear", "0", Refused},
        ValueCase{"gear", "1", 1}, ValueCase{"gear", "255", 255}, ValueCase{"gear", "256", Refused},
        // The speed by its value; the code itself is not taken.
        ValueCase{"baud", "2400", 2}, ValueCase{"baud", "9600", 9}, ValueCase{"baud", "9", Refused},
        ValueCase{"baud", "4800", Refused}, ValueCase{"baud", "09600", Refused},
        // Resolution: the tenths the dialogue's field stores for the same text.
        ValueCase{"resolution", "1.8", 18}, ValueCase{"resolution", ".9", 9},
        ValueCase{"resolution", "25.", 250}, ValueCase{"resolution", "25.5", 255},
        ValueCase{"resolution", "15", 150}, ValueCase{"resolution", ".05", 1},
        ValueCase{"resolution", ".25", 2}, ValueCase{"resolution", ".35", 3},
        ValueCase{"resolution", ".75", 8}, ValueCase{"resolution", ".85", 9},
        ValueCase{"resolution", ".95", 9}, ValueCase{"resolution", "25.54", 255},
        ValueCase{"resolution", "25.56", Refused}, ValueCase{"resolution", "26", Refused},
        ValueCase{"resolution", "0", Refused}, ValueCase{"resolution", ".04", Refused},
        ValueCase{"resolution", ".01", Refused}, ValueCase{"resolution", ".", Refused},
        ValueCase{"resolution", "1.2.3", Refused}, ValueCase{"resolution", "-1", Refused},
        ValueCase{"resolution", "1,8", Refused}));

TEST(Parameters, NamesSlotsAndOrder) {
  std::vector<std::string> names;
  // A set, so two parameters sharing a slot would leave it with fewer than the 13 numbers expected
  // below.
  std::set<int> slots;
  for (const Parameter& p : AllParameters()) {
    names.push_back(p.name);
    slots.insert(p.slot);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"phases", "phase1", "phase2", "phase3", "phase4",
                                             "phase5", "phase6", "phase7", "phase8", "resolution",
                                             "delay", "gear", "baud"}));
  EXPECT_EQ(slots, (std::set<int>{6, 7, 8, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(FindParameter("phase8")->slot, 28);
  EXPECT_EQ(FindParameter("resolution")->slot, 6);
  EXPECT_FALSE(FindParameter("phase9"));
  EXPECT_FALSE(FindParameter("phase0"));
  EXPECT_FALSE(FindParameter("Delay"));
}

TEST(Parameters, ValueTextsAndWhatSurvivesARoundTrip) {
  const Parameter resolution = *FindParameter("resolution"), baud = *FindParameter("baud"),
                  gear = *FindParameter("gear"), phases = *FindParameter("phases");
  EXPECT_EQ(ValueText(ParameterKind::StepAngle, 18), "1.8");
  EXPECT_EQ(ValueText(ParameterKind::StepAngle, 9), ".9");
  EXPECT_EQ(ValueText(ParameterKind::StepAngle, 250), "25");
  EXPECT_EQ(ValueText(ParameterKind::BaudCode, 2), "2400");
  EXPECT_EQ(ValueText(ParameterKind::BaudCode, 5), "9600");
  EXPECT_EQ(ValueText(ParameterKind::StepDelay, 10), "10");
  // Every resolution byte prints as one decimal at most, four characters at most, and
  // reads back as the same byte (82 is "8.2", not 8.199999999999999).
  EXPECT_EQ(ValueText(ParameterKind::StepAngle, 82), "8.2");
  for (int tenths = 1; tenths <= 255; ++tenths) {
    const Text text = ValueText(ParameterKind::StepAngle, tenths);
    EXPECT_LE(text.size(), 4u) << tenths << ": " << text;
    EXPECT_EQ(ParseValue(resolution, text).byte, tenths) << tenths << ": " << text;
    EXPECT_EQ(CurrentValueText(Definition(ParameterKind::StepAngle), tenths), text) << tenths;
    EXPECT_TRUE(TakenBack(resolution, tenths)) << tenths;
  }
  // Bytes that do and do not survive the round trip. Baud code 5 is shown as 9600, which reads
  // back as 9, so it is lost; resolution 0, gear 0 and phases 9 lie outside the ranges that
  // ParseValue accepts.
  EXPECT_FALSE(TakenBack(resolution, 0));
  EXPECT_TRUE(TakenBack(baud, 9));
  EXPECT_FALSE(TakenBack(baud, 5));
  EXPECT_FALSE(TakenBack(gear, 0));
  EXPECT_FALSE(TakenBack(phases, 9));
  // Slot texts may be lower case or empty when read, and empty counts as 0, but ByteText writes
  // two upper-case digits.
  EXPECT_EQ(SlotValue("0a"), 10);
  EXPECT_EQ(SlotValue(""), 0);
  EXPECT_EQ(ByteText(10), "0A");
  EXPECT_EQ(ByteText(255), "FF");
}

// The table must first pass unchanged, so that a refusal below comes from the change made. The
// result does not tell which rule refused, so a new case should break a single rule.
TEST(ParameterTable, ConsistencyCatchesRowsThatWouldBreakTheImageOrTheScreen) {
  using Table = std::vector<ParameterDefinition>;
  const Table table(std::begin(ParameterTable), std::end(ParameterTable));
  EXPECT_TRUE(ParameterTableIsConsistent(table));
  // The name must be in the table, since the row found is dereferenced directly.
  const auto row = [](Table& t, const char* name) -> ParameterDefinition& {
    return *std::find_if(t.begin(), t.end(),
                         [name](auto& d) { return d.name == std::string(name); });
  };
  // Slot 24 already belongs to a phase, eight phases starting at 60 cannot fit in slots 0 to 63,
  // 256 needs three hex digits, and the 3 in 239 is the code of no speed.
  const struct {
    const char* name;
    std::function<void(Table&)> change;
  } cases[] = {
      {"a slot of two rows", [&](Table& t) { row(t, "gear").slot = 24; }},
      {"a slot beyond the block", [&](Table& t) { row(t, "phase").slot = 60; }},
      {"a name twice", [&](Table& t) { row(t, "gear").name = "delay"; }},
      {"a range beyond a byte", [&](Table& t) { row(t, "delay").highest = 256; }},
      {"more lines than slots", [&](Table& t) { row(t, "phases").highest = 9; }},
      {"counted by no parameter", [&](Table& t) { row(t, "phase").countedBy = "count"; }},
      {"counted by one below", [&](Table& t) { std::swap(t[0], t[1]); }},
      {"several slots, no count", [&](Table& t) { row(t, "phase").countedBy = {}; }},
      {"a label into the field",
       [&](Table& t) { row(t, "gear").screen.label = "Gear Reduction Ratio.......({current}): "; }},
      {"a current text into the field", [&](Table& t) { row(t, "delay").screen.fillWidth = 4; }},
      {"a field beyond the row", [&](Table& t) { row(t, "delay").screen.fieldWidth = 48; }},
      {"a field that takes no key", [&](Table& t) { row(t, "gear").screen.allowedChars = ""; }},
      {"a speed field taking a code of none",
       [&](Table& t) { row(t, "baud").screen.allowedChars = "239"; }},
  };
  for (const auto& c : cases) {
    Table changed = table;
    c.change(changed);
    EXPECT_FALSE(ParameterTableIsConsistent(changed)) << c.name;
  }
}

// SpeedOfCode falls back to 9600, so its answer does not prove a code valid: 5 gives 9600, yet
// 9600 gives 9. IsSpeedCode tells the two apart.
TEST(ParameterTable, SpeedsAndTheirCodes) {
  EXPECT_STREQ(SpeedOfCode(2), "2400");
  EXPECT_STREQ(SpeedOfCode(9), "9600");
  EXPECT_STREQ(SpeedOfCode(5), "9600");  // as the dialogue shows any other code
  EXPECT_EQ(CodeOfSpeed("2400"), 2);
  EXPECT_EQ(CodeOfSpeed("9600"), 9);
  EXPECT_EQ(CodeOfSpeed("4800"), std::nullopt);
  EXPECT_TRUE(IsSpeedCode(9));
  EXPECT_FALSE(IsSpeedCode(5));
}

}  // namespace
}  // namespace quendal
