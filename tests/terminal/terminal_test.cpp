// The console on a real terminal (a pseudo-terminal) and in redirected use: raw mode and
// its restoring, refused terminals, decoded keys, rendering, the bell, idle waiting, signals,
// and the plain-text screen when the output is not a terminal.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "terminal/speaker.h"

namespace quendal::testing {
namespace {

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void WriteBytes(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

// The next key, polling as the field editor does; Escape after about 10 s without one.
Text AwaitKey(Console& c) {
  for (int i = 0; i < 200; ++i)
    if (Text key = PollKey(c); !key.empty()) return key;
  return "timeout";
}

// A pseudo-terminal of the given size; the test plays the terminal on the master side.
class Pty {
 public:
  explicit Pty(int columns = 80, int rows = 25) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave, TIOCSWINSZ, &ws);
    tcgetattr(slave, &before);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    ::close(master);
  }
  int master = -1;
  int slave = -1;
  termios before{};
};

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

// ---- Signals, in a child process on a pseudo-terminal ---------------------------------

// The start of a full redraw: written over what the terminal shows from the home position,
// row by row, never erasing the whole screen (which emulators copy into their history).
const std::string FullRedraw = "\x1b[?25l\x1b[0m\x1b[H\x1b[K";

class ChildOnPty {
 public:
  ChildOnPty() {
    child_ = fork();
    if (child_ == 0) {
      setpgid(0, 0);  // its own process group, so that a stop signal stops it
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) signal(s, SIG_DFL);  // as a shell starts it
      TerminalSetup setup;
      setup.inputFd = pty_.slave;
      setup.outputFd = pty_.slave;
      setup.errorFd = 2;
      setup.term = "xterm";
      setup.utf8 = true;
      const int code = RunInTerminal(setup, [](Console& c) {
        WriteText(c, "Waiting");
        // Each key that reaches the dialogue shows in brackets; Escape ends.
        for (Text key; (key = PollKey(c)) != "\x1b";)
          if (!key.empty()) WriteText(c, "[" + key + "]");
        EndProgram(c, exit_code::Aborted);
      });
      _exit(code);
    }
  }
  ~ChildOnPty() {
    if (child_ > 0 && !reaped_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // Reads the terminal until text appears (true) or 5 s pass.
  bool ReadUntil(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (output.find(text, searchFrom_) != std::string::npos) {
        searchFrom_ = output.find(text, searchFrom_) + text.size();
        return true;
      }
      pollfd p{pty_.master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(pty_.master, buffer, sizeof buffer);
        if (n > 0) output.append(buffer, n);
      }
    }
    return false;
  }

  int WaitStatus(int options = 0) {
    int status = 0;
    waitpid(child_, &status, options);
    if (!(options & WUNTRACED) || !WIFSTOPPED(status)) reaped_ = true;
    return status;
  }

  bool ModeRestored() const {
    termios now{};
    tcgetattr(pty_.slave, &now);
    return SameMode(pty_.before, now);
  }
  bool Raw() const {
    termios now{};
    tcgetattr(pty_.slave, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  }

  pid_t pid() const { return child_; }
  int master() const { return pty_.master; }
  std::string output;

 private:
  Pty pty_;
  pid_t child_ = -1;
  bool reaped_ = false;
  std::size_t searchFrom_ = 0;
};

TEST(TerminalSignals, EndingSignalRestoresTheTerminalAndEndsByThatSignal) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    ChildOnPty child;
    ASSERT_TRUE(child.ReadUntil("Waiting"));
    EXPECT_TRUE(child.Raw());
    kill(child.pid(), signal);
    const int status = child.WaitStatus();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(child.ModeRestored());
    // Colours reset, the cursor below the drawn screen and shown; nothing cleared.
    EXPECT_TRUE(child.ReadUntil("\x1b[0m\x1b[1;1H\r\n\x1b[J\x1b[?25h")) << ::testing::PrintToString(
        child.output.substr(child.output.size() > 60 ? child.output.size() - 60 : 0));
    EXPECT_EQ(child.output.find("\x1b[2J"), std::string::npos);
  }
}

