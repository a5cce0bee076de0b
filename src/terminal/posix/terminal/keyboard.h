// The keyboard of a run on a terminal or on redirected input.
#pragma once

#include <cstdint>
#include <optional>

#include "console/devices.h"
#include "terminal/key_decoder.h"

namespace quendal {

class RealClock;
class TerminalSession;

// Keys from the terminal, or from redirected input, decoded. A poll that finds no key
// waits until the clock next ticks (nothing the dialogue shows changes before that) or a
// byte arrives, so waiting for the user costs next to nothing. Ctrl-L redraws the screen
// and is no key; while the terminal is too small only Escape (and Ctrl-C) goes through.
// Redirected input ends at its end or at a NUL byte (no text of keys holds one).
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(int fd, bool utf8, std::int64_t escapeDelayMs, TerminalSession& terminal,
                   RealClock& clock)
      : fd_(fd), decoder_(utf8, escapeDelayMs), terminal_(terminal), clock_(clock) {}

  Text PollKey() override;
  void Flush() override;
  bool FromScript() const override;

  // Escape was given because the input had ended.
  bool AnsweredEndOfInput() const { return answeredEnd_; }

 private:
  // A decided key, else what arrives within waitUs (a pending ESC shortens the wait).
  std::optional<Text> Take(std::int64_t waitUs);
  void EndInput();

  int fd_;
  KeyDecoder decoder_;
  TerminalSession& terminal_;
  RealClock& clock_;
  bool ended_ = false;
  bool answeredEnd_ = false;
  bool idle_ = false;  // the last poll found no key
};

}  // namespace quendal
