// The console on a pseudo-terminal, in process: raw mode and its restoring, refused
// terminals, decoded keys, rendering, the bell, idle waiting.
#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "terminal_harness.h"

namespace quendal::testing {
namespace {

struct PtyRun {
  int code = -1;
  std::string output;   // what the program wrote to the terminal
  std::string errors;   // what it wrote to its error output
  std::string printed;  // what it wrote to a redirected standard output
  bool modeRestored = false;
  bool bodyRan = false;
};

struct PtyOptions {
  std::optional<std::string> term = "xterm-256color";
  bool noColor = false;
  int columns = 80;
  int rows = 25;
  // Standard output into a file, the pseudo-terminal as the controlling terminal (or this
  // path in its place).
  bool outputRedirected = false;
  std::string controllingTerminal;
};

// Runs body on a pseudo-terminal; body gets the master side to type keys.
PtyRun RunOnPty(const PtyOptions& options, const std::function<void(Console&, int)>& body,
                std::atomic<std::size_t>* outputBytes = nullptr) {
  Pty pty(options.columns, options.rows);
  ScratchDir dir;
  int errors[2];
  if (pipe(errors) != 0) throw std::runtime_error("pipe");
  PtyRun run;
  std::mutex lock;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> guard(lock);
      run.output.append(buffer, n);
      if (outputBytes) *outputBytes = run.output.size();
    }
  });
  TerminalSetup setup;
  setup.inputFd = pty.slave;
  setup.outputFd = pty.slave;
  if (options.outputRedirected) {
    setup.outputFd = ::openat(dir.fd, "screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    setup.controllingTerminal =
        options.controllingTerminal.empty() ? ptsname(pty.master) : options.controllingTerminal;
  }
  setup.errorFd = errors[1];
  setup.directoryFd = dir.fd;
  setup.term = options.term;
  setup.noColor = options.noColor;
  setup.utf8 = true;
  run.code = RunInTerminal(setup, [&](Console& c) {
    run.bodyRan = true;
    body(c, pty.master);
  });
  termios after{};
  tcgetattr(pty.slave, &after);
  run.modeRestored = SameMode(pty.before, after);
  ::close(pty.slave);  // the reader sees the end once all output is read
  pty.slave = -1;
  reader.join();
  ::close(errors[1]);
  run.errors = ReadAll(errors[0]);
  ::close(errors[0]);
  if (options.outputRedirected) {
    ::close(setup.outputFd);
    run.printed = dir.Read("screen.txt");
  }
  return run;
}

TEST(TerminalPty, RawModeWhileRunningKeysDecodedAndTheModeRestoredExactly) {
  std::vector<Text> keys;
  termios during{};
  const PtyRun typed = RunOnPty({}, [&](Console& c, int master) {
    // The terminal the program reads, opened once more to look at its mode.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    tcgetattr(slave, &during);
    ::close(slave);
    WriteText(c, "Hello");
    for (const char* bytes : {"\x1b[D", "\x1b[1;5C", "\x03", "\xc3\xa9", "7", "\r\n"}) {
      WriteBytes(master, bytes);
      keys.push_back(AwaitKey(c));
    }
    WriteBytes(master, "\x1b");
    keys.push_back(AwaitKey(c));  // decided by the timeout
    EndProgram(c, exit_code::Aborted);
  });
  EXPECT_EQ(typed.code, exit_code::Aborted);
  EXPECT_EQ(keys,
            (std::vector<Text>{Text("\0K", 2), Text("\0t", 2), "\x1b", "\x82", "7", "\r", "\x1b"}));
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(during.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_TRUE(typed.modeRestored);
  // First frame: cursor hidden, what the terminal showed scrolled away by one line feed per
  // row from its bottom row, the model drawn; at the end colours reset, the rows below
  // "Hello" cleared in the terminal's own colours and the cursor shown behind it, where the
  // output position is.
  const std::string scrolled = "\x1b[?25l\x1b[0m\x1b[999;1H";
  std::string lineFeeds;  // the terminal's output processing makes each one CR LF
  for (int i = 0; i < 25; ++i) lineFeeds += "\r\n";
  EXPECT_EQ(typed.output.rfind(scrolled + lineFeeds + "\x1b[H", 0), 0u);
  EXPECT_EQ(typed.output.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(typed.output.find("\x1b[0;37;40mHello"), std::string::npos);
  const std::string tail = "\x1b[0m\x1b[2;1H\x1b[J\x1b[1;6H\x1b[?25h";
  ASSERT_GE(typed.output.size(), tail.size());
  EXPECT_EQ(typed.output.substr(typed.output.size() - tail.size()), tail);
  EXPECT_EQ(typed.errors, "");
}

TEST(TerminalPty, OutputRedirectedDrawsOnTheControllingTerminalAndPrintsTheFinalScreen) {
  PtyOptions options;
  options.outputRedirected = true;
  Text key;
  const PtyRun run = RunOnPty(options, [&](Console& c, int master) {
    WriteText(c, "Hello");
    WriteBytes(master, "7");
    key = AwaitKey(c);
    EndProgram(c, exit_code::Aborted);
  });
  EXPECT_EQ(run.code, exit_code::Aborted);
  EXPECT_EQ(key, "7");
  EXPECT_NE(run.output.find("\x1b[0;37;40mHello"), std::string::npos) << "drawn on the terminal";
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.printed, "Hello\n");
  EXPECT_EQ(run.errors, "");

  // No terminal to draw on: refused before anything is drawn or read.
  options.controllingTerminal = "/nonexistent/tty";
  const PtyRun refused = RunOnPty(options, [](Console&, int) {});
  EXPECT_EQ(refused.code, exit_code::Failed);
  EXPECT_FALSE(refused.bodyRan);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.printed, "");
  EXPECT_NE(refused.errors.find("standard output is redirected and the terminal"),
            std::string::npos)
      << refused.errors;
}