TEST(TerminalSignals, StopRestoresTheTerminalAndContinueRedrawsInRawMode) {
  ChildOnPty child;
  ASSERT_TRUE(child.ReadUntil("Waiting"));
  kill(child.pid(), SIGTSTP);
  int status = child.WaitStatus(WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(child.ModeRestored());
  EXPECT_TRUE(child.ReadUntil("\x1b[?25h"));
  kill(child.pid(), SIGCONT);
  EXPECT_TRUE(child.ReadUntil(FullRedraw));
  EXPECT_TRUE(child.ReadUntil("Waiting"));
  EXPECT_TRUE(child.Raw());
  WriteBytes(child.master(), "\x03");  // Ctrl-C: Escape, the normal end
  status = child.WaitStatus();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), exit_code::Aborted);
  EXPECT_TRUE(child.ModeRestored());
}

TEST(TerminalSignals, ResizeAndCtrlLRedrawAndATooSmallTerminalDropsAllButEscape) {
  ChildOnPty child;
  ASSERT_TRUE(child.ReadUntil("Waiting"));
  const auto resize = [&](int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(child.master(), TIOCSWINSZ, &ws);
    kill(child.pid(), SIGWINCH);  // the pty is not the child's controlling terminal
  };
  // A taller terminal: line feeds from the cursor's row (1) to the new bottom row first,
  // then the redraw, the rows below the screen erased.
  resize(100, 30);
  std::string lineFeeds;  // the terminal's output processing makes each one CR LF
  for (int i = 0; i < 29; ++i) lineFeeds += "\r\n";
  EXPECT_TRUE(child.ReadUntil(lineFeeds + FullRedraw));
  EXPECT_TRUE(child.ReadUntil("Waiting"));
  EXPECT_TRUE(child.ReadUntil("\x1b[26;1H\x1b[0m\x1b[J\x1b[H"));
  WriteBytes(child.master(), "\x0c");  // Ctrl-L: no key, the whole screen again
  EXPECT_TRUE(child.ReadUntil(FullRedraw));
  EXPECT_TRUE(child.ReadUntil("Waiting"));
  // Too small: the notice, broken between words only; keys typed blind are dropped.
  resize(70, 30);
  // (the terminal's output processing makes each CR LF of the notice CR CR LF)
  EXPECT_TRUE(
      child.ReadUntil("\x1b[0m\x1b[3;1H\x1b[J\x1b[1;1H\x1b[Kquendal-cfg: enlarge the terminal to "
                      "at least 80x24 to go on (it is\x1b[2;1H\x1b[K70x30), or press Esc to quit"));
  WriteBytes(child.master(), "5\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  resize(80, 24);
  EXPECT_TRUE(child.ReadUntil("Waiting"));
  WriteBytes(child.master(), "6");
  EXPECT_TRUE(child.ReadUntil("[6]"));
  EXPECT_EQ(child.output.find("[5]"), std::string::npos);
  // Ctrl-C while too small ends the run at once, the terminal handed back below the notice.
  resize(60, 20);
  EXPECT_TRUE(child.ReadUntil("(it is 60x20)"));
  WriteBytes(child.master(), "\x03");
  const int status = child.WaitStatus();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), exit_code::Aborted);
  EXPECT_TRUE(child.ModeRestored());
  EXPECT_TRUE(child.ReadUntil("or press Esc to quit\x1b[0m\r\r\n\x1b[?25h"));
}

// ESCDELAY as ncurses reads it: a whole number in C notation, nothing else.
TEST(TerminalSetup, EscapeDelayFromText) {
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
  run.errors = ReadAll(errors[0]);
  ::close(errors[0]);
  run.output = dir.Read("screen.txt");
  return run;
}

