// The phase table as the verbs see it: check, the verdict in show, the sequence presets of
// set, apply and batch, and the verdict and warning whenever they change the table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "params/parameters.h"
#include "verbs/phase_table.h"
#include "verbs/verb_rig.h"
#include "verbs/verbs.h"

namespace quendal {
namespace {

using testing::SampleImage;
using testing::VerbRig;
using testing::VerbRun;
using testing::WithSlot;

// The expected outputs below spell this name out again, as in "QUEN-DAL.HEX unchanged: not
// rewritten", so a change here must be made there too.
const Text Image = "QUEN-DAL.HEX";

// The sample image with its phase table replaced: the count in slot 20, phase1 on in 21.
std::string WithTable(const std::vector<int>& entries, int count = -1) {
  // Slots that no entry reaches keep the sample's values: WithTable({}, 0) sets the count to 0 and
  // leaves 9 5 6 10 behind it.
  std::string image = SampleImage();
  // A negative count means as many as there are entries. Giving one lets the count disagree with
  // the entries, as the case of 9 phases with eight entries does.
  image = WithSlot(image, 20, ByteText(count < 0 ? static_cast<int>(entries.size()) : count));
  // WithSlot rights the checksum of the record it touches, which matters as the table spans two
  // records of eight slots: phase1 to phase3 are slots 21 to 23, and phase4, slot 24, begins the
  // next one.
  for (std::size_t i = 0; i < entries.size(); ++i)
    image = WithSlot(image, 21 + static_cast<int>(i), ByteText(entries[i]));
  return image;
}

// Gives the tests set, check and show on one image in a scratch directory, with the wiring passed
// to them as text. What one call writes stays for the next, so a test that needs the sample table
// again must write the image anew. Table reads the entries back through show, and so a test can
// compare what set stored and not just what it printed.
class Sequence : public ::testing::Test {
 protected:
  void SetUp() override { rig.Write(Image, SampleImage()); }

