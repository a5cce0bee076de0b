#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace quendal {
namespace {

struct Outcome {
  std::optional<int> code;
  std::string out, err;
};

Outcome Handle(std::vector<const char*> args) {
  args.insert(args.begin(), "quendal-cfg");
  std::ostringstream out, err;
  auto code = HandleCommandLine(static_cast<int>(args.size()), args.data(), out, err);
  return {code, out.str(), err.str()};
}

TEST(CommandLine, NoArgumentRunsTheDialogue) {
  EXPECT_FALSE(Handle({}).code.has_value());
}

TEST(CommandLine, HelpNamesTheFileKeysAndExitCodes) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome o = Handle({flag});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("QUEN-DAL.HEX"), std::string::npos);
    EXPECT_NE(o.out.find("Esc"), std::string::npos);
    EXPECT_NE(o.out.find("Exit status: 0"), std::string::npos);
    EXPECT_TRUE(o.err.empty());
  }
}

TEST(CommandLine, VersionPrintsTheVersion) {
  const Outcome o = Handle({"--version"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "quendal-cfg 1.0.0\n");
}

TEST(CommandLine, AnyOtherArgumentIsRefusedOnStandardError) {
  for (auto args : std::vector<std::vector<const char*>>{
           {"other.hex"}, {"--frobnicate"}, {"--help", "x"}, {"-"}}) {
    const Outcome o = Handle(args);
    EXPECT_EQ(o.code, 2) << args[0];
    EXPECT_TRUE(o.out.empty());
    EXPECT_NE(o.err.find("unexpected argument"), std::string::npos);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line";
  }
}

}  // namespace
}  // namespace quendal
