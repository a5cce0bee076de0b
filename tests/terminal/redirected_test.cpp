// Redirected use: keys from a pipe, the plain-text screen, the run's messages on the error
// output; and the setup read from the environment.
#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "terminal_harness.h"

namespace quendal::testing {
namespace {

// ESCDELAY as ncurses reads it: a whole number in C notation, nothing else.
TEST(TerminalSetup, EscapeDelayFromText) {
  // The prefix picks the base: 0x14 is 16 + 4 = 20, and the leading zero of 010 makes it octal, 8.
  // A sign, trailing letters, a blank or a number that is too large gives no value at all, not a
  // clamped or partly read one.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"100", 100},
      {"0", 0},
      {"0x14", 20},
      {"010", 8},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"12ms", std::nullopt},
      {" ", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& [text, delay] : cases) EXPECT_EQ(EscapeDelayFromText(text), delay) << text;
  EXPECT_EQ(EscapeDelayFromText(nullptr), std::nullopt);
}

// ---- Redirected use ------------------------------------------------------------------

struct RedirectedRun {
  int code = -1;
  std::string output;
  std::string errors;
};

// Runs body with the keys as standard input (a pipe) and output into a file.
RedirectedRun RunRedirected(const std::string& keys, const std::function<void(Console&)>& body) {
  ScratchDir dir;
  int input[2], errors[2];
  if (pipe(input) != 0 || pipe(errors) != 0) throw std::runtime_error("pipe");
  // All keys go into the pipe before anything reads them, so they must fit its buffer or this
  // write would block. Closing the write end then lets the run meet the end of its input.
  WriteBytes(input[1], keys);
  ::close(input[1]);
  const int output = ::openat(dir.fd, "screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  TerminalSetup setup;
  setup.inputFd = input[0];
  setup.outputFd = output;
  setup.errorFd = errors[1];
  setup.directoryFd = dir.fd;
  setup.term = "xterm";
  setup.utf8 = true;
  RedirectedRun run;
  run.code = RunInTerminal(setup, body);
  ::close(input[0]);
  ::close(output);
  ::close(errors[1]);
  // The pipe's write end has to be closed by now, or a read to the end would wait forever.
  run.errors = ReadAll(errors[0]);
  ::close(errors[0]);
  run.output = dir.Read("screen.txt");
  return run;
}

TEST(TerminalRedirected, KeysFromInputEscapeAtItsEndAndThePlainScreen) {
  std::vector<Text> keys;
  // Five keys in nine bytes: 1, the left arrow, a lone CR, CR LF taken as one Enter, and the two
  // UTF-8 bytes of é, which become code 0x82.
  const RedirectedRun run = RunRedirected("1\x1b[D\r\r\n\xc3\xa9", [&](Console& c) {
    SetColor(c, 15, 1);
    // 6 + 74 characters fill the 80 columns exactly, yet the line end moves down one row only: the
    // expected output has no empty row after the title.
    WriteLine(c, " Title" + std::string(74, ' '));
    SetColor(c, 0, 7);
    WriteText(c, "\xfe\xb0 ");
    // Two reads more than there are keys: each one past the end of input yields Escape again.
    for (int i = 0; i < 7; ++i) keys.push_back(AwaitKey(c));
    EndProgram(c, exit_code::Aborted);
  });
  // The explicit length keeps the leading NUL, which would otherwise end the string.
  EXPECT_EQ(keys, (std::vector<Text>{"1", Text("\0K", 2), "\r", "\r", "\x82", "\x1b", "\x1b"}));
  EXPECT_EQ(run.code, exit_code::Aborted);
  EXPECT_EQ(run.output, " Title\n\xe2\x96\xa0\xe2\x96\x91\n");
  EXPECT_EQ(run.errors, "quendal-cfg: the keys ended before the last field; nothing written\n");
}

TEST(TerminalRedirected, FatalErrorIsReportedOnThePlainScreenWithoutWaiting) {
  const RedirectedRun run = RunRedirected("", [](Console& c) {
    WriteText(c, "Updating");
    // The exception leaves the body, and RunInTerminal turns it into the Failed code and a message
    // on a row of its own below the text.
    throw FatalError("Disk full");
  });
  EXPECT_EQ(run.code, exit_code::Failed);
  EXPECT_EQ(run.output, "Updating\nDisk full in module QUENDCFG at address 0001:0100\n");
}

// An exception that is not the program's own ends the run as an internal error: only that
// line, none of the run's messages, and exit code 2.
TEST(TerminalRedirected, UnexpectedExceptionIsAnInternalError) {
  const RedirectedRun run = RunRedirected("", [](Console& c) {
    c.tell("a message of the run");
    throw std::runtime_error("out of order");
  });
  EXPECT_EQ(run.code, exit_code::Failed);
  EXPECT_EQ(run.errors, "quendal-cfg: internal error: out of order\n");
}

// The write fails with EPIPE; a SIGPIPE left at its default action would end the whole test
// process.
TEST(TerminalRedirected, ClosedOutputPipeIsReportedNotFatal) {
  int output[2], errors[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(pipe(errors), 0);
  ::close(output[0]);  // nobody reads the screen
  const int input = ::open("/dev/null", O_RDONLY);
  TerminalSetup setup;
  setup.inputFd = input;
  setup.outputFd = output[1];
  setup.errorFd = errors[1];
  setup.term = "xterm";
  const int code = RunInTerminal(setup, [](Console& c) {
    WriteText(c, "text");
    EXPECT_EQ(PollKey(c), "\x1b");  // empty input: Escape at once
    EndProgram(c, exit_code::Aborted);
  });
  ::close(errors[1]);
  // The body's own exit code stands although the screen could not be written.
  EXPECT_EQ(code, exit_code::Aborted);
  EXPECT_EQ(ReadAll(errors[0]),
            "quendal-cfg: the keys ended before the last field; nothing written\n"
            "quendal-cfg: cannot write the screen: Broken pipe\n");
  ::close(errors[0]);
  ::close(output[1]);
  ::close(input);
}

}  // namespace
}  // namespace quendal::testing
