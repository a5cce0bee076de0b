/*
 * Feeds literal texts to the profile and CSV parsers and compares what comes back: assignments
 * with their stored bytes, refusals with their line numbers, and CSV records with the line each
 * starts on. The check of a whole list is tested apart from the parsing, on lists built one value
 * at a time. A repeated name or a phase beyond the count is fine by itself and is refused only
 * there.
 */
#include "verbs/profile.h"

#include <gtest/gtest.h>

#include "verbs/board_table.h"

namespace quendal {
namespace {

struct ProfileCase {
  const char* text;
  std::vector<std::string> assigned;  // name=byte of each assignment
  std::vector<std::string> refused;   // line: start of the message
};

TEST(Profile, LinesCommentsAndRefusals) {
  const ProfileCase cases[] = {
      {"", {}, {}},
      {"# only a comment\n\n   \n", {}, {}},
      {"delay = 20\ngear=3\r\n  baud =2400  \n", {"delay=20", "gear=3", "baud=2"}, {}},
      {"resolution = .9 # no trailing comments\n", {}, {"1:resolution=.9 # no"}},
      {"delay 20\n", {}, {"1:not a line"}},
      {"= 20\n", {}, {"1:not a line"}},
      {"\n\nspeed = 9600\n", {}, {"3:unknown parameter 'speed'"}},
      {"delay = 20\ndelay = 300\ngear = 0\n", {"delay=20"}, {"2:delay=300", "3:gear=0"}},
      {"phases = 4\nphase4 = 255", {"phases=4", "phase4=255"}, {}},
      // What editors save: a byte order mark, CR LF and CR-only line ends.
      {"\xEF\xBB\xBF" "delay = 20\r\ngear = 3\r\n", {"delay=20", "gear=3"}, {}},
      {"delay = 20\rgear = 0\rbaud = 2400\r", {"delay=20", "baud=2"}, {"2:gear=0"}},
      {"delay = 20\r\n\r\ngear = 0\n", {"delay=20"}, {"3:gear=0"}},
      {"\xEF\xBB\xBF# exported\nspeed = 1\n", {}, {"2:unknown parameter 'speed'"}},
  };
  for (const ProfileCase& t : cases) {
    const Profile p = ParseProfile(t.text);
    std::vector<std::string> assigned, refused;
    for (const Assignment& a : p.assignments)
      assigned.push_back(a.parameter.name + "=" + std::to_string(a.byte));
    for (const Refusal& r : p.refusals) refused.push_back(std::to_string(r.line) + ":" + r.message);
    EXPECT_EQ(assigned, t.assigned) << t.text;
    // Has to end the test on a mismatch, as the loop below indexes both lists by the same i.
    ASSERT_EQ(refused.size(), t.refused.size()) << t.text;
    for (std::size_t i = 0; i < refused.size(); ++i)
      EXPECT_EQ(refused[i].rfind(t.refused[i], 0), 0u) << refused[i];
  }
}

TEST(Profile, RefusedValueNamesTheAcceptedRange) {
  // Resolution is stored in tenths, 1 to 255, so .04 falls below the smallest value. The message
  // repeats it as typed.
  const ParsedAssignment a = ParseAssignment("resolution", ".04");
  EXPECT_FALSE(a.assignment);
  EXPECT_EQ(a.reason,
            "resolution=.04 refused (out of range): accepted 0.1 to 25.5 degrees per step");
  EXPECT_EQ(ParseAssignment("baud", "4800").reason,
            "baud=4800 refused (not a speed): accepted 2400 or 9600");
}

struct CheckCase {
  std::vector<std::pair<const char*, const char*>> assignments;
  int imagePhases;
  const char* refusal;  // start of it; nullptr: accepted
};

TEST(Profile, RepeatedNamesAndPhasesBeyondTheCount) {
  // The count to judge by is the one in the list, wherever it stands, and otherwise the image's:
  // phase5 before phases=5 passes, phase3 with phases=2 fails on an image of 4.
  const CheckCase cases[] = {
      {{{"phase4", "1"}}, 4, nullptr},
      {{{"phase5", "1"}}, 4, "phase5=1 refused: the image has 4 phases"},
      {{{"phase5", "1"}, {"phases", "5"}}, 4, nullptr},
      {{{"phases", "2"}, {"phase3", "1"}}, 4, "phase3=1 refused: the image has 2 phases"},
      {{{"phase1", "1"}}, 0, "phase1=1 refused: the image has 0 phases"},
      {{{"phase1", "1"}}, 9, nullptr},
      {{{"gear", "2"}, {"gear", "2"}}, 4, "gear given twice"},
  };
  for (const CheckCase& t : cases) {
    std::vector<Assignment> list;
    // Dereferenced without a test, so each pair in the table must parse by itself.
    for (auto [name, value] : t.assignments)
      list.push_back(*ParseAssignment(name, value).assignment);
    const auto refusal = CheckAssignments(list, t.imagePhases);
    if (!t.refusal) {
      EXPECT_FALSE(refusal) << refusal->message;
    } else {
      ASSERT_TRUE(refusal) << t.refusal;
      EXPECT_EQ(refusal->message.rfind(t.refusal, 0), 0u) << refusal->message;
    }
  }
}

struct CsvCase {
  const char* text;
  std::vector<std::vector<std::string>> fields;
  std::vector<int> lines;
  int refusedLine;  // 0: accepted
};

TEST(Csv, QuotingLineEndsAndRefusals) {
  const CsvCase cases[] = {
      {"board,gear\na,2\n", {{"board", "gear"}, {"a", "2"}}, {1, 2}, 0},
      {"board,gear\r\na,2", {{"board", "gear"}, {"a", "2"}}, {1, 2}, 0},
      {"a,,\n", {{"a", "", ""}}, {1}, 0},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, {1}, 0},
      {"\"two\nlines\",b\nc,d\n", {{"two\nlines", "b"}, {"c", "d"}}, {1, 3}, 0},
      {"a\n\nb\n", {{"a"}, {"b"}}, {1, 3}, 0},
      {"a\n\"open\nstill\n", {}, {}, 2},
      {"\"x\"y\n", {}, {}, 1},
      {"a\nb\"c\n", {}, {}, 2},
  };
  for (const CsvCase& t : cases) {
    const CsvTable table = ParseCsv(t.text);
    if (t.refusedLine) {
      ASSERT_TRUE(table.refusal) << t.text;
      EXPECT_EQ(table.refusal->line, t.refusedLine) << t.text;
      continue;
    }
    // The message is read only when the assertion fails, which is when there is a refusal.
    ASSERT_FALSE(table.refusal) << t.text << table.refusal->message;
    std::vector<std::vector<std::string>> fields;
    std::vector<int> lines;
    for (const CsvRecord& r : table.records) {
      fields.push_back(r.fields);
      lines.push_back(r.line);
    }
    EXPECT_EQ(fields, t.fields) << t.text;
    EXPECT_EQ(lines, t.lines) << t.text;
  }
}

}  // namespace
}  // namespace quendal
