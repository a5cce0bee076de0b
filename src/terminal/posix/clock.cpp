#include "terminal/clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "terminal/terminal_session.h"

namespace quendal {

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

double SecondsSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + std::min(local.tm_sec, 59) +
         ts.tv_nsec / 1e9;
}

std::uint32_t RealClock::TicksSinceMidnight() {
  const auto ticks = static_cast<std::uint32_t>(SecondsSinceMidnight() * TicksPerSecond);
  return std::min(ticks, TicksPerDay - 1);
}

void RealClock::Pause(double seconds) {
  terminal_.Refresh();
  SleepUntilMonotonicUs(MonotonicUs() + static_cast<std::int64_t>(seconds * 1e6));
}

std::int64_t RealClock::UsUntilNextTick() const {
  const double now = SecondsSinceMidnight();
  const double next = (std::floor(now * TicksPerSecond) + 1) / TicksPerSecond;
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil((next - now) * 1e6)) + 1, 1,
                                  60'000);
}

}  // namespace quendal
