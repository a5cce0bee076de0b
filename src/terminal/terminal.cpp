#include "terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "terminal/key_decoder.h"
#include "terminal/renderer.h"

namespace quendal {

namespace {

std::int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000LL + ts.tv_nsec / 1000;
}

timespec AsTimespec(std::int64_t us) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(us / 1'000'000);
  ts.tv_nsec = static_cast<long>((us % 1'000'000) * 1000);
  return ts;
}

void SleepUntilMonotonicUs(std::int64_t when) {
  const timespec ts = AsTimespec(when);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Writes all bytes; false when the output has failed for good (a hung-up terminal).
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

void Report(int fd, const std::string& line) {
  WriteAll(fd, "quendal-cfg: " + line + "\n");
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// ---- Signals -------------------------------------------------------------------------

// What the signal handlers need, prepared before they can run and changed only while the
// handled signals are blocked.
struct SignalShared {
  int terminalFd = -1;  // input terminal whose mode is restored; -1 when none
  termios saved{};
  int outputFd = -1;  // output terminal for the restore bytes; -1 when none
  char restore[128]{};
  std::size_t restoreLength = 0;
};
SignalShared shared;
volatile sig_atomic_t continuedFlag = 0;
volatile sig_atomic_t resizedFlag = 0;

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program: the terminal is restored, then the
// signal ends it as usual. SIGTSTP, SIGCONT and SIGWINCH hand the terminal back and take it
// again, or redraw.
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : HandledSignals) sigaddset(&set, s);
  return set;
}

// Async-signal-safe: write and tcsetattr only.
void RestoreFromHandler() {
  if (shared.outputFd >= 0) {
    const char* p = shared.restore;
    std::size_t left = shared.restoreLength;
    while (left > 0) {
      const ssize_t n = ::write(shared.outputFd, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
      } else if (!(n < 0 && errno == EINTR)) {
        break;
      }
    }
  }
  if (shared.terminalFd >= 0) tcsetattr(shared.terminalFd, TCSADRAIN, &shared.saved);
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RestoreFromHandler();
  ::signal(signal, SIG_DFL);
  raise(signal);  // delivered with its default action as soon as this handler returns
  errno = savedErrno;
}

void InstallStopHandler();

void OnStop(int) {
  const int savedErrno = errno;
  RestoreFromHandler();
  ::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here until continued
  InstallStopHandler();
  continuedFlag = 1;
  errno = savedErrno;
}

void OnContinue(int) {
  continuedFlag = 1;
}
void OnResize(int) {
  resizedFlag = 1;
}

struct sigaction HandlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HandledSet();
  action.sa_flags = 0;  // no SA_RESTART: a wait for keys wakes up on a resize
  return action;
}

void InstallStopHandler() {
  const struct sigaction action = HandlerAction(OnStop);
  sigaction(SIGTSTP, &action, nullptr);
}

// Ignores SIGPIPE and SIGXFSZ for the run, so that a closed pipe or a file size limit shows
// as the failing call's error.
class IgnoredSignals {
 public:
  IgnoredSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &pipe_);
    sigaction(SIGXFSZ, &ignore, &fileSize_);
  }
  ~IgnoredSignals() {
    sigaction(SIGPIPE, &pipe_, nullptr);
    sigaction(SIGXFSZ, &fileSize_, nullptr);
  }
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  struct sigaction pipe_ {};
  struct sigaction fileSize_ {};
};

// ---- The terminal --------------------------------------------------------------------

