/*
 * Judges a phase table by turning each entry into an octant, the angle of its field in eighths of
 * a turn, and classifying the steps between neighbouring octants around the ring. CheckPhaseTable
 * takes that path through FieldOf and Octant; ForwardTable takes it backwards, from octants to
 * entries through EntryOf, so both must agree on the octant numbering and on ends[0] being bit 3.
 * A verdict carries a mode and a direction only when it was checked and has no fault, and
 * CheckRate and VerdictSummary rely on that. Nothing is kept between calls.
 */
#include "verbs/phase_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quendal {

namespace {

// Indexed by WindingEnd both ways: WiringText looks up a name by its end, and ParseWiring casts
// the index it finds back to an end, so the order must follow the enumeration.
constexpr const char* EndNames[] = {"A+", "A-", "B+", "B-"};

// What one entry energises: A and B as +1, -1 or 0, and the windings with both ends on.
struct Field {
  int a = 0, b = 0;
  bool bothA = false, bothB = false;
};

// on[] is indexed by WindingEnd: 0 and 1 are winding A, 2 and 3 winding B. Under the default
// wiring entry 9 (binary 1001) sets A+ and B-, which gives a = 1 and b = -1.
Field FieldOf(int entry, const Wiring& wiring) {
  bool on[4] = {};
  for (int i = 0; i < 4; ++i)
    if (entry >> (3 - i) & 1) on[static_cast<int>(wiring.ends[i])] = true;
  Field f;
  f.bothA = on[0] && on[1];
  f.bothB = on[2] && on[3];
  // A 0 stands both for a winding that is off and for one with both ends on; bothA and bothB tell
  // the two apart.
  f.a = f.bothA ? 0 : on[0] - on[1];
  f.b = f.bothB ? 0 : on[2] - on[3];
  return f;
}

// The angle of a field in eighths of a turn (0 is A+ alone, 2 is B+ alone); nothing when
// no winding is on or a winding has both ends on.
std::optional<int> Octant(const Field& f) {
  if (f.bothA || f.bothB || (f.a == 0 && f.b == 0)) return std::nullopt;
  // Rows are A from -1 to +1, columns B likewise: a = 1, b = -1 reads octants[2][0] = 7. The -1 in
  // the middle is never read, since a field with both at 0 has returned above.
  static constexpr int octants[3][3] = {{5, 4, 3}, {6, -1, 2}, {7, 0, 1}};
  return octants[f.a + 1][f.b + 1];
}

// The entry that points at an octant under a wiring.
int EntryOf(int octant, const Wiring& wiring) {
  // The inverse of the table in Octant, so the two must change together. Octant 7 is A+ with B-,
  // which the default wiring puts on bits 3 and 0: entry 9.
  static constexpr int as[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int bs[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  const bool on[4] = {as[octant] == 1, as[octant] == -1, bs[octant] == 1, bs[octant] == -1};
  int entry = 0;
  for (int i = 0; i < 4; ++i)
    if (on[static_cast<int>(wiring.ends[i])]) entry |= 1 << (3 - i);
  return entry;
}

std::string Phase(int index) {
  return "phase" + std::to_string(index + 1);
}

// The modulo closes the ring: of 4 phases, the step from index 3 reads "phase4 to phase1".
std::string Step(int from, int count) {
  return Phase(from) + " to " + Phase((from + 1) % count);
}

std::string List(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

std::optional<Wiring> ParseWiring(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  Wiring wiring;
  bool seen[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::string_view end = text.substr(2 * i, 2);
    int found = -1;
    for (int e = 0; e < 4; ++e)
      if (end == EndNames[e]) found = e;
    // Four names fill the eight characters and a repeated one is refused, so a returned wiring has
    // every end exactly once.
    if (found < 0 || seen[found]) return std::nullopt;
    seen[found] = true;
    wiring.ends[i] = static_cast<WindingEnd>(found);
  }
  return wiring;
}

std::string WiringText(const Wiring& wiring) {
  std::string text;
  for (WindingEnd end : wiring.ends) text += EndNames[static_cast<int>(end)];
  return text;
}

PhaseVerdict CheckPhaseTable(const PhaseTable& table, const Wiring& wiring) {
  PhaseVerdict verdict;
  if (table.count == 0) {
    verdict.faults.push_back({FaultKind::NoTable, "no phase table: the phase count is 0"});
    return verdict;
  }
  if (table.count > 8) {
    verdict.faults.push_back({FaultKind::TooManyPhases, "more than 8 phases: the phase count is " +
                                                            std::to_string(table.count)});
    return verdict;
  }
  const int n = static_cast<int>(table.entries.size());
  for (int i = 0; i < n; ++i) {
    // FieldOf reads bits 0 to 3 only, so without this test a value of 16 would pass for an entry
    // with no winding on.
    if (table.entries[i] > 15) {
      verdict.checked = false;
      verdict.notChecked = Phase(i) + " = " + std::to_string(table.entries[i]) +
                           " uses outputs above bit 3: not a two-winding table on these outputs";
      return verdict;
    }
  }

  std::vector<std::optional<int>> octants;
  std::vector<std::string> noWinding, bothEnds;
  for (int i = 0; i < n; ++i) {
    const Field f = FieldOf(table.entries[i], wiring);
    octants.push_back(Octant(f));
    // Tested before the missing octant, because an entry with both ends on has no octant either
    // and would be listed as having no winding on.
    if (f.bothA || f.bothB)
      bothEnds.push_back(Phase(i) + " (" +
                         (f.bothA && f.bothB ? "A and B"
                          : f.bothA          ? "A"
                                             : "B") +
                         ")");
    else if (!octants.back())
      noWinding.push_back(Phase(i));
  }
  // VerdictSummary quotes the first fault, so the order of these blocks decides which one is
  // shown.
  if (n == 1)
    verdict.faults.push_back({FaultKind::OnePhase, "a table of one phase: the motor never steps"});
  if (!noWinding.empty())
    verdict.faults.push_back(
        {FaultKind::NoWinding,
         "no winding on (the rotor is free for that step): " + List(noWinding)});
  if (!bothEnds.empty())
    verdict.faults.push_back(
        {FaultKind::BothEnds,
         "both ends of one winding on (a short through the driver, or no field): " +
             List(bothEnds)});
  // A single entry is its own successor; going on would add a repeat fault to the one just given.
  if (n == 1) return verdict;

  // Each step judged where both its entries have an angle, in eighths of a turn.
  std::vector<std::string> repeats, halfTurns, wide, forward, reverse, quarter, eighth;
  for (int i = 0; i < n; ++i) {
    const auto& from = octants[i];
    const auto& to = octants[(i + 1) % n];
    // An entry without an octant has already put a fault in the verdict, so skipping its steps
    // cannot let the table pass.
    if (!from || !to) continue;
    // The remainder can be negative, hence the 8 added before the second one. From 7 to 5: -2,
    // then 6, which the next line makes -2 (forward); from 7 to 0: -7, then 1 (reverse). A half
    // turn stays at 4, so the range is -3 to 4.
    int step = ((*to - *from) % 8 + 8) % 8;
    if (step > 4) step -= 8;
    const std::string name = Step(i, n);
    if (step == 0) repeats.push_back(name);
    if (step == 4) halfTurns.push_back(name);
    if (step == 3 || step == -3) wide.push_back(name);
    if (std::abs(step) == 1 || std::abs(step) == 2) {
      (step < 0 ? forward : reverse).push_back(name);
      (std::abs(step) == 2 ? quarter : eighth).push_back(name);
    }
  }
  if (!repeats.empty())
    verdict.faults.push_back(
        {FaultKind::Repeat,
         "repeat, a step of 0 degrees (the motor stands for that step): " + List(repeats)});
  if (!halfTurns.empty())
    verdict.faults.push_back(
        {FaultKind::HalfTurn,
         "180-degree jump (direction undefined: the motor vibrates): " + List(halfTurns)});
  if (!wide.empty())
    verdict.faults.push_back(
        {FaultKind::WideStep,
         "135-degree step (the rotor may turn either way or miss it): " + List(wide)});
  // In a table of two entries the second step undoes the first: octants 0 and 6 give -2 and then
  // +2, and end up here.
  if (!forward.empty() && !reverse.empty())
    verdict.faults.push_back(
        {FaultKind::MixedDirection, "mixed directions (the motor rocks back and forth): forward " +
                                        List(forward) + "; reverse " + List(reverse)});
  if (!quarter.empty() && !eighth.empty())
    verdict.faults.push_back({FaultKind::MixedSize, "mixed step sizes (uneven steps): 90 degrees " +
                                                        List(quarter) + "; 45 degrees " +
                                                        List(eighth)});
  if (!verdict.faults.empty()) return verdict;

  // No fault: every step is one size and one direction, so the parity of the angles says
  // how many windings each entry has on.
  verdict.direction = forward.empty() ? Direction::Reverse : Direction::Forward;
  // Steps of an eighth alternate between one winding and two. Quarter steps keep the parity, so
  // the first octant speaks for all: 7, 5, 3, 1 are odd, with both windings on in each.
  if (!eighth.empty())
    verdict.mode = StepMode::Half;
  else
    verdict.mode = *octants[0] % 2 ? StepMode::Full : StepMode::Wave;
  return verdict;
}

const char* ModeName(StepMode mode) {
  switch (mode) {
    case StepMode::Full:
      return "full";
    case StepMode::Wave:
      return "wave";
    case StepMode::Half:
      return "half";
  }
  return "";
}

const char* DirectionName(Direction direction) {
  return direction == Direction::Forward ? "forward" : "reverse";
}

std::string VerdictSummary(const PhaseVerdict& verdict) {
  if (!verdict.checked) return "not checked: " + verdict.notChecked;
  if (verdict.mode) {
    const std::string mode = *verdict.mode == StepMode::Wave   ? "wave drive"
                             : *verdict.mode == StepMode::Full ? "full step"
                                                               : "half step";
    return mode + ", " + DirectionName(*verdict.direction);
  }
  // A checked verdict without a mode has at least one fault, which front() needs.
  std::string text = verdict.faults.front().text;
  if (verdict.faults.size() > 1)
    text += " (and " + std::to_string(verdict.faults.size() - 1) + " more)";
  return text;
}

std::string FigureText(double value) {
  // The bound keeps the cast within the range of long long.
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  // Two decimals are always printed, so the stripping stops at the point at the latest: "12.50"
  // becomes "12.5", and "100.00" becomes "100." and then "100".
  s.erase(s.find_last_not_of('0') + 1);
  if (s.ends_with('.')) s.pop_back();
  return s;
}

RateCheck CheckRate(const PhaseVerdict& verdict, int delayMs, std::optional<double> startRate) {
  RateCheck rate;
  const std::string start = startRate ? FigureText(*startRate) : std::string();
  if (delayMs <= 0) {
    rate.lines.push_back("rate: delay 0, as fast as the controller steps");
  } else {
    rate.stepsPerSecond = 1000.0 / delayMs;
    std::string line = "rate: " + FigureText(*rate.stepsPerSecond) + " steps per second (delay " +
                       std::to_string(delayMs) + " ms)";
    if (verdict.mode) {
      // Two half steps make one full step: a delay of 20 ms is 50 steps per second, but 25 full
      // steps in half step.
      rate.fullStepsPerSecond =
          *rate.stepsPerSecond / (*verdict.mode == StepMode::Half ? 2.0 : 1.0);
      line += ", " + FigureText(*rate.fullStepsPerSecond) + " full steps per second";
    }
    rate.lines.push_back(line);
  }
  if (!startRate) return rate;
  // A missing mode is dealt with first and a delay of 0 next, so the comparison below finds
  // fullStepsPerSecond set. A rate equal to the start rate is not exceeded.
  if (!verdict.mode) {
    rate.lines.push_back("start rate not judged: the phase table has no verdict");
  } else if (delayMs <= 0) {
    rate.faults.push_back({FaultKind::NoDelay,
                           "delay 0 steps as fast as the controller can, with no ramp: above "
                           "the start rate of " +
                               start + " full steps per second (the motor may stall)"});
  } else if (*rate.fullStepsPerSecond > *startRate) {
    rate.faults.push_back(
        {FaultKind::AboveStartRate, FigureText(*rate.fullStepsPerSecond) +
                                        " full steps per second, above the start rate of " + start +
                                        " (without a ramp the motor may stall)"});
  } else {
    rate.lines.push_back("start rate " + start + " full steps per second: not exceeded");
  }
  return rate;
}

std::optional<double> ParseStartRate(std::string_view text) {
  const auto point = text.find('.');
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    // Only the first point is passed over; a second one is refused here, as are signs, exponents
    // and spaces. ".5" and "5." are taken, "." alone fails for want of a digit.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    digit = true;
  }
  if (!digit || text.size() > 12) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!(value > 0)) return std::nullopt;
  return value;
}

std::optional<SequencePreset> ParseSequencePreset(std::string_view text) {
  for (std::size_t i = 0; i < std::size(SequencePresetNames); ++i)
    if (text == SequencePresetNames[i]) return static_cast<SequencePreset>(i);
  return std::nullopt;
}

std::vector<int> ForwardTable(StepMode mode, const Wiring& wiring) {
  // Forward steps go down in angle; full step starts with A+ and B- on (-45 degrees), as
  // the bundled table does, wave drive with A+ alone.
  std::vector<int> octants;
  // Under the default wiring full gives 9, 5, 6, 10 and wave gives 8, 1, 4, 2.
  switch (mode) {
    case StepMode::Full:
      octants = {7, 5, 3, 1};
      break;
    case StepMode::Wave:
      octants = {0, 6, 4, 2};
      break;
    case StepMode::Half:
      octants = {7, 6, 5, 4, 3, 2, 1, 0};
      break;
  }
  std::vector<int> entries;
  for (int o : octants) entries.push_back(EntryOf(o, wiring));
  return entries;
}

// 9, 5, 6, 10 becomes 9, 10, 6, 5: the same ring walked the other way, so every step changes sign.
// The empty table returns early because size() - 1 would wrap around.
std::vector<int> ReversedTable(const std::vector<int>& entries) {
  std::vector<int> reversed;
  if (entries.empty()) return reversed;
  reversed.push_back(entries.front());
  for (std::size_t i = entries.size() - 1; i > 0; --i) reversed.push_back(entries[i]);
  return reversed;
}

}  // namespace quendal
