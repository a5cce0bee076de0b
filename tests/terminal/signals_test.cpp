// Signals, in a child process on a pseudo-terminal: the ending signals, the stop and the
// continue, resizes, Ctrl-L and the too-small notice.
#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "terminal_harness.h"

namespace quendal::testing {
namespace {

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

}  // namespace
}  // namespace quendal::testing
