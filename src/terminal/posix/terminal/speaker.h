// The speaker of a run on a terminal: the terminal's bell, timed like the PC speaker's tones.
#pragma once

#include <cstdint>
#include <string>

#include "console/devices.h"

namespace quendal {

class TerminalSession;

// The bytes that give the Linux console's bell its usual pitch and length again.
inline constexpr const char* LinuxBellDefaults = "\x1b[10]\x1b[11]";

// Each tone and beep rings the bell (with the pitch and length set first on the Linux
// console); tones are timed, so that a further tone waits until the one sounding has ended
// and a beep waits for it too.
class TerminalSpeaker : public Speaker {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual std::int64_t NowUs() = 0;  // monotonic microseconds
    virtual void SleepUntilUs(std::int64_t when) = 0;
    virtual void Ring(const std::string& bytes) = 0;  // bell bytes for the terminal
  };

  TerminalSpeaker(Host& host, bool linuxConsole) : host_(host), linuxConsole_(linuxConsole) {}

  void Beep() override;
  void PlayTone(int hz, double ticks) override;
  void Silence() override;

 private:
  void WaitForTone();

  Host& host_;
  bool linuxConsole_;
  std::int64_t toneEndUs_ = 0;
};

// The real clock, and the bell rung through the terminal session so that the screen is up
// to date first.
class SpeakerHost : public TerminalSpeaker::Host {
 public:
  explicit SpeakerHost(TerminalSession& terminal) : terminal_(terminal) {}
  std::int64_t NowUs() override;
  void SleepUntilUs(std::int64_t when) override;
  void Ring(const std::string& bytes) override;

 private:
  TerminalSession& terminal_;
};

// The speaker where nothing is drawn: no bell to ring, so no tone to wait for.
class NoSpeaker : public Speaker {
 public:
  void Beep() override {}
  void PlayTone(int, double) override {}
  void Silence() override {}
};

}  // namespace quendal