// The terminal of one run: its mode, the rendering of the screen model, the bell, and the
// handing back on every end.
class Terminal {
 public:
  Terminal(const TerminalSetup& setup, bool inputTty, bool outputTty, int rows)
      : setup_(setup),
        inputTty_(inputTty),
        outputTty_(outputTty),
        linuxConsole_(outputTty && setup.term && setup.term->rfind("linux", 0) == 0),
        renderer_(RenderStyle{!setup.noColor, setup.utf8}),
        rows_(std::min(rows, ScreenRows)) {
    if (inputTty_ && tcgetattr(setup_.inputFd, &saved_) != 0) inputTty_ = false;
    if (!inputTty_ && !outputTty_) return;
    const sigset_t handled = HandledSet();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &handled, &old);
    shared.terminalFd = inputTty_ ? setup_.inputFd : -1;
    shared.saved = saved_;
    shared.outputFd = outputTty_ ? setup_.outputFd : -1;
    shared.restoreLength = 0;
    continuedFlag = 0;
    resizedFlag = 0;
    for (std::size_t i = 0; i < std::size(HandledSignals); ++i) {
      const int s = HandledSignals[i];
      sigaction(s, nullptr, &oldActions_[i]);
      // A signal the program was started with ignored stays ignored (nohup, background).
      if (oldActions_[i].sa_handler == SIG_IGN && s != SIGCONT && s != SIGWINCH) continue;
      void (*handler)(int) = s == SIGTSTP    ? OnStop
                             : s == SIGCONT  ? OnContinue
                             : s == SIGWINCH ? OnResize
                                             : OnEndingSignal;
      const struct sigaction action = HandlerAction(handler);
      sigaction(s, &action, nullptr);
    }
    installed_ = true;
    if (inputTty_) EnterRawMode();
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  ~Terminal() {
    if (!ended_) HandBack(renderer_.Abandon() + (linuxConsole_ ? LinuxDefaults() : ""));
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Attach(const Screen& screen) { screen_ = &screen; }
  bool InputIsTerminal() const { return inputTty_; }
  // While the terminal is too small the dialogue waits: nothing is drawn, no key is read.
  bool Paused() const { return tooSmall_; }

  // Brings the terminal up to date with the screen model: only the cells that changed.
  void Refresh() {
    if (continuedFlag) {
      continuedFlag = 0;
      if (inputTty_) EnterRawMode();
      renderer_.Invalidate();
      resizedFlag = 1;
    }
    if (resizedFlag) {
      resizedFlag = 0;
      if (outputTty_) CheckSize();
    }
    if (!outputTty_ || !screen_ || tooSmall_ || broken_) return;
    const std::string bytes = renderer_.Frame(*screen_, rows_);
    if (!bytes.empty()) Write(bytes);
  }

  // Bell bytes, after the screen is brought up to date; nothing when output is redirected.
  void Ring(const std::string& bytes) {
    Refresh();
    if (outputTty_ && !broken_) Write(bytes);
  }

  // The program's end: the final frame, colours reset, the cursor shown at the output
  // position, the terminal's mode restored and the signal handlers removed.
  void End() {
    if (ended_) return;
    Refresh();
    std::string bytes;
    if (outputTty_) {
      bytes =
          tooSmall_ || !screen_ ? std::string("\x1b[0m\r\n\x1b[?25h") : renderer_.Finish(*screen_);
      if (linuxConsole_) bytes += LinuxDefaults();
    }
    HandBack(bytes);
  }

 private:
  static std::string LinuxDefaults() { return TerminalSpeaker::LinuxBellDefaults; }

  void EnterRawMode() {
    termios raw = saved_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C arrives as a key (Escape); the suspend key still stops the program.
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(setup_.inputFd, TCSADRAIN, &raw);
  }

  void CheckSize() {
    winsize ws{};
    if (ioctl(setup_.outputFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
    renderer_.Invalidate();
    if (ws.ws_col < MinimumColumns || ws.ws_row < MinimumRows) {
      tooSmall_ = true;
      Write(
          "\x1b[0m\x1b[H\x1b[2J quendal-cfg: enlarge the terminal to at least 80x24 to go on (it "
          "is " +
          std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + ")");
      return;
    }
    tooSmall_ = false;
    rows_ = std::min<int>(ws.ws_row, ScreenRows);
  }

  // Writes with the handled signals blocked, so that a handler never cuts a sequence in
  // two, and prepares the handlers' restore bytes for what now stands on the terminal.
  void Write(const std::string& bytes) {
    const sigset_t handled = HandledSet();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &handled, &old);
    if (!WriteAll(setup_.outputFd, bytes)) broken_ = true;
    std::string restore = tooSmall_ ? std::string("\x1b[0m\r\n\x1b[?25h") : renderer_.Abandon();
    if (linuxConsole_) restore += LinuxDefaults();
    shared.restoreLength = std::min(restore.size(), sizeof shared.restore);
    std::memcpy(shared.restore, restore.data(), shared.restoreLength);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  void HandBack(const std::string& bytes) {
    ended_ = true;
    if (!installed_) return;
    const sigset_t handled = HandledSet();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &handled, &old);
    if (outputTty_ && !broken_ && !bytes.empty()) WriteAll(setup_.outputFd, bytes);
    if (inputTty_) tcsetattr(setup_.inputFd, TCSADRAIN, &saved_);
    for (std::size_t i = 0; i < std::size(HandledSignals); ++i)
      sigaction(HandledSignals[i], &oldActions_[i], nullptr);
    shared.terminalFd = -1;
    shared.outputFd = -1;
    shared.restoreLength = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  TerminalSetup setup_;
  bool inputTty_;
  bool outputTty_;
  bool linuxConsole_;
  Renderer renderer_;
  const Screen* screen_ = nullptr;
  int rows_;
  bool tooSmall_ = false;
  bool broken_ = false;
  bool installed_ = false;
  bool ended_ = false;
  termios saved_{};
  struct sigaction oldActions_[std::size(HandledSignals)]{};
};

// ---- Devices -------------------------------------------------------------------------

// The time of day from the system clock, in PC timer ticks.
class RealClock : public Clock {
 public:
  explicit RealClock(Terminal& terminal) : terminal_(terminal) {}

  std::uint32_t TicksSinceMidnight() override {
    const auto ticks = static_cast<std::uint32_t>(SecondsSinceMidnight() * TicksPerSecond);
    return std::min(ticks, TicksPerDay - 1);
  }

  void Pause(double seconds) override {
    terminal_.Refresh();
    SleepUntilMonotonicUs(MonotonicUs() + static_cast<std::int64_t>(seconds * 1e6));
  }

  // Microseconds until the tick count next advances (at most one tick).
  std::int64_t UsUntilNextTick() const {
    const double now = SecondsSinceMidnight();
    const double next = (std::floor(now * TicksPerSecond) + 1) / TicksPerSecond;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil((next - now) * 1e6)) + 1, 1,
                                    60'000);
  }

 private:
  static double SecondsSinceMidnight() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + std::min(local.tm_sec, 59) +
           ts.tv_nsec / 1e9;
  }

  Terminal& terminal_;
};

// Keys from the terminal, or from redirected input, decoded. A poll that finds no key
// waits until the clock next ticks (nothing the dialogue shows changes before that) or a
// byte arrives, so waiting for the user costs next to nothing.
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(int fd, bool utf8, Terminal& terminal, RealClock& clock)
      : fd_(fd), decoder_(utf8), terminal_(terminal), clock_(clock) {}

