#include "terminal/signals.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quendal {

namespace {

// Signals of a fault in the program itself: often raised by the faulting instruction, so
// never blocked, and ended by the action found before (a sanitizer's report, or the core).
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// The other signals whose default action ends the process; SIGPIPE and SIGXFSZ have a
// handler of their own (IgnoredSignals). The real-time signals are added at run time.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2,   SIGALRM,
                                 SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};

bool IsFault(int s) {
  return std::find(std::begin(FaultSignals), std::end(FaultSignals), s) != std::end(FaultSignals);
}

// Every signal with a handler of ours.
template <typename F>
void ForEachHandled(F f) {
  for (int s : FaultSignals) f(s);
  for (int s : EndingSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) f(s);
}

sigset_t HandledSet(bool withFaults) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  ForEachHandled([&](int s) {
    if (withFaults || !IsFault(s)) sigaddset(&set, s);
  });
  return set;
}

// The state the handlers read. The restore bytes are kept twice: the main flow fills the
// copy not in use and then switches, so that a fault signal, which is never blocked, reads
// a complete copy.
struct Restore {
  int terminalFd = -1;
  termios saved{};
  int outputFd = -1;
  char bytes[2][256]{};
  std::size_t length[2]{};
};
Restore restore;
volatile sig_atomic_t activeCopy = 0;
// The terminal is in its own modes already (stopped, or continued but not yet taken).
volatile sig_atomic_t handedBack = 0;
volatile sig_atomic_t continuedFlag = 0;
volatile sig_atomic_t resizedFlag = 0;
struct sigaction previous[_NSIG];
bool installed[_NSIG];

void RestoreFromHandler() {
  if (handedBack) return;
  if (restore.outputFd >= 0) {
    const int copy = activeCopy;
    const char* p = restore.bytes[copy];
    std::size_t left = restore.length[copy];
    while (left > 0) {
      const ssize_t n = ::write(restore.outputFd, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
      } else if (!(n < 0 && errno == EINTR)) {
        break;
      }
    }
  }
  if (restore.terminalFd >= 0) tcsetattr(restore.terminalFd, TCSADRAIN, &restore.saved);
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RestoreFromHandler();
  struct sigaction action {};
  if (IsFault(signal)) {
    action = previous[signal];
  } else {
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
  }
  sigaction(signal, &action, nullptr);
  // Pending until this handler returns, then it takes its course; a fault raised by an
  // instruction also comes again when the instruction is retried.
  raise(signal);
  errno = savedErrno;
}

struct sigaction HandlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HandledSet(true);
  action.sa_flags = 0;  // no SA_RESTART: a wait for keys wakes up on a resize
  return action;
}

void OnStop(int) {
  const int savedErrno = errno;
  RestoreFromHandler();
  handedBack = 1;
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  raise(SIGTSTP);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // the process stops here until continued
  const struct sigaction again = HandlerAction(OnStop);
  sigaction(SIGTSTP, &again, nullptr);
  continuedFlag = 1;
  errno = savedErrno;
}

// A SIGPIPE or SIGXFSZ of the program's own write comes from the kernel as if the process
// had sent it to itself; the write then fails with its error, which is reported.
void OnWriteSignal(int signal, siginfo_t* info, void*) {
  if (info && info->si_code == SI_USER && info->si_pid == getpid()) return;
  OnEndingSignal(signal);
}

void OnContinue(int) {
  continuedFlag = 1;
}

void OnResize(int) {
  resizedFlag = 1;
}

}  // namespace

BlockedSignals::BlockedSignals() {
  const sigset_t set = HandledSet(false);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

BlockedSignals::~BlockedSignals() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

SignalHandlers::SignalHandlers() {
  BlockedSignals blocked;
  continuedFlag = 0;
  resizedFlag = 0;
  handedBack = 1;  // in its own modes until the run takes it
  ForEachHandled([](int s) {
    sigaction(s, nullptr, &previous[s]);
    installed[s] = false;
    if (previous[s].sa_handler == SIG_IGN && s != SIGCONT && s != SIGWINCH) return;
    void (*handler)(int) = s == SIGTSTP    ? OnStop
                           : s == SIGCONT  ? OnContinue
                           : s == SIGWINCH ? OnResize
                                           : OnEndingSignal;
    const struct sigaction action = HandlerAction(handler);
    installed[s] = sigaction(s, &action, nullptr) == 0;
  });
}

SignalHandlers::~SignalHandlers() {
  BlockedSignals blocked;
  ForEachHandled([](int s) {
    if (installed[s]) sigaction(s, &previous[s], nullptr);
    installed[s] = false;
  });
  ClearRestoreTarget();
}

void SetRestoreTarget(int terminalFd, const termios& saved, int outputFd) {
  restore.terminalFd = terminalFd;
  restore.saved = saved;
  restore.outputFd = outputFd;
}

void SetRestoreBytes(const std::string& bytes) {
  const int copy = 1 - activeCopy;
  restore.length[copy] = std::min(bytes.size(), sizeof restore.bytes[copy]);
  std::memcpy(restore.bytes[copy], bytes.data(), restore.length[copy]);
  activeCopy = copy;
}

void ClearRestoreTarget() {
  restore.terminalFd = -1;
  restore.outputFd = -1;
}

void MarkTerminalTaken() {
  handedBack = 0;
}

bool TakeContinued() {
  if (!continuedFlag) return false;
  continuedFlag = 0;
  return true;
}

bool TakeResized() {
  if (!resizedFlag) return false;
  resizedFlag = 0;
  return true;
}

IgnoredSignals::IgnoredSignals() {
  struct sigaction action {};
  action.sa_sigaction = OnWriteSignal;
  action.sa_mask = HandledSet(true);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGPIPE, &action, &pipe_);
  sigaction(SIGXFSZ, &action, &fileSize_);
  // One ignored at the start (nohup, a parent's choice) stays ignored.
  if (pipe_.sa_handler == SIG_IGN) sigaction(SIGPIPE, &pipe_, nullptr);
  if (fileSize_.sa_handler == SIG_IGN) sigaction(SIGXFSZ, &fileSize_, nullptr);
}

IgnoredSignals::~IgnoredSignals() {
  sigaction(SIGPIPE, &pipe_, nullptr);
  sigaction(SIGXFSZ, &fileSize_, nullptr);
}

}  // namespace quendal
