// The end of a run (normal end, fatal error report, exit codes), tones and the clock.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "support/fakes.h"

namespace quendal::testing {
namespace {

// The tests supply just the words "Disk full"; the module and address after them are added by the
// report.
const Text ReportLine = "Disk full in module QUENDCFG at address 0001:0100";

// Opening the same file on channels 1 and 2 leaves channel 3 as the lowest free one, so
// FreeChannel giving 1 afterwards shows that the end of the run closed both.
TEST(ConsoleEnd, EndProgramClosesFilesSilencesAndGivesTheExitCode) {
  for (const int code : {exit_code::Success, exit_code::Aborted, exit_code::Failed}) {
    SCOPED_TRACE(code);
    ConsoleRig rig;
    rig.dir.Write("QUEN-DAL.HEX", ":1042\r\n");
    const int result = rig.Run([&](Console& c) {
      c.files.OpenFile("QUEN-DAL.HEX", 1);
      c.files.OpenFile("QUEN-DAL.HEX", 2);
      PlayTone(c, 440, 3);
      EndProgram(c, code);
    });
    EXPECT_EQ(result, code);
    EXPECT_EQ(rig.console.files.FreeChannel(), 1);
    ASSERT_FALSE(rig.speaker.events.empty());
    // The tone's own event comes first, so the last one is what tells whether the sound was
    // stopped.
    EXPECT_EQ(rig.speaker.events.back(), ToneEvent{ToneEvent::Silence});
  }
}

TEST(ConsoleEnd, BodyThatReturnsEndsWithSuccess) {
  ConsoleRig rig;
  EXPECT_EQ(rig.Run([](Console& c) { WriteLine(c, "done"); }), exit_code::Success);
  EXPECT_EQ(rig.RowTrimmed(1), "done");
  // The silence is sent even when nothing was played, and exactly once.
  EXPECT_EQ(rig.speaker.events, (std::vector<ToneEvent>{{ToneEvent::Silence}}));
}

// "abc" starts at column 10, so row 5 holds nine blanks before it and the cursor is left in
// mid-line. The report must therefore begin a new row, 6, and leave the cursor at the start of row
// 7.
TEST(ConsoleFatal, ReportStandsAtThePositionInItsColoursAndExitsWithTwo) {
  ConsoleRig rig;
  rig.keyboard.Keys("k");
  rig.dir.Write("QUEN-DAL.HEX", ":1042\r\n");
  const int result = rig.Run([](Console& c) {
    c.files.OpenFile("QUEN-DAL.HEX", 1);
    PlaceCursor(c, 5, 10);
    SetColor(c, 12, 1);
    WriteText(c, "abc");
    throw FatalError("Disk full");
  });
  EXPECT_EQ(result, exit_code::Failed);
  EXPECT_EQ(rig.RowTrimmed(5), "         abc");
  EXPECT_EQ(rig.RowTrimmed(6), ReportLine);
  EXPECT_EQ(rig.RowTrimmed(7), "");
  EXPECT_EQ(rig.console.screen.Row(), 7);
  EXPECT_EQ(rig.console.screen.Column(), 1);
  // The report keeps the colours that SetColor put in force before the error.
  EXPECT_EQ(rig.console.screen.At(6, 1), (Cell{'D', 12, 1}));
  // Files are closed; no key is awaited when not interactive.
  EXPECT_EQ(rig.console.files.FreeChannel(), 1);
  // The key "k" was queued before the run, so finding it unread proves that no key was taken.
  EXPECT_FALSE(rig.keyboard.Done());
  EXPECT_EQ(rig.keyboard.flushes, 0);
  EXPECT_EQ(rig.speaker.events, (std::vector<ToneEvent>{{ToneEvent::Silence}}));
}

TEST(ConsoleFatal, InteractiveReportWaitsForOneKey) {
  ConsoleRig rig(/*interactive=*/true);
  rig.keyboard.Idle(5).Keys("qz");
  const int result = rig.Run([](Console& c) {
    WriteText(c, "x");
    FatalErrorReport(c, "Disk full");
  });
  EXPECT_EQ(result, exit_code::Failed);
  EXPECT_EQ(rig.RowTrimmed(1), "x");
  EXPECT_EQ(rig.RowTrimmed(2), ReportLine);
  EXPECT_EQ(rig.RowTrimmed(3), "");
  EXPECT_EQ(rig.RowTrimmed(4), "Hit any key to return to system");
  EXPECT_EQ(rig.console.screen.Row(), 5);
  EXPECT_EQ(rig.console.screen.Column(), 1);
  // The flush must not cost the scripted keys: "z" can still be polled below.
  EXPECT_EQ(rig.keyboard.flushes, 1);
  // "q" ended the wait; "z" is still there.
  EXPECT_FALSE(rig.keyboard.Done());
  EXPECT_EQ(rig.keyboard.PollKey(), "z");
}

TEST(ConsoleTone, FrequencyAndLengthRanges) {
  // NaN compares false with everything, so a test for ticks below 0 or above 65535 alone would let
  // it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int hz;
    double ticks;
    bool legal;
  } cases[] = {
      {0, 0, true},        {37, 0.5, true},       {32767, 65535, true}, {440, 1, true},
      {36, 1, false},      {1, 1, false},         {-1, 1, false},       {32768, 1, false},
      {440, -0.01, false}, {440, 65535.5, false}, {440, nan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz, " << c.ticks << " ticks");
    ConsoleRig rig;
    if (c.legal) {
      PlayTone(rig.console, c.hz, c.ticks);
      EXPECT_EQ(rig.speaker.events, (std::vector<ToneEvent>{{ToneEvent::Tone, c.hz, c.ticks}}));
    } else {
      // A refused tone must be stopped before it reaches the speaker, so the event list is checked
      // after the error as well.
      try {
        PlayTone(rig.console, c.hz, c.ticks);
        ADD_FAILURE() << "no fatal error";
      } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "Illegal function call");
      }
      EXPECT_TRUE(rig.speaker.events.empty());
    }
  }
}

TEST(ConsoleClock, SecondsSinceMidnightInHundredths) {
  // Ticks are divided by 18.2 and the result is cut, not rounded, to hundredths: 18 ticks are
  // 0.989 seconds and are expected as 0.98, and 91 ticks are 5 seconds exactly.
  const std::pair<std::uint32_t, float> cases[] = {
      {0, 0.0f},
      {1, 0.05f},
      {18, 0.98f},
      {19, 1.04f},
      {91, 5.0f},
      {182, 10.0f},
      {18200, 1000.0f},
      {TicksPerDay / 2, 43200.0f},
      {TicksPerDay - 1, 86399.94f},
  };
  for (const auto& [ticks, seconds] : cases) {
    ConsoleRig rig;
    rig.clock.ticks = ticks;
    EXPECT_FLOAT_EQ(ClockSeconds(rig.console), seconds) << ticks << " ticks";
  }
}

}  // namespace
}  // namespace quendal::testing