  Text PollKey() override {
    terminal_.Refresh();
    if (terminal_.Paused()) {
      SleepUntilMonotonicUs(MonotonicUs() + clock_.UsUntilNextTick());
      return "";
    }
    if (auto key = Take(0)) return *key;
    if (!ended_)
      if (auto key = Take(clock_.UsUntilNextTick())) return *key;
    return ended_ ? "\x1b" : "";  // the end of redirected input answers Escape for ever
  }

  void Flush() override {
    decoder_.Reset();
    if (terminal_.InputIsTerminal()) tcflush(fd_, TCIFLUSH);
  }

 private:
  // A decided key, else what arrives within waitUs (a pending ESC shortens the wait).
  std::optional<Text> Take(std::int64_t waitUs) {
    if (auto key = decoder_.Next(MonotonicUs() / 1000)) return key;
    if (ended_) return std::nullopt;
    if (const auto deadline = decoder_.Deadline())
      waitUs = std::clamp<std::int64_t>(*deadline * 1000 - MonotonicUs(), 0, waitUs);
    pollfd p{fd_, POLLIN, 0};
    const timespec wait = AsTimespec(waitUs);
    if (ppoll(&p, 1, &wait, nullptr) > 0) {
      char bytes[4096];
      const ssize_t n = ::read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), MonotonicUs() / 1000);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;  // end of input, or a terminal gone
        decoder_.EndOfInput();
      }
    }
    return decoder_.Next(MonotonicUs() / 1000);
  }

  int fd_;
  KeyDecoder decoder_;
  Terminal& terminal_;
  RealClock& clock_;
  bool ended_ = false;
};

class SpeakerHost : public TerminalSpeaker::Host {
 public:
  explicit SpeakerHost(Terminal& terminal) : terminal_(terminal) {}
  std::int64_t NowUs() override { return MonotonicUs(); }
  void SleepUntilUs(std::int64_t when) override { SleepUntilMonotonicUs(when); }
  void Ring(const std::string& bytes) override { terminal_.Ring(bytes); }

