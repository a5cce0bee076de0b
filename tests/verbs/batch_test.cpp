// batch: destinations checked as the renames will find them, files replaced or left as
// they are, leftovers of killed runs, and tables as spreadsheets save them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "files/staging.h"
#include "params/parameters.h"
#include "verbs/board_table.h"
#include "verbs/verb_rig.h"
#include "verbs/verbs.h"

namespace quendal {
namespace {

using testing::SampleImage;
using testing::VerbRig;
using testing::VerbRun;
using testing::WithSlot;

const Text Image = "QUEN-DAL.HEX";

// Each test gets a fresh rig with the template image and an empty folder "out". Run writes the
// table and calls BatchVerb on it, then Out, Mode and the rig's reads show what the call left on
// disk. Expected files are built from the same SampleImage by patching slots with WithSlot.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Write(Image, SampleImage());
    ::mkdirat(rig.fd, "out", 0777);
  }
  // Static because Run uses it as a default argument, where no object is at hand.
  static BatchOptions Options(std::string dir, bool dryRun = false,
                              std::vector<std::string> ignored = {}) {
    return BatchOptions{std::move(dir), dryRun, std::move(ignored), {}};
  }
  // Replaces boards.csv on each call, so one test can run several tables in turn while the files
  // in "out" stay from run to run.
  VerbRun Run(const std::string& table, const BatchOptions& options = Options("out")) {
    rig.Write("boards.csv", table);
    return rig.Run([&](const VerbIo& io) { return BatchVerb(io, Image, "boards.csv", options); });
  }
  std::vector<std::string> Out() const { return testing::EntryNames(rig.path / "out"); }
  unsigned Mode(const std::string& name) const {
    struct stat st {};
    ::stat((rig.path / name).c_str(), &st);
    // Drops the file type bits, so the result compares directly with an octal mode such as 0640.
    return st.st_mode & 07777;
  }

  VerbRig rig;
};