  // The wiring is dereferenced unchecked, so it must be one that ParseWiring accepts. It names the
  // outputs from bit 3 down to bit 0: in A+A-B+B- the value 9 (1001) turns on A+ and B-.
  VerbRun Set(std::vector<std::string> assignments, const char* wiring = "A+A-B+B-",
              WriteOptions options = {false, {}}) {
    return rig.Run([&](const VerbIo& io) {
      return SetVerb(io, Image, assignments, options, *ParseWiring(wiring));
    });
  }
  // Without a start rate check prints the rate but does not judge it.
  VerbRun Check(const char* wiring = "A+A-B+B-", std::optional<double> startRate = {}) {
    return rig.Run(
        [&](const VerbIo& io) { return CheckVerb(io, Image, *ParseWiring(wiring), startRate); });
  }
  nlohmann::json Show(const char* wiring = "A+A-B+B-") {
    const VerbRun r =
        rig.Run([&](const VerbIo& io) { return ShowVerb(io, Image, true, *ParseWiring(wiring)); });
    // Not an ASSERT, which cannot stand in a function that returns a value. After a failure the
    // parse below still runs, and throws if the output is no JSON.
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
  // The image's phase table, read back by show.
  std::vector<int> Table() {
    // The entries are plain numbers, so the default wiring serves here even when the table was
    // written for another.
    const nlohmann::json parameters = Show()["parameters"];
    std::vector<int> entries;
    // The image's own count sets how many are read, so a comparison with a literal table checks
    // the count as well: half must have raised it from 4 to 8.
    for (int i = 1; i <= parameters["phases"].get<int>(); ++i)
      entries.push_back(parameters["phase" + std::to_string(i)].get<int>());
    return entries;
  }

  VerbRig rig;
};

// Forward means A+, B-, A-, B+ in turn, whatever bits these are. Full step holds two neighbours at
// once: A+ with B- is 9 in both A+A-B+B- and A+B+A-B-, but the next, B- with A-, is 5 in the first
// and 3 in the second.
TEST_F(Sequence, PresetsWriteTheForwardTableOfTheWiring) {
  struct Case {
    const char* wiring;
    const char* preset;
    std::vector<int> table;
    const char* out;  // nullptr: not compared
    const char* verdict;
  };
  // The sample already holds the full step table 9 5 6 10 for A+A-B+B-, so the first case changes
  // nothing and prints no sequence line. Reverse keeps phase1 and turns the rest round: 9 5 6 10
  // becomes 9 10 6 5, and so phase1 and phase3 go unmentioned.
  const Case cases[] = {
      {"A+A-B+B-",
       "full",
       {9, 5, 6, 10},
       "QUEN-DAL.HEX unchanged: not rewritten\n",
       "full step, forward"},
      {"A+A-B+B-",
       "wave",
       {8, 1, 4, 2},
       "phase1: 9 -> 8\nphase2: 5 -> 1\nphase3: 6 -> 4\nphase4: 10 -> 2\n"
       "sequence: wave drive, forward\n",
       "wave drive, forward"},
      {"A+A-B+B-", "half", {9, 1, 5, 4, 6, 2, 10, 8}, nullptr, "half step, forward"},
      {"A+A-B+B-",
       "reverse",
       {9, 10, 6, 5},
       "phase2: 5 -> 10\nphase4: 10 -> 5\nsequence: full step, reverse\n",
       "full step, reverse"},
      {"A+B+A-B-", "full", {9, 3, 6, 12}, nullptr, "full step, forward"},
      {"B-A+A-B+", "half", ForwardTable(StepMode::Half, *ParseWiring("B-A+A-B+")), nullptr,
       "half step, forward"},
  };
  for (const Case& t : cases) {
    // Starts from the sample again, as reverse works on the table it finds and the outputs list
    // changes against it.
    rig.Write(Image, SampleImage());
    const VerbRun r = Set({std::string("sequence=") + t.preset}, t.wiring);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (t.out) {
      EXPECT_EQ(r.out, t.out);
    } else {
      EXPECT_NE(r.out.find(std::string("sequence: ") + t.verdict), r.out.npos) << r.out;
    }
    EXPECT_EQ(Table(), t.table) << t.wiring << " " << t.preset;
    const VerbRun c = Check(t.wiring);
    EXPECT_EQ(c.code, 0) << c.out;
    // The newlines on both sides make the verdict match as a whole line, not as part of a longer
    // one.
    EXPECT_NE(c.out.find(std::string("\n") + t.verdict + "\n"), std::string::npos) << c.out;
  }
  // Half step reversed, then reversed again: the forward table back.
  rig.Write(Image, SampleImage());
  ASSERT_EQ(Set({"sequence=half"}).code, 0);
  ASSERT_EQ(Set({"sequence=reverse"}).code, 0);
  EXPECT_EQ(Table(), (std::vector<int>{9, 8, 10, 2, 6, 4, 5, 1}));
  ASSERT_EQ(Set({"sequence=reverse"}).code, 0);
  EXPECT_EQ(Table(), (std::vector<int>{9, 1, 5, 4, 6, 2, 10, 8}));
}

// A refusal is exit code 2, with the image byte for byte as it was. The message names the preset
// first in whichever order the two were given.
TEST_F(Sequence, APresetCannotStandWithThePhaseTable) {
  struct Case {
    std::string image;
    std::vector<std::string> assignments;
    const char* err;
  };
  const Case cases[] = {
      {SampleImage(),
       {"sequence=full", "phases=4"},
       "quendal-cfg: sequence=full cannot stand with phases: the preset writes the whole phase "
       "table\n"},
      {SampleImage(),
       {"phase2=3", "sequence=half"},
       "quendal-cfg: sequence=half cannot stand with phase2: the preset writes the whole phase "
       "table\n"},
      {SampleImage(), {"sequence=full", "sequence=wave"}, "quendal-cfg: sequence given twice\n"},
      {SampleImage(),
       {"sequence=diagonal"},
       "quendal-cfg: sequence=diagonal refused: accepted full, wave, half or reverse\n"},
      {WithTable({}, 0),
       {"sequence=reverse"},
       "quendal-cfg: sequence=reverse refused: the image has 0 phases, no table of 1 to 8 "
       "phases to reverse\n"},
      {WithTable({9, 5, 6, 10, 9, 5, 6, 10}, 9),
       {"sequence=reverse"},
       "quendal-cfg: sequence=reverse refused: the image has 9 phases, no table of 1 to 8 "
       "phases to reverse\n"},
  };
  for (const Case& t : cases) {
    rig.Write(Image, t.image);
    const VerbRun r = Set(t.assignments);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, t.err);
    EXPECT_EQ(rig.Read(Image), t.image);
  }
  // A profile says on which line.
  rig.Write(Image, SampleImage());
  rig.Write("board.profile", "# half step\nsequence = half\n\nphase3 = 5\n");
  const VerbRun r = rig.Run([&](const VerbIo& io) {
    return ApplyVerb(io, Image, "board.profile", {false, {}}, Wiring{});
  });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "quendal-cfg: board.profile:4: sequence=half cannot stand with phase3: the preset "
            "writes the whole phase table\n");
  EXPECT_EQ(rig.Read(Image), SampleImage());
}

// Faults do not stop the write: the code stays 0 and the warning goes to the error output. 5 is A-
// with B- and 10 is A+ with B+, so both windings flip at each step, also from phase4 back to
// phase1.
TEST_F(Sequence, ATableWithFaultsIsWrittenWithOneWarning) {
  const VerbRun r = Set({"phase1=5", "phase2=10", "phase3=5", "phase4=10"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string jump =
      "180-degree jump (direction undefined: the motor vibrates): phase1 to phase2, phase2 to "
      "phase3, phase3 to phase4, phase4 to phase1";
  EXPECT_EQ(r.out, "phase1: 9 -> 5\nphase2: 5 -> 10\nphase3: 6 -> 5\nsequence: " + jump + "\n");
  EXPECT_EQ(r.err, "quendal-cfg: warning: the phase table has faults: " + jump + "\n");
  EXPECT_EQ(Table(), (std::vector<int>{5, 10, 5, 10}));
  // Values that leave the table alone say nothing of it, faults or not.
  const VerbRun delay = Set({"delay=20"});
  EXPECT_EQ(delay.out, "delay: 10 -> 20\n");
  EXPECT_EQ(delay.err, "");
  // Two faults, one line; a dry run warns too; outputs above bit 3 are not judged.
  rig.Write(Image, SampleImage());
  const VerbRun dry = Set({"phase1=0", "phase2=12"}, "A+A-B+B-", {true, {}});
  EXPECT_EQ(dry.err,
            "quendal-cfg: warning: the phase table has faults: no winding on (the rotor is free "
            "for that step): phase1; both ends of one winding on (a short through the driver, "
            "or no field): phase2 (A)\n");
  // 16 is bit 4, beyond the four outputs the wiring names, so the table gets no verdict and no
  // warning. The dry run before it left the sample's table in place.
  const VerbRun high = Set({"phase1=16"});
  EXPECT_EQ(high.err, "");
  EXPECT_NE(high.out.find("sequence: not checked: phase1 = 16 uses outputs above bit 3"),
            std::string::npos)
      << high.out;
}

TEST_F(Sequence, BatchTakesASequenceColumn) {
  // An empty cell leaves the image's value alone, so plain, with just a delay, says nothing of the
  // sequence. The odd row gives 6 5 6 10: 6 to 5 and 10 to 6 run backwards, the other two steps
  // forwards.
  rig.Write("boards.csv",
            "board,sequence,phase1,delay\n"
            "wave,wave,,\n"
            "back,reverse,,20\n"
            "odd,,6,\n"
            "plain,,,30\n");
  const VerbRun r = rig.Run([&](const VerbIo& io) {
    return BatchVerb(io, Image, "boards.csv", "out", false, *ParseWiring("A+A-B+B-"));
  });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "out/wave.hex: phase1: 9 -> 8, phase2: 5 -> 1, phase3: 6 -> 4, phase4: 10 -> 2, "
            "sequence: wave drive, forward\n"
            "out/back.hex: phase2: 5 -> 10, phase4: 10 -> 5, delay: 10 -> 20, sequence: full "
            "step, reverse\n"
            "out/odd.hex: phase1: 9 -> 6, sequence: mixed directions (the motor rocks back and "
            "forth): forward phase2 to phase3, phase3 to phase4; reverse phase1 to phase2, "
            "phase4 to phase1\n"
            "out/plain.hex: delay: 10 -> 30\n");
  EXPECT_EQ(r.err,
            "quendal-cfg: warning: out/odd.hex: the phase table has faults: mixed directions (the "
            "motor rocks back and forth): forward phase2 to phase3, phase3 to phase4; reverse "
            "phase1 to phase2, phase4 to phase1\n");
  EXPECT_EQ(rig.Read("out/wave.hex"), WithTable({8, 1, 4, 2}));

  // Both bad rows are reported in one run, and the output directory is not even made.
  rig.Write("bad.csv", "board,sequence,phases\nx,half,8\ny,sideways,\n");
  const VerbRun bad =
      rig.Run([&](const VerbIo& io) { return BatchVerb(io, Image, "bad.csv", "none", false, {}); });
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err,
            "quendal-cfg: bad.csv:2: sequence=half cannot stand with phases: the preset writes "
            "the whole phase table\n"
            "quendal-cfg: bad.csv:3: column sequence: sequence=sideways refused: accepted full, "
            "wave, half or reverse\n");
  EXPECT_FALSE(rig.Exists("none"));
}

TEST_F(Sequence, ShowGivesTheVerdict) {
  const auto verdict = [](const char* mode, const char* direction,
                          std::vector<std::string> faults) {
    nlohmann::json json;
    // A null pointer must become JSON null here, since a json string cannot be built from one.
    json["mode"] = mode ? nlohmann::json(mode) : nlohmann::json(nullptr);
    json["direction"] = direction ? nlohmann::json(direction) : nlohmann::json(nullptr);
    json["faults"] = faults;
    return json;
  };
  EXPECT_EQ(Show()["sequence"], verdict("full", "forward", {}));
  // With B's ends swapped the same table turns the other way: 9 is now A+ with B+, and 5 is A-
  // with B+.
  EXPECT_EQ(Show("A+A-B-B+")["sequence"], verdict("full", "reverse", {}));
  // In A+B+A-B- the value 5 (0101) is B+ with B-, and 10 (1010) is A+ with A-.
  EXPECT_EQ(Show("A+B+A-B-")["sequence"],
            verdict(nullptr, nullptr,
                    {"both ends of one winding on (a short through the driver, or no field): "
                     "phase2 (B), phase4 (A)"}));
  const auto text = [&](const char* wiring) {
    return rig
        .Run([&](const VerbIo& io) { return ShowVerb(io, Image, false, *ParseWiring(wiring)); })
        .out;
  };
  EXPECT_NE(text("A+A-B+B-").find("\n  sequence              full step, forward\n"),
            std::string::npos)
      << text("A+A-B+B-");
  EXPECT_NE(text("A+B+A-B-").find("\n  sequence              both ends of one winding on"),
            std::string::npos);
  // 0x18 has bit 4 set. The JSON then has neither mode nor faults; the reason stands in the text
  // form.
  rig.Write(Image, WithTable({9, 5, 6, 0x18}));
  EXPECT_EQ(Show()["sequence"], verdict(nullptr, nullptr, {}));
  EXPECT_NE(text("A+A-B+B-").find("  sequence              not checked: phase4 = 24"),
            std::string::npos);
}

// Exit code 1 means a fault in the table or the rate, 0 none found, which includes a table that
// was not checked, and 2 an image that cannot be read.
TEST_F(Sequence, CheckPrintsTheVerdictOrEachFaultAndTheRates) {
  struct Case {
    std::string image;
    const char* wiring;
    std::optional<double> startRate;
    int code;
    std::string out;
  };
  const std::string table = "phase table: 9 5 6 10 (wiring A+A-B+B-)\n";
  const std::string rate = "rate: 100 steps per second (delay 10 ms)";
  // A delay of 10 ms gives 1000 / 10 = 100 steps per second. A start rate of 100 is met but not
  // exceeded, while 80 is a fault. Delay 0 has no rate to compare, so even 250 counts as exceeded.
  // Where the table has no verdict, the rate is not given in full steps and a start rate is not
  // judged.
  const Case cases[] = {
      {SampleImage(),
       "A+A-B+B-",
       {},
       0,
       table + "full step, forward\n" + rate + ", 100 full steps per second\n"},
      {SampleImage(), "A+A-B+B-", 100, 0,
       table + "full step, forward\n" + rate +
           ", 100 full steps per second\nstart rate 100 full steps per second: not exceeded\n"},
      {SampleImage(), "A+A-B+B-", 80, 1,
       table + "full step, forward\n" + rate +
           ", 100 full steps per second\nfault: 100 full steps per second, above the start "
           "rate of 80 (without a ramp the motor may stall)\n"},
      {WithSlot(WithTable({9, 1, 5, 4, 6, 2, 10, 8}), 10, "00"), "A+A-B+B-", 250, 1,
       "phase table: 9 1 5 4 6 2 10 8 (wiring A+A-B+B-)\nhalf step, forward\nrate: delay 0, "
       "as fast as the controller steps\nfault: delay 0 steps as fast as the controller can, "
       "with no ramp: above the start rate of 250 full steps per second (the motor may "
       "stall)\n"},
      {WithTable({9, 9, 0, 10}), "A+A-B+B-", 80, 1,
       "phase table: 9 9 0 10 (wiring A+A-B+B-)\n"
       "fault: no winding on (the rotor is free for that step): phase3\n"
       "fault: repeat, a step of 0 degrees (the motor stands for that step): phase1 to phase2\n" +
           rate + "\nstart rate not judged: the phase table has no verdict\n"},
      {WithTable({9, 5, 6, 10}),
       "A+B+A-B-",
       {},
       1,
       "phase table: 9 5 6 10 (wiring A+B+A-B-)\nfault: both ends of one winding on (a short "
       "through the driver, or no field): phase2 (B), phase4 (A)\n" +
           rate + "\n"},
      {WithTable({0x30, 0x60}), "A+A-B+B-", 80, 0,
       "phase table: 48 96 (wiring A+A-B+B-)\nnot checked: phase1 = 48 uses outputs above bit "
       "3: not a two-winding table on these outputs\n" +
           rate + "\nstart rate not judged: the phase table has no verdict\n"},
      {WithTable({}, 0),
       "A+A-B+B-",
       {},
       1,
       "phase table: phases = 0 (wiring A+A-B+B-)\nfault: no phase table: the phase count is "
       "0\n" +
           rate + "\n"},
  };
  for (const Case& t : cases) {
    rig.Write(Image, t.image);
    const VerbRun r = Check(t.wiring, t.startRate);
    EXPECT_EQ(r.code, t.code) << r.out << r.err;
    EXPECT_EQ(r.out, t.out);
    // Check's faults are its result and go to standard output, unlike the warnings of set and
    // batch.
    EXPECT_EQ(r.err, "");
  }
  rig.Write(Image, "not an image\n");
  EXPECT_EQ(Check().code, 2);
}

}  // namespace
}  // namespace quendal
