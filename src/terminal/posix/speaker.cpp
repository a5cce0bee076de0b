/*
 * Times the terminal's bell as tones: each tone stores the moment it ends in toneEndUs_, and the
 * next tone or beep first sleeps until then, so PlayTone returns while its own tone still sounds.
 */
#include "terminal/speaker.h"

#include <algorithm>
#include <cmath>

#include "terminal/clock.h"
#include "terminal/terminal_session.h"

namespace quendal {

std::int64_t SpeakerHost::NowUs() {
  return MonotonicUs();
}

void SpeakerHost::SleepUntilUs(std::int64_t when) {
  SleepUntilMonotonicUs(when);
}

void SpeakerHost::Ring(const std::string& bytes) {
  terminal_.Ring(bytes);
}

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
    // Rounding alone could give 0: 400 us becomes 0 ms, which the clamp raises to 1.
    const auto ms = std::clamp<std::int64_t>(std::llround(lengthUs / 1000.0), 1, 1999);
    bytes = "\x1b[10;" + std::to_string(hz) + "]\x1b[11;" + std::to_string(ms) + "]";
  }
  host_.Ring(bytes + "\a");
}

void TerminalSpeaker::Silence() {
  // Nothing is sent to the terminal; only the remaining wait is dropped.
  toneEndUs_ = host_.NowUs();
}

}  // namespace quendal
