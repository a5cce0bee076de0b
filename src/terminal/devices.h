// The clock, the keyboard and the speaker of a run on a terminal or on redirected input.
#pragma once

#include <cstdint>
#include <optional>

#include "console/devices.h"
#include "terminal/key_decoder.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

namespace quendal {

// The time of day from the system clock, in PC timer ticks.
class RealClock : public Clock {
 public:
  explicit RealClock(Terminal& terminal) : terminal_(terminal) {}

  std::uint32_t TicksSinceMidnight() override;
  void Pause(double seconds) override;
  // Microseconds until the tick count next advances (at most one tick).
  std::int64_t UsUntilNextTick() const;

 private:
  Terminal& terminal_;
};

// Keys from the terminal, or from redirected input, decoded. A poll that finds no key
// waits until the clock next ticks (nothing the dialogue shows changes before that) or a
// byte arrives, so waiting for the user costs next to nothing. Ctrl-L redraws the screen
// and is no key; while the terminal is too small only Escape (and Ctrl-C) goes through.
// Redirected input ends at its end or at a NUL byte (no text of keys holds one).
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(int fd, bool utf8, std::int64_t escapeDelayMs, Terminal& terminal,
                   RealClock& clock)
      : fd_(fd), decoder_(utf8, escapeDelayMs), terminal_(terminal), clock_(clock) {}

  Text PollKey() override;
  void Flush() override;
  bool FromScript() const override { return !terminal_.InputIsTerminal(); }

  // Escape was given because the input had ended.
  bool AnsweredEndOfInput() const { return answeredEnd_; }

 private:
  // A decided key, else what arrives within waitUs (a pending ESC shortens the wait).
  std::optional<Text> Take(std::int64_t waitUs);
  void EndInput();

  int fd_;
  KeyDecoder decoder_;
  Terminal& terminal_;
  RealClock& clock_;
  bool ended_ = false;
  bool answeredEnd_ = false;
  bool idle_ = false;  // the last poll found no key
};

// The bell of the terminal, through the terminal so that the screen is up to date first.
class SpeakerHost : public TerminalSpeaker::Host {
 public:
  explicit SpeakerHost(Terminal& terminal) : terminal_(terminal) {}
  std::int64_t NowUs() override;
  void SleepUntilUs(std::int64_t when) override;
  void Ring(const std::string& bytes) override { terminal_.Ring(bytes); }

 private:
  Terminal& terminal_;
};

// The speaker where nothing is drawn: no bell to ring, so no tone to wait for.
class NoSpeaker : public Speaker {
 public:
  void Beep() override {}
  void PlayTone(int, double) override {}
  void Silence() override {}
};

}  // namespace quendal
