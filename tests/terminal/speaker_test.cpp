// The speaker's timing, on a fake clock and bell.
#include "terminal/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quendal::testing {
namespace {

// ---- The speaker's timing ------------------------------------------------------------

class FakeSpeakerHost : public TerminalSpeaker::Host {
 public:
  std::int64_t NowUs() override { return now; }
  void SleepUntilUs(std::int64_t when) override {
    slept.push_back(when - now);
    now = std::max(now, when);
  }
  void Ring(const std::string& bytes) override { rung.push_back({now, bytes}); }
  std::int64_t now = 1'000'000;
  std::vector<std::int64_t> slept;
  std::vector<std::pair<std::int64_t, std::string>> rung;
};

TEST(TerminalSpeakerTiming, FurtherTonesAndBeepsWaitForTheSoundingTone) {
  FakeSpeakerHost host;
  TerminalSpeaker speaker(host, false);
  speaker.PlayTone(800, 1);     // about 55 ms from 1 s
  speaker.PlayTone(1600, 0.5);  // waits for the first, about 27 ms
  host.now += 10'000;
  speaker.Beep();  // waits for the rest of the second
  ASSERT_EQ(host.rung.size(), 3u);
  EXPECT_EQ(host.rung[0], std::make_pair(std::int64_t{1'000'000}, std::string("\a")));
  EXPECT_EQ(host.rung[1].first, 1'054'945);
  EXPECT_EQ(host.rung[2].first, 1'054'945 + 27'473);
  EXPECT_EQ(host.slept, (std::vector<std::int64_t>{54'945, 27'473 - 10'000}));

  // Silence ends the wait; a silent tone (0 Hz) rings nothing but takes its time.
  speaker.PlayTone(800, 18.2);
  speaker.Silence();
  speaker.PlayTone(0, 1);
  speaker.Beep();
  EXPECT_EQ(host.rung.size(), 5u);
  EXPECT_EQ(host.rung[4].first - host.rung[3].first, 54'945);
}

TEST(TerminalSpeakerTiming, LinuxConsoleGetsPitchAndLengthFirst) {
  FakeSpeakerHost host;
  TerminalSpeaker speaker(host, true);
  speaker.PlayTone(1600, 0.5);
  speaker.Beep();
  speaker.PlayTone(440, 0);  // no length, nothing to hear
  ASSERT_EQ(host.rung.size(), 2u);
  EXPECT_EQ(host.rung[0].second, "\x1b[10;1600]\x1b[11;27]\a");
  EXPECT_EQ(host.rung[1].second, "\x1b[10]\x1b[11]\a");
}

}  // namespace
}  // namespace quendal::testing
