// The small interfaces behind which the keyboard, clock and speaker sit, so that the whole
// dialogue runs in-process in tests with scripted keys, a fake clock and a tone recorder.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace quendal {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Never waits for a key: the empty text when none is waiting, one character for an
  // ordinary key, character 0 and the scan code for an extended key. At the end of
  // redirected input it gives Escape (27) for ever. A real keyboard may sleep until the
  // next clock tick when no key is waiting, since nothing observable changes before it.
  virtual Text PollKey() = 0;
  // Empties what is waiting (used before the key press of the fatal error report).
  virtual void Flush() {}
  // The keys come from a pipe or a file, not from a person: a refused entry cannot be
  // typed again, so it ends the run.
  virtual bool FromScript() const { return false; }
};

// PC timer ticks: 18.2 a second.
inline constexpr double TicksPerSecond = 18.2;
inline constexpr std::uint32_t TicksPerDay = 1572480;  // 86400 s * 18.2

class Clock {
 public:
  virtual ~Clock() = default;
  // Timer ticks since local midnight, 0 to TicksPerDay - 1.
  virtual std::uint32_t TicksSinceMidnight() = 0;
  // Waits about the given time (the short pause of the fatal error report).
  virtual void Pause(double seconds) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Waits for a sounding tone to end, then rings the bell.
  virtual void Beep() = 0;
  // Waits until an earlier tone has (nearly) ended, starts this one and returns at once.
  // hz is 37 to 32767, or 0 for silence; ticks is the length in clock ticks.
  virtual void PlayTone(int hz, double ticks) = 0;
  // Stops a tone that is still sounding.
  virtual void Silence() = 0;
};

}  // namespace quendal