 private:
  Terminal& terminal_;
};

}  // namespace

// ---- Speaker -------------------------------------------------------------------------

void TerminalSpeaker::WaitForTone() {
  if (host_.NowUs() < toneEndUs_) host_.SleepUntilUs(toneEndUs_);
}

void TerminalSpeaker::Beep() {
  WaitForTone();
  host_.Ring(linuxConsole_ ? std::string(LinuxBellDefaults) + "\a" : std::string("\a"));
}

void TerminalSpeaker::PlayTone(int hz, double ticks) {
  WaitForTone();
  const auto lengthUs = static_cast<std::int64_t>(std::llround(ticks * 1e6 / TicksPerSecond));
  toneEndUs_ = host_.NowUs() + lengthUs;
  if (hz == 0 || lengthUs == 0) return;  // a silent tone only takes its time
  std::string bytes;
  if (linuxConsole_) {
    const auto ms = std::clamp<std::int64_t>(std::llround(lengthUs / 1000.0), 1, 1999);
    bytes = "\x1b[10;" + std::to_string(hz) + "]\x1b[11;" + std::to_string(ms) + "]";
  }
  host_.Ring(bytes + "\a");
}

void TerminalSpeaker::Silence() {
  toneEndUs_ = host_.NowUs();
}

// ---- The run -------------------------------------------------------------------------

TerminalSetup TerminalSetupFromEnvironment() {
  TerminalSetup setup;
  if (const char* term = std::getenv("TERM")) setup.term = term;
  const char* noColor = std::getenv("NO_COLOR");
  setup.noColor = noColor && *noColor;
  setup.utf8 = LocaleIsUtf8();
  return setup;
}

int RunInTerminal(const std::function<void(Console&)>& body) {
  return RunInTerminal(TerminalSetupFromEnvironment(), body);
}

int RunInTerminal(const TerminalSetup& setup, const std::function<void(Console&)>& body) {
  IgnoredSignals ignored;
  const bool inputTty = isatty(setup.inputFd) == 1;
  const bool outputTty = isatty(setup.outputFd) == 1;
  int rows = ScreenRows;
  if (outputTty) {
    if (!setup.term || setup.term->empty() || *setup.term == "dumb") {
      Report(setup.errorFd,
             std::string("the terminal cannot place the cursor (") +
                 (setup.term && !setup.term->empty() ? "TERM=" + *setup.term : "TERM is not set") +
                 "); run it in another terminal, or pipe the keys in and redirect the output "
                 "(keys | quendal-cfg > screen.txt)");
      return exit_code::Failed;
    }
    winsize ws{};
    if (ioctl(setup.outputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      if (ws.ws_col < MinimumColumns || ws.ws_row < MinimumRows) {
        Report(setup.errorFd, "the terminal has " + std::to_string(ws.ws_col) + " columns and " +
                                  std::to_string(ws.ws_row) +
                                  " rows; the screen needs at least 80 columns and 24 rows");
        return exit_code::Failed;
      }
      rows = ws.ws_row;
    }
  }

  std::optional<int> code;
  std::string failure;
  {
    Terminal terminal(setup, inputTty, outputTty, rows);
    try {
      RealClock clock(terminal);
      SpeakerHost host(terminal);
      TerminalSpeaker speaker(host, outputTty && setup.term->rfind("linux", 0) == 0);
      TerminalKeyboard keyboard(setup.inputFd, setup.utf8, terminal, clock);
      Console console(keyboard, clock, speaker, setup.directoryFd, inputTty && outputTty);
      terminal.Attach(console.screen);
      console.show = [&terminal] { terminal.Refresh(); };
      code = RunProgram(console, body);
      terminal.End();
      if (!outputTty && !WriteAll(setup.outputFd, PlainScreenText(console.screen)))
        Report(setup.errorFd, std::string("cannot write the screen: ") + std::strerror(errno));
    } catch (const std::exception& error) {
      code.reset();
      failure = error.what();
    } catch (...) {
      code.reset();
      failure = "unknown exception";
    }
  }  // on an unexpected end the terminal is handed back here
  if (!code) {
    Report(setup.errorFd, "internal error: " + failure);
    return exit_code::Failed;
  }
  return *code;
}

}  // namespace quendal
