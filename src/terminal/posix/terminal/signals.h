// The signals of a run on a terminal. Every signal whose default action ends the process
// hands the terminal back (the prepared bytes written, the saved mode set) and then ends
// the process by that same signal; the suspend key hands it back and stops; continuing and
// resizing are noted for the main flow. The handlers use async-signal-safe calls only.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace quendal {

// Blocks the signals whose handlers touch the terminal for its lifetime, so that a handler
// never runs between two halves of a sequence or of a change of the handlers' state. The
// signals of faults are not blocked: a fault while they are blocked ends the process
// without any handler.
class BlockedSignals {
 public:
  BlockedSignals();
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t old_;
};

// The handlers for one run; the actions found before are put back on destruction. A
// signal that was ignored at the start (nohup, a background job) stays ignored.
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
};

// What a handler restores. Each call is made inside a BlockedSignals section.
// terminalFd: the input terminal whose mode is set back to saved (-1: none); outputFd: the
// terminal that gets the restore bytes (-1: none).
void SetRestoreTarget(int terminalFd, const termios& saved, int outputFd);
// The bytes that hand the terminal back from what it shows now (at most 255 bytes).
void SetRestoreBytes(const std::string& bytes);
// Nothing left to restore: the run has handed the terminal back itself.
void ClearRestoreTarget();
// The run has taken the terminal (its raw mode, its screen): at the start and again after
// a stop. Until then a handler leaves the terminal as it is.
void MarkTerminalTaken();

// A continue or a resize since the last call.
bool TakeContinued();
bool TakeResized();

// For its lifetime, SIGPIPE and SIGXFSZ that the kernel raises for the program's own write
// (a closed pipe, the file size limit) are passed over, so that they show as the failing
// call's error; the same signals sent by another process end the program as their default
// does, the terminal handed back first.
class IgnoredSignals {
 public:
  IgnoredSignals();
  ~IgnoredSignals();
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  struct sigaction pipe_ {};
  struct sigaction fileSize_ {};
};

}  // namespace quendal
