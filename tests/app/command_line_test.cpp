/*
 * Runs argument lists through ParseCommandLine and checks the result it hands back, without
 * starting a verb. A result takes one of two forms here: an invocation to run, or none, with an
 * exit code and the text for standard output or standard error. Accepted lines are compared field
 * by field, help and version must give code 0, and refused lines must give code 2 with their text
 * on the error side alone. The help tests walk the verb and parameter tables themselves, so a new
 * row there is tested without an edit here.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "build_settings.h"
#include "params/parameters.h"

namespace quendal {
namespace {

// The cases list only what follows the program's name. The list is taken by value so that argv[0]
// can be put in front without changing the caller's copy, which is still needed for the failure
// messages.
ParsedCommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quendal-cfg");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// Labels a failing case: {"get", "gear"} becomes "get gear", and no arguments give an empty text.
std::string Joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* a : args) text += std::string(text.empty() ? "" : " ") + a;
  return text;
}

// Command lines that run something, and what they ask for.
TEST(CommandLine, OptionsStandBeforeOrAfterTheVerb) {
  struct Case {
    std::vector<const char*> args;
    std::string verb;  // empty: the dialogue
    // Without -C this is nullopt, which is distinct from any directory name.
    std::optional<std::string> directory;
    std::string image;
    std::vector<std::string> arguments;
  };
  // The first row has no arguments at all and is still a valid invocation: no verb, and the
  // default image name. Other rows put the same options before and after the verb, join a value
  // with '=' as in "--image=b.hex", and pass a lone "-" through as an argument instead of an
  // option.
  const std::vector<Case> cases = {
      {{}, "", std::nullopt, "QUEN-DAL.HEX", {}},
      {{"-C", "d", "--image", "a.hex"}, "", "d", "a.hex", {}},
      {{"show"}, "show", std::nullopt, "QUEN-DAL.HEX", {}},
      {{"-C", "d", "get", "gear"}, "get", "d", "QUEN-DAL.HEX", {"gear"}},
      {{"get", "gear", "-C", "d", "--image", "b.hex"}, "get", "d", "b.hex", {"gear"}},
      {{"--image=b.hex", "set", "gear=2", "delay=3"},
       "set",
       std::nullopt,
       "b.hex",
       {"gear=2", "delay=3"}},
      {{"apply", "-"}, "apply", std::nullopt, "QUEN-DAL.HEX", {"-"}},
      {{"diff", "a.hex", "b.hex"}, "diff", std::nullopt, "QUEN-DAL.HEX", {"a.hex", "b.hex"}},
      {{"export", "--image", "c.hex"}, "export", std::nullopt, "c.hex", {}},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    // An ASSERT, because the next line dereferences the optional. A refused case therefore ends
    // the whole test, with the parser's error text in the message.
    ASSERT_TRUE(parsed.invocation) << Joined(c.args) << ": " << parsed.err;
    const Invocation& inv = *parsed.invocation;
    // The verb is a null pointer for the dialogue, so it is mapped to the empty name before the
    // comparison.
    EXPECT_EQ(inv.verb ? inv.verb->name : "", c.verb) << Joined(c.args);
    EXPECT_EQ(inv.directory, c.directory) << Joined(c.args);
    EXPECT_EQ(inv.image, c.image) << Joined(c.args);
    EXPECT_EQ(inv.arguments, c.arguments) << Joined(c.args);
  }
}

TEST(CommandLine, VerbOptionsAreRead) {
  // The options stand on both sides of the argument: --dry-run must not take "gear=2" as its
  // value, and --output must accept "-" as one.
  auto parsed = Parse({"set", "--dry-run", "gear=2", "--output", "-"});
  ASSERT_TRUE(parsed.invocation) << parsed.err;
  EXPECT_TRUE(parsed.invocation->dryRun);
  EXPECT_EQ(parsed.invocation->output, "-");
  EXPECT_EQ(parsed.invocation->arguments, std::vector<std::string>{"gear=2"});

  parsed = Parse({"batch", "boards.csv", "--output-dir", "out", "--dry-run"});
  ASSERT_TRUE(parsed.invocation) << parsed.err;
  EXPECT_EQ(parsed.invocation->outputDir, "out");
  EXPECT_TRUE(parsed.invocation->dryRun);

  parsed = Parse({"diff", "--json", "a", "b"});
  ASSERT_TRUE(parsed.invocation) << parsed.err;
  EXPECT_TRUE(parsed.invocation->json);
}

// Help is a success without an invocation: code 0, its text meant for standard output and nothing
// for standard error.
TEST(CommandLine, HelpListsEveryVerbAndParameter) {
  for (const char* flag : {"--help", "-h"}) {
    const ParsedCommandLine parsed = Parse({flag});
    EXPECT_FALSE(parsed.invocation);
    EXPECT_EQ(parsed.code, 0);
    EXPECT_TRUE(parsed.err.empty());
    EXPECT_NE(parsed.out.find("QUEN-DAL.HEX"), std::string::npos);
    EXPECT_NE(parsed.out.find("Esc"), std::string::npos);
    EXPECT_NE(parsed.out.find("Exit status: 0"), std::string::npos);
    // The two leading spaces tie the match to an indented entry, so a verb's usage merely quoted
    // after a single space does not count.
    for (const VerbInfo& v : Verbs())
      EXPECT_NE(parsed.out.find(std::string("  ") + v.usage), std::string::npos) << v.name;
    for (const ParameterDefinition& definition : ParameterDefinitions())
      EXPECT_NE(parsed.out.find(std::string("  ") + definition.name), std::string::npos)
          << definition.name;
  }
}

TEST(CommandLine, HelpAfterAVerbExplainsThatVerb) {
  for (const VerbInfo& v : Verbs()) {
    for (const char* flag : {"--help", "-h"}) {
      const ParsedCommandLine parsed = Parse({v.name, flag});
      EXPECT_FALSE(parsed.invocation) << v.name;
      EXPECT_EQ(parsed.code, 0) << v.name;
      // A search backwards from position 0 can match only at the start, so this asks whether the
      // text begins with the usage line.
      EXPECT_EQ(parsed.out.rfind(std::string("Usage: quendal-cfg [OPTIONS] ") + v.usage, 0), 0u)
          << parsed.out;
      // The verb's help, not the main one with its dialogue keys.
      EXPECT_EQ(parsed.out.find("Esc"), std::string::npos) << v.name;
      // Every option of the verb's row in its usage and on a line of its own.
      for (const OptionInfo& o : v.options) {
        EXPECT_NE(std::string(v.usage).find(o.name), std::string::npos) << v.name << o.name;
        // The newline and the space after the name make this a whole option at the start of a
        // line: "--output-dir" cannot stand in for "--output".
        EXPECT_NE(parsed.out.find(std::string("\n  ") + o.name + " "), std::string::npos)
            << v.name << o.name;
      }
    }
  }
}

TEST(CommandLine, VersionPrintsTheVersion) {
  for (const char* flag : {"--version", "-V"}) {
    const ParsedCommandLine parsed = Parse({flag});
    EXPECT_EQ(parsed.code, 0);
    // Compared whole, including the final newline. The number comes from the build settings, so a
    // new version needs no change here.
    EXPECT_EQ(parsed.out, std::string("quendal-cfg ") + build::Version + "\n");
  }
}

// Wrong command lines: one line naming the fault, the pointer to --help, exit 2.
TEST(CommandLine, WrongCommandLinesAreRefusedOnStandardError) {
  struct Case {
    std::vector<const char*> args;
    // A part of the error text, not all of it; the common beginning and ending are checked in the
    // loop.
    const char* says;
  };
  // Named variables, since the last case keeps only their c_str() pointers and both strings must
  // outlive the table. Of the 100 letters the refusal shows 40, followed by "...".
  const std::string longWord(100, 'x');
  const std::string longRefusal = "unrecognized command '" + std::string(40, 'x') + "...'";
  // An option known to one verb counts as unrecognized after another, as --dry-run does after get.
  // In the escaped rows the expected text holds a literal backslash: the newline in "a\nb", byte
  // 10, must come back as the four characters \x0a.
  const std::vector<Case> cases = {
      {{"other.hex"}, "unrecognized command 'other.hex'"},
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"show", "--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"get", "--dry-run", "gear"}, "unrecognized option '--dry-run'"},
      {{"show", "extra"}, "show: unexpected argument 'extra'"},
      {{"get"}, "get: missing NAME"},
      {{"set"}, "set: missing NAME=VALUE"},
      {{"apply"}, "apply: missing PROFILE"},
      {{"diff"}, "diff: missing IMAGE2"},
      {{"diff", "a", "b", "c"}, "diff: unexpected argument 'c'"},
      {{"batch", "b.csv"}, "batch: missing --output-dir DIR"},
      // Empty values, however given, and empty names.
      {{"--image", ""}, "option '--image' given an empty value"},
      {{"--image=", "show"}, "option '--image' given an empty value"},
      {{"set", "--output=", "delay=20", "gear=2"}, "option '--output' given an empty value"},
      {{"set", "gear=1", "--output", ""}, "option '--output' given an empty value"},
      {{"batch", "b.csv", "--output-dir", ""}, "option '--output-dir' given an empty value"},
      {{"-C", "", "show"}, "option '-C' given an empty value"},
      {{"apply", ""}, "apply: an empty argument"},
      // The parser's own texts in GNU words.
      {{"-C"}, "option '-C' requires an argument"},
      {{"set", "gear=1", "--output"}, "option '--output' requires an argument"},
      {{"--image", "a", "show", "--image", "b"}, "option '--image' given twice"},
      {{"set", "gear=1", "--output", "a", "--output=b"}, "option '--output' given twice"},
      {{"--image", "-", "set", "gear=1"}, "--image -: standard input is read as the image only by"},
      {{"--image", "-"}, "--image -: standard input"},
      // What is echoed stays one line, its control bytes escaped, a long word cut.
      {{"\x1b]0;title\x07"}, "unrecognized command '\\x1b]0;title\\x07'"},
      {{"show", "a\nb"}, "show: unexpected argument 'a\\x0ab'"},
      {{longWord.c_str()}, longRefusal.c_str()},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    // EXPECT throughout this loop, as nothing here dereferences the invocation; one failing case
    // leaves the others to run.
    EXPECT_FALSE(parsed.invocation) << Joined(c.args);
    EXPECT_EQ(parsed.code, 2) << Joined(c.args);
    EXPECT_TRUE(parsed.out.empty()) << Joined(c.args);
    EXPECT_EQ(parsed.err.rfind("quendal-cfg: ", 0), 0u) << parsed.err;
    EXPECT_NE(parsed.err.find(c.says), std::string::npos) << Joined(c.args) << ": " << parsed.err;
    EXPECT_TRUE(parsed.err.ends_with("\nTry 'quendal-cfg --help' for more information.\n"))
        << parsed.err;
    // One newline ends the error line and one ends the pointer to --help. A raw newline echoed
    // from an argument would make three.
    EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 2) << parsed.err;
  }
}

}  // namespace
}  // namespace quendal
