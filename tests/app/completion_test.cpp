// The bash completion the build wrote, sourced on its own in a plain bash, offers what the
// command line and the parameter table have.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "params/parameters.h"
#include "support/scratch_dir.h"

namespace quendal {
namespace {

// The words the completion offers for a command line whose last word is being typed.
std::set<std::string> Complete(const std::string& words,
                               const std::string& directory = QUENDAL_SOURCE_DIR) {
  const std::string script = std::string("source '") + QUENDAL_COMPLETION + "' && cd '" +
                             directory + "' && COMP_WORDS=(" + words +
                             ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _quendal_cfg && "
                             "printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string quoted;  // the script in single quotes for the shell that popen runs
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  FILE* pipe = ::popen(
      ("env -i PATH=/usr/bin:/bin bash --norc --noprofile -c '" + quoted + "' 2>&1").c_str(), "r");
  std::set<std::string> offered;
  if (!pipe) return offered;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string word = line;
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty()) offered.insert(word);
  }
  ::pclose(pipe);
  return offered;
}

TEST(Completion, VerbsAndParameterNamesAreTheTables) {
  std::set<std::string> verbs, names, assignments;
  for (const VerbInfo& v : Verbs()) verbs.insert(v.name);
  for (const Parameter& p : AllParameters()) {
    names.insert(p.name);
    assignments.insert(p.name + "=");
  }
  EXPECT_EQ(Complete("quendal-cfg ''"), verbs);
  EXPECT_EQ(Complete("quendal-cfg -C /tmp --image x.hex ''"), verbs);
  EXPECT_EQ(Complete("quendal-cfg get ''"), names);
  // set also takes the sequence presets.
  assignments.insert("sequence=");
  EXPECT_EQ(Complete("quendal-cfg --image x.hex set delay=20 ''"), assignments);
  EXPECT_EQ(Complete("quendal-cfg set res"), std::set<std::string>{"resolution="});
  // Bash splits "baud=" into "baud" and "=".
  const std::set<std::string> speeds = {"2400", "9600"};
  EXPECT_EQ(Complete("quendal-cfg set baud ="), speeds);
  EXPECT_EQ(Complete("quendal-cfg set baud = 9"), std::set<std::string>{"9600"});
  EXPECT_EQ(Complete("quendal-cfg set delay ="), std::set<std::string>{});
  EXPECT_EQ(Complete("quendal-cfg set sequence = h"), std::set<std::string>{"half"});
  EXPECT_EQ(Complete("quendal-cfg check --wiring ''"), std::set<std::string>{"A+A-B+B-"});
}

TEST(Completion, OptionsOfEachVerbAndFileNames) {
  const std::set<std::string> common = {"-C", "--image", "-h", "--help", "-V", "--version"};
  const auto with = [&](std::set<std::string> extra) {
    extra.insert(common.begin(), common.end());
    return extra;
  };
  EXPECT_EQ(Complete("quendal-cfg -"), common);
  // Each verb's options as its row in the verb table has them.
  for (const VerbInfo& v : Verbs()) {
    std::set<std::string> options;
    for (const OptionInfo& o : v.options) options.insert(o.name);
    EXPECT_EQ(Complete(std::string("quendal-cfg ") + v.name + " -"), with(options)) << v.name;
  }
  EXPECT_EQ(Complete("quendal-cfg diff a.hex -"), with({"--json"}));
  EXPECT_EQ(Complete("quendal-cfg set gear=2 -"), with({"--dry-run", "--output", "--wiring"}));
  // File and directory names from the current directory (the source tree here).
  EXPECT_EQ(Complete("quendal-cfg --image data/QUEN"), std::set<std::string>{"data/QUEN-DAL.HEX "});
  EXPECT_EQ(Complete("quendal-cfg diff data/QUEN"), std::set<std::string>{"data/QUEN-DAL.HEX "});
  EXPECT_EQ(Complete("quendal-cfg -C da"), std::set<std::string>{"data/"});
}

// File names as the shell must take them back: escaped, folders open for the next Tab,
// and taken in the -C folder when one is given.
TEST(Completion, FileNamesEscapedFoldersDescendedAndTheCFolder) {
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir.path / "sub/inner");
  for (const char* name : {"a b.hex", "it's.hex", "sub/x.hex"}) dir.Write(name, "");
  const std::string at = dir.path.string();
  using Words = std::set<std::string>;
  EXPECT_EQ(Complete("quendal-cfg --image a", at), Words{"a\\ b.hex "});
  EXPECT_EQ(Complete("quendal-cfg diff it", at), Words{"it\\'s.hex "});
  EXPECT_EQ(Complete("quendal-cfg diff 'a\\ '", at), Words{"a\\ b.hex "});
  EXPECT_EQ(Complete("quendal-cfg diff s", at), Words{"sub/"});
  EXPECT_EQ(Complete("quendal-cfg apply sub/", at), (Words{"sub/inner/", "sub/x.hex"}));
  EXPECT_EQ(Complete("quendal-cfg -C sub diff x", at), Words{"x.hex "});
  EXPECT_EQ(Complete("quendal-cfg -Csub --image ''", at), (Words{"inner/", "x.hex"}));
  EXPECT_EQ(Complete("quendal-cfg -C s", at), Words{"sub/"});
}

}  // namespace
}  // namespace quendal