TEST(TerminalPty, TerminalThatCannotPlaceTheCursorIsRefusedBeforeDrawing) {
  for (const std::optional<std::string>& term :
       {std::optional<std::string>("dumb"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    SCOPED_TRACE(term.value_or("(unset)"));
    PtyOptions options;
    options.term = term;
    const PtyRun run = RunOnPty(options, [](Console&, int) {});
    EXPECT_EQ(run.code, exit_code::Failed);
    EXPECT_FALSE(run.bodyRan);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.modeRestored);
    EXPECT_TRUE(std::regex_match(run.errors, std::regex("quendal-cfg: [^\n]*cannot place the "
                                                        "cursor[^\n]*pipe the keys in[^\n]*\n")))
        << run.errors;
  }
}

TEST(TerminalPty, TerminalSmallerThan80x24IsRefusedAnd80x24HasNoRow25) {
  struct Case {
    int columns, rows;
    bool refused;
  };
  for (const Case c :
       {Case{60, 20, true}, Case{79, 40, true}, Case{80, 23, true}, Case{80, 24, false}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    PtyOptions options;
    options.columns = c.columns;
    options.rows = c.rows;
    const PtyRun run = RunOnPty(options, [](Console& con, int) {
      PlaceCursor(con, 25, 1);
      WriteText(con, "row 25");
      PlaceCursor(con, 24, 1);
      WriteText(con, "row 24");
    });
    EXPECT_TRUE(run.modeRestored);
    if (c.refused) {
      EXPECT_EQ(run.code, exit_code::Failed);
      EXPECT_FALSE(run.bodyRan);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errors, "quendal-cfg: the terminal has " + std::to_string(c.columns) +
                                " columns and " + std::to_string(c.rows) +
                                " rows; the screen needs at least 80 columns and 24 rows\n");
    } else {
      EXPECT_EQ(run.code, exit_code::Success);
      EXPECT_NE(run.output.find("row 24"), std::string::npos);
      EXPECT_EQ(run.output.find("row 25"), std::string::npos);
    }
  }
}

TEST(TerminalPty, NoColorWritesAttributesButNoColour) {
  PtyOptions options;
  options.noColor = true;
  const PtyRun run = RunOnPty(options, [](Console& c, int) {
    SetColor(c, 15, 1);
    WriteText(c, "Title");
    SetColor(c, 0, 7);
    WriteText(c, "field");
  });
  EXPECT_NE(run.output.find("\x1b[0;1;7mTitle\x1b[0;7mfield"), std::string::npos);
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), sgr);
       it != std::sregex_iterator(); ++it)
    EXPECT_FALSE(std::regex_search((*it)[1].str(), std::regex("(^|;)(3|4|9|10)[0-9]")))
        << (*it)[1].str();
}

TEST(TerminalPty, BellForTonesAndBeepsWithThePitchOnTheLinuxConsole) {
  const PtyRun xterm = RunOnPty({}, [](Console& c, int) {
    PlayTone(c, 800, 1);
    Beep(c);
  });
  EXPECT_NE(xterm.output.find("\a\a"), std::string::npos);
  EXPECT_EQ(xterm.output.find("\x1b[10;800]"), std::string::npos);
  EXPECT_EQ(xterm.output.find("\x1b[10]"), std::string::npos);

  PtyOptions linuxConsole;
  linuxConsole.term = "linux";
  const PtyRun console = RunOnPty(linuxConsole, [](Console& c, int) {
    PlayTone(c, 800, 1);
    PlayTone(c, 1600, 0.5);
    Beep(c);
  });
  EXPECT_NE(console.output.find("\x1b[10;800]\x1b[11;55]\a\x1b[10;1600]\x1b[11;27]\a"
                                "\x1b[10]\x1b[11]\a"),
            std::string::npos);
  const std::string defaults = "\x1b[10]\x1b[11]";
  EXPECT_EQ(console.output.substr(console.output.size() - defaults.size()), defaults);
}

// Measured, and bounded loosely: a wait for keys sleeps until the next clock tick, and an
// unchanged screen sends nothing.
TEST(TerminalPty, WaitingForAKeySleepsBetweenTicksAndWritesNothing) {
  std::atomic<std::size_t> bytes{0};
  int polls = 0;
  std::size_t bytesAfterFirstFrame = 0, bytesAtEnd = 0;
  double cpuSeconds = 0;
  RunOnPty(
      {},
      [&](Console& c, int) {
        WriteText(c, "Waiting");
        PollKey(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bytesAfterFirstFrame = bytes;
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
          EXPECT_EQ(PollKey(c), "");
          ++polls;
        }
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        cpuSeconds = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bytesAtEnd = bytes;
      },
      &bytes);
  EXPECT_GT(bytesAfterFirstFrame, 0u);
  EXPECT_EQ(bytesAtEnd, bytesAfterFirstFrame);
  EXPECT_LE(polls, 22);  // 18.2 ticks a second
  RecordProperty("polls_per_second", polls);
  RecordProperty("cpu_microseconds_per_second", static_cast<int>(cpuSeconds * 1e6));
  std::printf("idle: %d polls, %.3f ms of CPU in 1 s\n", polls, cpuSeconds * 1e3);
}

}  // namespace
}  // namespace quendal::testing
