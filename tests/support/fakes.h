// In-process stand-ins for the keyboard, clock and speaker, and a console on a scratch
// directory, so that tests drive the dialogue with scripted keys and read rows, colours,
// tones and files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/scratch_dir.h"

namespace quendal::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::uint32_t ticks = 18200) : ticks(ticks) {}
  std::uint32_t TicksSinceMidnight() override { return ticks % TicksPerDay; }
  void Pause(double) override {}
  void Advance(std::uint32_t count = 1) { ticks = (ticks + count) % TicksPerDay; }
  std::uint32_t ticks;
};

// A script of keys. Each empty poll advances the clock by one tick, so a loop that polls
// without pause sees time pass; Idle(n) gives n empty polls before the next key. After the
// script, every poll gives Escape (the end of redirected input); a runaway loop fails.
class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}

  FakeKeyboard& Keys(const std::string& keys) {
    for (char k : keys) steps_.push_back({std::string(1, k), 0});
    return *this;
  }
  FakeKeyboard& Key(const std::string& key) {  // one key, e.g. {'\0', 'K'}
    steps_.push_back({key, 0});
    return *this;
  }
  FakeKeyboard& Idle(int polls) {
    steps_.push_back({"", polls});
    return *this;
  }

  Text PollKey() override {
    if (++polls_ > 5'000'000) throw std::runtime_error("runaway key loop");
    while (!steps_.empty()) {
      Step& step = steps_.front();
      if (step.key.empty()) {
        if (step.idlePolls > 0) {
          --step.idlePolls;
          clock_.Advance();
          return "";
        }
        steps_.pop_front();
        continue;
      }
      Text key = step.key;
      steps_.pop_front();
      return key;
    }
    ++pollsAfterScript;
    return "\x1b";
  }

  // Counts the calls; the scripted keys stay, as keys typed after the flush.
  void Flush() override { ++flushes; }
  // Set: the keys stand for a pipe or a file rather than a person.
  bool FromScript() const override { return fromScript; }
  bool fromScript = false;

  bool Done() const { return steps_.empty(); }
  int pollsAfterScript = 0;
  int flushes = 0;

 private:
  FakeClock& clock_;
  struct Step {
    std::string key;  // empty for a run of empty polls
    int idlePolls = 0;
  };
  std::deque<Step> steps_;
  long polls_ = 0;
};

struct ToneEvent {
  enum Kind { Bell, Tone, Silence } kind;
  int hz = 0;
  double ticks = 0;
  bool operator==(const ToneEvent&) const = default;
};

class FakeSpeaker : public Speaker {
 public:
  void Beep() override { events.push_back({ToneEvent::Bell}); }
  void PlayTone(int hz, double ticks) override { events.push_back({ToneEvent::Tone, hz, ticks}); }
  void Silence() override { events.push_back({ToneEvent::Silence}); }
  // The bells and tones, without the silencing at the end of the program.
  std::vector<ToneEvent> Sounds() const {
    std::vector<ToneEvent> sounds;
    for (const auto& e : events)
      if (e.kind != ToneEvent::Silence) sounds.push_back(e);
    return sounds;
  }
  std::vector<ToneEvent> events;
};

// Keyboard, clock, speaker and a console working in a scratch directory.
struct ConsoleRig {
  explicit ConsoleRig(bool interactive = false)
      : keyboard(clock), console(keyboard, clock, speaker, dir.fd, interactive) {}
  // Runs body as the program would; returns the exit code.
  int Run(const std::function<void(Console&)>& body) { return RunProgram(console, body); }
  Text Row(int row) const { return console.screen.RowText(row); }
  // The row without its trailing blanks.
  Text RowTrimmed(int row) const {
    Text text = Row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  ScratchDir dir;
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeSpeaker speaker;
  Console console;
};

}  // namespace quendal::testing
