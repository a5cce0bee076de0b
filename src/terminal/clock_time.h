// Time as the terminal layer needs it: a monotonic microsecond count for waits and
// deadlines, sleeping until such a time, and the local time of day.
#pragma once

#include <time.h>

#include <cstdint>

namespace quendal {

std::int64_t MonotonicUs();
timespec AsTimespec(std::int64_t us);
// Sleeps until the monotonic time given, through interruptions by signals.
void SleepUntilMonotonicUs(std::int64_t when);
// Seconds since local midnight, with the fraction of the second.
double SecondsSinceMidnight();

}  // namespace quendal