TEST_F(Batch, EveryRefusedDestinationIsListedAndNothingIsWritten) {
  // Differs from the template and from what delay 20 would give (hex 63 is 99), so a write to
  // file.hex would show in its bytes.
  const std::string kept = WithSlot(SampleImage(), 10, "63");
  rig.Write("out/file.hex", kept);
  ASSERT_EQ(::symlinkat("file.hex", rig.fd, "out/link.hex"), 0);
  ASSERT_EQ(::symlinkat("nowhere.hex", rig.fd, "out/dangling.hex"), 0);
  ASSERT_EQ(::mkdirat(rig.fd, "out/dir.hex", 0777), 0);
  ASSERT_EQ(::mkfifoat(rig.fd, "out/fifo.hex", 0666), 0);
  rig.Write("out/readonly.hex", kept);
  ::chmod((rig.path / "out/readonly.hex").c_str(), 0444);
  // A second name for the same file: no comparison of paths can tell that the rows "file" and
  // "twin" collide. The later row is the one refused.
  ASSERT_EQ(::linkat(rig.fd, "out/file.hex", rig.fd, "out/twin.hex", 0), 0);
  ASSERT_EQ(::linkat(rig.fd, Image.c_str(), rig.fd, "out/template.hex", 0), 0);
  // Listed after the awkward entries are in place, so the comparison below also catches a staging
  // folder left behind.
  const std::vector<std::string> before = Out();
  const std::string table =
      "board,delay\n"
      "fine,20\n"
      "link,20\n"
      "dangling,20\n"
      "dir,20\n"
      "fifo,20\n"
      "readonly,20\n"
      "file,20\n"
      "twin,20\n"
      "template,20\n" +
      std::string(300, 'x') + ",20\n";
  // Line number and wording are searched for separately, so the text between them is not fixed
  // here.
  const struct {
    int line;
    const char* says;
  } refusals[] = {
      {3, "out/link.hex: a symbolic link: board files are never written through one"},
      {4, "out/dangling.hex: a symbolic link"},
      {5, "out/dir.hex: a directory"},
      {6, "out/fifo.hex: a FIFO"},
      {7, "out/readonly.hex: Permission denied"},
      {9, "out/twin.hex is the file that line 8 writes"},
      {10, "out/template.hex is the image itself"},
      {11, "File name too long"},
  };
  // A dry run has to refuse just what the real run refuses.
  for (bool dryRun : {false, true}) {
    const VerbRun r = Run(table, Options("out", dryRun));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    for (const auto& refusal : refusals)
      EXPECT_NE(r.err.find("boards.csv:" + std::to_string(refusal.line) + ": "), std::string::npos)
          << refusal.line << "\n"
          << r.err;
    for (const auto& refusal : refusals)
      EXPECT_NE(r.err.find(refusal.says), std::string::npos) << refusal.says << "\n" << r.err;
    EXPECT_EQ(r.err.find("boards.csv:2:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("boards.csv:8:"), std::string::npos) << r.err;
    EXPECT_EQ(Out(), before) << "nothing written, nothing left";
    EXPECT_EQ(rig.Read("out/file.hex"), kept);
    EXPECT_EQ(rig.Read(Image), SampleImage());
  }
}

TEST_F(Batch, ReplacesKeepingTheModeAndLeavesAFileThatWouldComeOutTheSame) {
  rig.Write("out/old.hex", SampleImage());
  ::chmod((rig.path / "out/old.hex").c_str(), 0640);
  // Gear 3 is what the table asks for as well, so the result would be byte for byte the file
  // already there.
  rig.Write("out/same.hex", WithSlot(SampleImage(), 7, "03"));
  // Equal content alone could not tell a file left alone from one rewritten with the same bytes.
  const auto same = rig.Identity("out/same.hex");
  ASSERT_TRUE(same);
  // The empty gear cell of "new" keeps the template's value; it is not an error.
  const VerbRun r = Run("board,gear\nold,2\nsame,3\nnew,\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "out/old.hex: gear: 1 -> 2\n"
            "out/same.hex unchanged: not rewritten\n"
            "out/new.hex: as the template\n");
  EXPECT_EQ(rig.Read("out/old.hex"), WithSlot(SampleImage(), 7, "02"));
  EXPECT_EQ(Mode("out/old.hex"), 0640u);
  EXPECT_EQ(rig.Read("out/new.hex"), SampleImage());
  EXPECT_EQ(rig.Identity("out/same.hex"), same) << "neither replaced nor rewritten";
  EXPECT_EQ(Out(), (std::vector<std::string>{"new.hex", "old.hex", "same.hex"}));
}

TEST_F(Batch, EveryBoardGetsItsOwnRecords) {
  // Many boards from one template: each file is what set would write for its values.
  std::string table = "board,delay,gear,phases,phase4\n";
  // Every third board leaves gear blank and every fifth sets phases and phase4. Board 5 gives
  // "b5,5,6,4,5": delay 5, gear 5 % 7 + 1 = 6, four phases, phase4 5.
  for (int i = 1; i <= 40; ++i)
    table += "b" + std::to_string(i) + "," + std::to_string(i) + "," +
             (i % 3 ? std::to_string(i % 7 + 1) : "") + "," + (i % 5 ? "" : "4") + "," +
             (i % 5 ? "" : std::to_string(i)) + "\n";
  const VerbRun r = Run(table);
  ASSERT_EQ(r.code, 0) << r.err;
  for (int i = 1; i <= 40; ++i) {
    // Starts from the template for each board, so a value carried over from the row before would
    // show as a difference.
    std::string expected = WithSlot(SampleImage(), 10, ByteText(i));
    if (i % 3) expected = WithSlot(expected, 7, ByteText(i % 7 + 1));
    if (i % 5 == 0) expected = WithSlot(WithSlot(expected, 20, "04"), 24, ByteText(i));
    EXPECT_EQ(rig.Read("out/b" + std::to_string(i) + ".hex"), expected) << i;
  }
}

TEST_F(Batch, LeftoversOfKilledRunsGoButNotThoseOfALiveRun) {
  const FileDescriptor out(::openat(rig.fd, "out", O_RDONLY | O_DIRECTORY));
  // Stays in scope through the run below, which makes its folder that of a live run. It is
  // declared after the descriptor it works on and so is destroyed before it.
  const StagingFolder live(out.Get());
  rig.Write("out/" + live.Name() + "/a.hex", "live");
  // Given a file as well, so clearing it away means emptying the folder first.
  ASSERT_EQ(::mkdirat(rig.fd, "out/.quendal-staging.Killed", 0700), 0);
  rig.Write("out/.quendal-staging.Killed/a.hex", "left");
  ASSERT_EQ(::mkdirat(rig.fd, "out/.quendal-staging.mine", 0700), 0);  // not the pattern
  const VerbRun r = Run("board\na\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> expected{".quendal-staging.mine", live.Name(), "a.hex"};
  // The live folder's name is known only at run time, so its place in the listing has to be found
  // by sorting.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Out(), expected);
  EXPECT_EQ(rig.Read("out/" + live.Name() + "/a.hex"), "live");
  EXPECT_EQ(rig.Read("out/a.hex"), SampleImage());
}

TEST_F(Batch, MakesItsFolderAndOnlyThat) {
  const VerbRun missing = Run("board\na\n", Options("new/deeper"));
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err.rfind("quendal-cfg: new/deeper: ", 0), 0u) << missing.err;
  const VerbRun dry = Run("board\na\n", Options("new", true));
  EXPECT_EQ(dry.code, 0) << dry.err;
  // Covers both runs above: the refused one did not make the parent "new" on its way to
  // "new/deeper", and the dry run made nothing.
  EXPECT_FALSE(rig.Exists("new"));
  const VerbRun made = Run("board\na\n", Options("new"));
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(testing::EntryNames(rig.path / "new"), std::vector<std::string>{"a.hex"});
}

TEST_F(Batch, TablesAsSpreadsheetsSaveThem) {
  const struct {
    const char* name;
    std::string table;
  } tables[] = {
      {"BOM, CR LF, header case and spaces, padded cells, blank rows",
       "\xEF\xBB\xBF"
       " Board , DELAY,Resolution \r\n"
       "a, 20 , 2.5\r\n"
       ",,\r\n"
       "\r\n"
       "\"b\" ,\t30,\r\n"},
      {"';' with decimal commas", "board;delay;resolution\na;20;2,5\n;;\nb;30;\n"},
  };
  // Both tables describe the same two boards and must give the same report. The files are removed
  // after each round, or the second would find them unchanged and report that instead.
  for (const auto& t : tables) {
    const VerbRun r = Run(t.table);
    ASSERT_EQ(r.code, 0) << t.name << "\n" << r.err;
    EXPECT_EQ(r.out,
              "out/a.hex: delay: 10 -> 20, resolution: 1.8 -> 2.5\n"
              "out/b.hex: delay: 10 -> 30\n")
        << t.name;
    // Slots hold hexadecimal text: resolution 2.5 is stored in tenths, 25 or hex 19, and delay 20
    // is hex 14.
    EXPECT_EQ(rig.Read("out/a.hex"), WithSlot(WithSlot(SampleImage(), 6, "19"), 10, "14"));
    EXPECT_EQ(Out(), (std::vector<std::string>{"a.hex", "b.hex"}));
    ::unlinkat(rig.fd, "out/a.hex", 0);
    ::unlinkat(rig.fd, "out/b.hex", 0);
  }
}

TEST_F(Batch, UnknownColumnsAreRefusedUnlessIgnored) {
  const std::string table = "board,Serial, note ,delay\na,123,left side,20\n";
  const VerbRun refused = Run(table);
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("column Serial: unknown parameter (--ignore-column 'Serial' ignores "
                             "it)"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("column note: unknown parameter"), std::string::npos) << refused.err;
  EXPECT_EQ(Out(), std::vector<std::string>{});

  // The names to ignore match without regard to case, and the cells below them, such as "left
  // side", are not judged.
  const VerbRun ignored = Run(table, Options("out", false, {"serial", "NOTE"}));
  ASSERT_EQ(ignored.code, 0) << ignored.err;
  EXPECT_EQ(ignored.out, "out/a.hex: delay: 10 -> 20\n");
  // Headers that differ only in case are the same column; the message quotes the second as it was
  // typed.
  EXPECT_EQ(Run("board,delay,Delay\na,1,2\n").err,
            "quendal-cfg: boards.csv:1: column Delay given twice\n");
}

TEST_F(Batch, BoardNamesAreAsciiLettersDigitsAndThreeSigns) {
  const VerbRun r =
      Run("board\n\xC3\xA9t\xC3\xA9\na-b_c.1\nCon\nnul.left\ncom7\nLPT0\nconsole\ncom10\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("boards.csv:2: column board: '\xC3\xA9t\xC3\xA9' is not a board name "
                       "(ASCII letters, digits, . _ -"),
            std::string::npos)
      << r.err;
  // Names that Windows keeps for devices, in any case and with anything after a dot.
  for (const char* line : {"4: column board: 'Con", "5: column board: 'nul.left",
                           "6: column board: 'com7", "7: column board: 'LPT0"})
    EXPECT_NE(r.err.find(std::string("boards.csv:") + line + "' is a device name on Windows"),
              std::string::npos)
        << r.err;
  for (const char* line : {"boards.csv:3", "boards.csv:8", "boards.csv:9"})
    EXPECT_EQ(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(Out(), std::vector<std::string>{});
}

TEST(BoardTable, SeparatorAndTrimming) {
  // A first line with ';' and no comma selects ';', even if a later cell holds a comma; with both,
  // or neither, the separator is ','. A comma inside quotes does not split a field. Rows whose
  // cells are all blank, quoted or not, give no record. The byte order mark is a literal of its
  // own because the "a" after it would be read as another hex digit of the escape.
  const struct {
    const char* text;
    char separator;
    std::vector<std::vector<std::string>> fields;
  } cases[] = {
      {"a;b\n1;2,5\n", ';', {{"a", "b"}, {"1", "2,5"}}},
      {"a,b;c\n1,2;3\n", ',', {{"a", "b;c"}, {"1", "2;3"}}},
      {"\xEF\xBB\xBF"
       "a\n",
       ',',
       {{"a"}}},
      {" \"x, y\" , z \n", ',', {{"x, y", "z"}}},
      {"a,b\n , \n\t,\t\n\"\",\n", ',', {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    const CsvTable table = ParseCsv(c.text);
    ASSERT_FALSE(table.refusal) << c.text;
    EXPECT_EQ(table.separator, c.separator) << c.text;
    std::vector<std::vector<std::string>> fields;
    for (const CsvRecord& r : table.records) fields.push_back(r.fields);
    EXPECT_EQ(fields, c.fields) << c.text;
  }
}

}  // namespace
}  // namespace quendal
