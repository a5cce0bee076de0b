// Time as the terminal layer needs it: a monotonic microsecond count for waits and
// deadlines, sleeping until such a time, the local time of day, and the program's clock.
#pragma once

#include <time.h>

#include <cstdint>

#include "console/devices.h"

namespace quendal {

class TerminalSession;

std::int64_t MonotonicUs();
timespec AsTimespec(std::int64_t us);
// Sleeps until the monotonic time given, through interruptions by signals.
void SleepUntilMonotonicUs(std::int64_t when);
// Seconds since local midnight, with the fraction of the second.
double SecondsSinceMidnight();

// The time of day from the system clock, in PC timer ticks. A pause first brings the
// terminal up to date, so that what was written shows while the program waits.
class RealClock : public Clock {
 public:
  explicit RealClock(TerminalSession& terminal) : terminal_(terminal) {}

  std::uint32_t TicksSinceMidnight() override;
  void Pause(double seconds) override;
  // Microseconds until the tick count next advances (at most one tick).
  std::int64_t UsUntilNextTick() const;

 private:
  TerminalSession& terminal_;
};

}  // namespace quendal
