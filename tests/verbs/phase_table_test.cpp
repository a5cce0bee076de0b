/*
 * Checks the judgement of stepper motor phase tables: whether a cycle of output patterns turns the
 * field evenly one way, what is wrong with it if not, and how fast it steps. Lists of numbers go
 * to CheckPhaseTable with a wiring, which assigns the winding ends to output bits, and the
 * verdict's mode, direction and faults are compared. CheckRate builds on that verdict, so a start
 * rate can be judged only for a table without faults. ForwardTable and ReversedTable work the
 * other way round and make tables that the check must recognise.
 */
#include "verbs/phase_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quendal {
namespace {

using K = FaultKind;

// An unchecked verdict has to be caught first, because it has no mode either and would read as
// "-". The direction is read only when there is a mode, which relies on the two being set
// together.
std::string Verdict(const PhaseVerdict& v) {
  if (!v.checked) return "not checked";
  if (!v.mode) return "-";
  return std::string(ModeName(*v.mode)) + " " + DirectionName(*v.direction);
}

// The order is kept, so the expected lists fix the order in which faults are reported as well as
// their kinds.
std::vector<K> Kinds(const std::vector<Fault>& faults) {
  std::vector<K> kinds;
  for (const Fault& f : faults) kinds.push_back(f.kind);
  return kinds;
}

// The count is separate from the entries so that the two can disagree: nine phases with eight
// entries is one of the faults.
struct TableCase {
  int count;  // -1: the number of entries
  std::vector<int> entries;
  const char* wiring;
  const char* verdict;  // "full forward", "-" (faults), "not checked"
  std::vector<K> faults;
};

TEST(PhaseTable, VerdictsAndFaults) {
  // The first end named is on bit 3 and the last on bit 0. So 9, binary 1001, switches on A+ and
  // B-, and 5, binary 0101, switches on A- and B-.
  const char* d = "A+A-B+B-";
  // The half-step order 9, 1, 5, 4, 6, 2, 10, 8 gives the field eight positions, 45 degrees apart.
  // Full and wave tables move by two of them, half tables by one; three is a wide step and four a
  // half turn. The step from the last phase back to the first counts too: {9, 10} goes back two
  // and then forward two, hence mixed directions.
  const TableCase cases[] = {
      // Each mode both ways, on the default wiring.
      {-1, {9, 5, 6, 10}, d, "full forward", {}},
      {-1, {9, 10, 6, 5}, d, "full reverse", {}},
      {-1, {8, 1, 4, 2}, d, "wave forward", {}},
      {-1, {8, 2, 4, 1}, d, "wave reverse", {}},
      {-1, {9, 1, 5, 4, 6, 2, 10, 8}, d, "half forward", {}},
      {-1, {9, 8, 10, 2, 6, 4, 5, 1}, d, "half reverse", {}},
      {-1, {5, 6, 10, 9, 5, 6, 10, 9}, d, "full forward", {}},  // two turns of the field
      // Every fault.
      {0, {}, d, "-", {K::NoTable}},
      {9, {9, 5, 6, 10, 9, 5, 6, 10}, d, "-", {K::TooManyPhases}},
      {-1, {9}, d, "-", {K::OnePhase}},
      {-1, {9, 0, 6, 10}, d, "-", {K::NoWinding}},  // steps to and from 0 not judged
      {-1, {9, 12, 6, 10}, d, "-", {K::BothEnds}},
      {-1, {9, 7, 6, 10}, d, "-", {K::BothEnds}},  // B+ and B- with A-
      {-1, {9, 9, 5, 6, 10}, d, "-", {K::Repeat}},
      {-1, {5, 10, 5, 10}, d, "-", {K::HalfTurn}},
      {-1, {9, 4, 10}, d, "-", {K::WideStep}},
      {-1, {9, 5, 9, 10}, d, "-", {K::MixedDirection}},
      {-1, {9, 5, 6, 10, 8}, d, "-", {K::MixedSize}},
      {-1, {9, 10}, d, "-", {K::MixedDirection}},
      {-1, {0}, d, "-", {K::OnePhase, K::NoWinding}},
      {-1,
       {9, 0, 5, 5, 1, 6, 10},
       d,
       "-",
       {K::NoWinding, K::Repeat, K::WideStep, K::MixedDirection, K::MixedSize}},
      {-1, {9, 0, 5, 5, 10, 6}, d, "-", {K::NoWinding, K::Repeat, K::HalfTurn}},
      // Another wiring: its own full-step table turns, the default one shorts windings.
      {-1, {9, 3, 6, 12}, "A+B+A-B-", "full forward", {}},
      {-1, {9, 12, 6, 3}, "A+B+A-B-", "full reverse", {}},
      {-1, {9, 5, 6, 10}, "A+B+A-B-", "-", {K::BothEnds}},
      {-1, {9, 5, 6, 10}, "B-B+A-A+", "full reverse", {}},
      // Outputs above bit 3: no verdict and no fault, whatever else the table holds.
      {-1, {9, 5, 6, 16}, d, "not checked", {}},
      {-1, {0, 0x90}, d, "not checked", {}},
  };
  for (const TableCase& t : cases) {
    const PhaseTable table{t.count < 0 ? static_cast<int>(t.entries.size()) : t.count, t.entries};
    // The result is used without a test, so a row's wiring must be one that ParseWiring accepts.
    const PhaseVerdict v = CheckPhaseTable(table, *ParseWiring(t.wiring));
    std::string name;
    for (int e : t.entries) name += std::to_string(e) + " ";
    name += t.wiring;
    EXPECT_EQ(Verdict(v), t.verdict) << name;
    EXPECT_EQ(Kinds(v.faults), t.faults) << name << ": " << VerdictSummary(v);
    // Mode and direction are present together or missing together; Verdict depends on this.
    EXPECT_EQ(v.direction.has_value(), v.mode.has_value()) << name;
  }
}

TEST(PhaseTable, FaultLinesNameThePhases) {
  const Wiring w;
  const auto faults = [&](std::vector<int> entries) {
    return CheckPhaseTable({static_cast<int>(entries.size()), entries}, w).faults;
  };
  EXPECT_EQ(faults({5, 10, 5, 10})[0].text,
            "180-degree jump (direction undefined: the motor vibrates): phase1 to phase2, "
            "phase2 to phase3, phase3 to phase4, phase4 to phase1");
  // On the eight field positions these entries are 0, 2, 0 and 6. The steps are +2, -2, -2 and,
  // from 6 round to 0, +2, so the last one is listed as forward from phase4 to phase1.
  EXPECT_EQ(faults({9, 5, 9, 10})[0].text,
            "mixed directions (the motor rocks back and forth): forward phase1 to phase2, "
            "phase4 to phase1; reverse phase2 to phase3, phase3 to phase4");
  // Here 12 switches on both ends of A, and 15 both ends of both windings, so the windings are
  // named for each phase.
  EXPECT_EQ(faults({9, 12, 6, 15})[0].text,
            "both ends of one winding on (a short through the driver, or no field): "
            "phase2 (A), phase4 (A and B)");
  EXPECT_EQ(faults({9, 0, 6, 10})[0].text,
            "no winding on (the rotor is free for that step): phase2");
  // 32 is bit 5, which no end of the wiring uses, so the table cannot be judged.
  const PhaseVerdict unchecked = CheckPhaseTable({2, {9, 32}}, w);
  EXPECT_EQ(VerdictSummary(unchecked),
            "not checked: phase2 = 32 uses outputs above bit 3: not a two-winding table on "
            "these outputs");
  EXPECT_EQ(VerdictSummary(CheckPhaseTable({4, {9, 5, 6, 10}}, w)), "full step, forward");
  EXPECT_EQ(VerdictSummary(CheckPhaseTable({4, {8, 2, 4, 1}}, w)), "wave drive, reverse");
  // The summary gives the first fault and counts the rest. The second one is the repeat from
  // phase3 back to phase1, both 9.
  EXPECT_EQ(VerdictSummary(CheckPhaseTable({3, {9, 0, 9}}, w)),
            "no winding on (the rotor is free for that step): phase2 (and 1 more)");
}

// The length alone does not decide: "A+ A-B+B" and "AA--BB++" also have eight characters, and
// "A+A+B+B-" is well formed but names one end twice and another not at all.
TEST(PhaseTable, WiringsAreTheFourEndsEachOnce) {
  EXPECT_EQ(WiringText(*ParseWiring("A+A-B+B-")), "A+A-B+B-");
  EXPECT_EQ(*ParseWiring("A+A-B+B-"), Wiring{});
  EXPECT_EQ(WiringText(*ParseWiring("B-A+B+A-")), "B-A+B+A-");
  for (const char* bad :
       {"", "A+A-B+", "A+A-B+B-A+", "A+A+B+B-", "a+a-b+b-", "A+A-B+C-", "A+ A-B+B", "AA--BB++"})
    EXPECT_FALSE(ParseWiring(bad)) << bad;
}

// An empty startRate means that none was given, and then no line or fault about it may appear.
struct RateCase {
  std::vector<int> entries;
  int delay;
  std::optional<double> startRate;
  std::vector<std::string> lines;
  std::vector<K> faults;
};

// The rate is 1000 divided by the delay in milliseconds. Two half steps make one full step, so a
// delay of 10 gives 100 steps but only 50 full steps per second, and the start rate is compared
// with the latter. An equal rate is not exceeded. A delay of 0 has no finite rate, which is a
// fault only if a start rate was given.
TEST(PhaseTable, RatesWithAndWithoutAStartRate) {
  const std::vector<int> full = {9, 5, 6, 10}, half = {9, 1, 5, 4, 6, 2, 10, 8},
                         faulty = {5, 10, 5, 10};
  const std::string r100 = "rate: 100 steps per second (delay 10 ms)";
  const RateCase cases[] = {
      {full, 10, {}, {r100 + ", 100 full steps per second"}, {}},
      {half, 10, {}, {r100 + ", 50 full steps per second"}, {}},
      {full,
       3,
       {},
       {"rate: 333.33 steps per second (delay 3 ms), 333.33 full steps per second"},
       {}},
      {full, 0, {}, {"rate: delay 0, as fast as the controller steps"}, {}},
      {faulty, 10, {}, {r100}, {}},
      {full,
       10,
       100,
       {r100 + ", 100 full steps per second", "start rate 100 full steps per second: not exceeded"},
       {}},
      {full, 10, 99.5, {r100 + ", 100 full steps per second"}, {K::AboveStartRate}},
      {half,
       10,
       60,
       {r100 + ", 50 full steps per second", "start rate 60 full steps per second: not exceeded"},
       {}},
      {half, 10, 40, {r100 + ", 50 full steps per second"}, {K::AboveStartRate}},
      {full, 0, 500, {"rate: delay 0, as fast as the controller steps"}, {K::NoDelay}},
      {faulty,
       1,
       10,
       {"rate: 1000 steps per second (delay 1 ms)",
        "start rate not judged: the phase table has no verdict"},
       {}},
      {{9, 5, 6, 16},
       0,
       10,
       {"rate: delay 0, as fast as the controller steps",
        "start rate not judged: the phase table has no verdict"},
       {}},
  };
  for (const RateCase& t : cases) {
    const PhaseVerdict v =
        CheckPhaseTable({static_cast<int>(t.entries.size()), t.entries}, Wiring{});
    const RateCheck rate = CheckRate(v, t.delay, t.startRate);
    EXPECT_EQ(rate.lines, t.lines) << t.delay;
    EXPECT_EQ(Kinds(rate.faults), t.faults) << t.delay;
  }
  // at() throws if no fault was found, where [] would read past the end of an empty vector.
  EXPECT_EQ(CheckRate(CheckPhaseTable({4, full}, Wiring{}), 10, 80).faults.at(0).text,
            "100 full steps per second, above the start rate of 80 (without a ramp the motor "
            "may stall)");
}

// Only digits and one point are accepted. Usual number parsers would take "1e3" and "inf", and
// zero is refused in each spelling because a rate must be positive.
TEST(PhaseTable, StartRatesArePositiveNumbers) {
  EXPECT_EQ(ParseStartRate("250"), 250.0);
  EXPECT_EQ(ParseStartRate("312.5"), 312.5);
  EXPECT_EQ(ParseStartRate(".5"), 0.5);
  for (const char* bad : {"", "0", "0.0", ".", "-5", "1e3", "1.2.3", "12 ", "inf"})
    EXPECT_FALSE(ParseStartRate(bad)) << bad;
}

TEST(PhaseTable, PresetsReadBackAsTheirModeForwardOnEveryWiring) {
  EXPECT_EQ(ForwardTable(StepMode::Full, Wiring{}), (std::vector<int>{9, 5, 6, 10}));
  EXPECT_EQ(ForwardTable(StepMode::Wave, Wiring{}), (std::vector<int>{8, 1, 4, 2}));
  EXPECT_EQ(ForwardTable(StepMode::Half, Wiring{}), (std::vector<int>{9, 1, 5, 4, 6, 2, 10, 8}));
  EXPECT_EQ(ForwardTable(StepMode::Full, *ParseWiring("A+B+A-B-")),
            (std::vector<int>{9, 3, 6, 12}));
  // Every order of the four ends: each preset is its mode, forward, and reversed it is the
  // same mode in reverse.
  const char* ends[] = {"A+", "A-", "B+", "B-"};
  // next_permutation reaches all orders only from the sorted one, so this start is needed for the
  // 24 wirings counted below.
  int order[] = {0, 1, 2, 3}, wirings = 0;
  do {
    std::string text;
    for (int e : order) text += ends[e];
    const Wiring w = *ParseWiring(text);
    for (StepMode mode : {StepMode::Full, StepMode::Wave, StepMode::Half}) {
      const std::vector<int> table = ForwardTable(mode, w);
      const PhaseVerdict v = CheckPhaseTable({static_cast<int>(table.size()), table}, w);
      EXPECT_EQ(v.mode, mode) << text << " " << ModeName(mode);
      EXPECT_EQ(v.direction, Direction::Forward) << text << " " << ModeName(mode);
      // The first phase stays in place and the others follow backwards: {9, 5, 6, 10} becomes {9,
      // 10, 6, 5}. The motor therefore starts from the same position in either direction.
      const std::vector<int> reversed = ReversedTable(table);
      EXPECT_EQ(reversed.front(), table.front());
      const PhaseVerdict r = CheckPhaseTable({static_cast<int>(reversed.size()), reversed}, w);
      EXPECT_EQ(r.mode, mode) << text;
      EXPECT_EQ(r.direction, Direction::Reverse) << text;
    }
    ++wirings;
  } while (std::next_permutation(order, order + 4));
  // 24 is the number of orders of four ends; the count shows that the loop did not stop early.
  EXPECT_EQ(wirings, 24);
  EXPECT_EQ(ReversedTable({9, 5, 6, 10}), (std::vector<int>{9, 10, 6, 5}));
  EXPECT_EQ(ReversedTable({7}), (std::vector<int>{7}));
  EXPECT_EQ(ParseSequencePreset("reverse"), SequencePreset::Reverse);
  // Preset names are matched with their case, so "Full" is not taken for a preset.
  EXPECT_FALSE(ParseSequencePreset("Full"));
}

}  // namespace
}  // namespace quendal