TEST(TerminalRedirected, KeysFromInputEscapeAtItsEndAndThePlainScreen) {
  std::vector<Text> keys;
  const RedirectedRun run = RunRedirected("1\x1b[D\r\r\n\xc3\xa9", [&](Console& c) {
    SetColor(c, 15, 1);
    WriteLine(c, " Title" + std::string(74, ' '));
    SetColor(c, 0, 7);
    WriteText(c, "\xfe\xb0 ");
    for (int i = 0; i < 7; ++i) keys.push_back(AwaitKey(c));
    EndProgram(c, exit_code::Aborted);
  });
  EXPECT_EQ(keys, (std::vector<Text>{"1", Text("\0K", 2), "\r", "\r", "\x82", "\x1b", "\x1b"}));
  EXPECT_EQ(run.code, exit_code::Aborted);
  EXPECT_EQ(run.output, " Title\n\xe2\x96\xa0\xe2\x96\x91\n");
  EXPECT_EQ(run.errors, "quendal-cfg: the keys ended before the last field; nothing written\n");
}

TEST(TerminalRedirected, FatalErrorIsReportedOnThePlainScreenWithoutWaiting) {
  const RedirectedRun run = RunRedirected("", [](Console& c) {
    WriteText(c, "Updating");
    throw FatalError("Disk full");
  });
  EXPECT_EQ(run.code, exit_code::Failed);
  EXPECT_EQ(run.output, "Updating\nDisk full in module QUENDCFG at address 0001:0100\n");
}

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
  EXPECT_EQ(code, exit_code::Aborted);
  EXPECT_EQ(ReadAll(errors[0]),
            "quendal-cfg: the keys ended before the last field; nothing written\n"
            "quendal-cfg: cannot write the screen: Broken pipe\n");
  ::close(errors[0]);
  ::close(output[1]);
  ::close(input);
}

// ---- The speaker's timing ------------------------------------------------------------

class FakeSpeakerHost : public TerminalSpeaker::Host {
 public:
  std::int64_t NowUs() override { return now; }
  void SleepUntilUs(std::int64_t when) override {
    slept.push_back(when - now);
    now = std::max(now, when);
  }
  void Ring(const std::string& bytes) override { rung.push_back({now, bytes}); }
  std::int64_t now = 1'000'000;
  std::vector<std::int64_t> slept;
  std::vector<std::pair<std::int64_t, std::string>> rung;
};

TEST(TerminalSpeakerTiming, FurtherTonesAndBeepsWaitForTheSoundingTone) {
  FakeSpeakerHost host;
  TerminalSpeaker speaker(host, false);
  speaker.PlayTone(800, 1);     // about 55 ms from 1 s
  speaker.PlayTone(1600, 0.5);  // waits for the first, about 27 ms
  host.now += 10'000;
  speaker.Beep();  // waits for the rest of the second
  ASSERT_EQ(host.rung.size(), 3u);
  EXPECT_EQ(host.rung[0], std::make_pair(std::int64_t{1'000'000}, std::string("\a")));
  EXPECT_EQ(host.rung[1].first, 1'054'945);
  EXPECT_EQ(host.rung[2].first, 1'054'945 + 27'473);
  EXPECT_EQ(host.slept, (std::vector<std::int64_t>{54'945, 27'473 - 10'000}));

  // Silence ends the wait; a silent tone (0 Hz) rings nothing but takes its time.
  speaker.PlayTone(800, 18.2);
  speaker.Silence();
  speaker.PlayTone(0, 1);
  speaker.Beep();
  EXPECT_EQ(host.rung.size(), 5u);
  EXPECT_EQ(host.rung[4].first - host.rung[3].first, 54'945);
}

TEST(TerminalSpeakerTiming, LinuxConsoleGetsPitchAndLengthFirst) {
  FakeSpeakerHost host;
  TerminalSpeaker speaker(host, true);
  speaker.PlayTone(1600, 0.5);
  speaker.Beep();
  speaker.PlayTone(440, 0);  // no length, nothing to hear
  ASSERT_EQ(host.rung.size(), 2u);
  EXPECT_EQ(host.rung[0].second, "\x1b[10;1600]\x1b[11;27]\a");
  EXPECT_EQ(host.rung[1].second, "\x1b[10]\x1b[11]\a");
}

}  // namespace
}  // namespace quendal::testing
