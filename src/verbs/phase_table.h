// Whether a phase table turns a two-winding stepper motor, and the tables that do. Pure:
// numbers in, verdicts, faults and tables out.
//
// The four low bits of a phase value drive the two ends of the windings A and B; the
// wiring names which end each bit drives. An entry energises A as +1 (A+), -1 (A-) or 0,
// and B the same; its field points at atan2(B, A), a multiple of 45 degrees. A step is the
// change of angle from one entry to the next around the ring, in (-180, 180]. Forward is
// the direction of steps of -90 (full step, wave drive) or -45 degrees (half step).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

enum class WindingEnd { APlus, AMinus, BPlus, BMinus };

// The end driven by bit 3, 2, 1 and 0, in that order.
struct Wiring {
  std::array<WindingEnd, 4> ends{WindingEnd::APlus, WindingEnd::AMinus, WindingEnd::BPlus,
                                 WindingEnd::BMinus};
  bool operator==(const Wiring&) const = default;
};

// "A+A-B+B-" and any other order of the four ends, each once; nothing for anything else.
std::optional<Wiring> ParseWiring(std::string_view text);
std::string WiringText(const Wiring& wiring);

// The phase count as stored (0 to 255) and the entries it lists (at most 8).
struct PhaseTable {
  int count = 0;
  std::vector<int> entries;
};

enum class StepMode { Full, Wave, Half };
enum class Direction { Forward, Reverse };

enum class FaultKind {
  NoTable,        // phase count 0
  TooManyPhases,  // phase count above 8
  OnePhase,       // the motor never steps
  NoWinding,      // an entry of 0: the rotor is free
  BothEnds,       // both ends of one winding on
  Repeat,         // a step of 0 degrees
  HalfTurn,       // a step of 180 degrees
  WideStep,       // a step of 135 degrees
  MixedDirection,
  MixedSize,
  AboveStartRate,  // the rate faults, from CheckRate
  NoDelay,
};

// One line naming the phases concerned.
struct Fault {
  FaultKind kind;
  std::string text;
};

struct PhaseVerdict {
  // False when an entry uses bits 4 to 7: not a two-winding table on these outputs, so
  // neither a verdict nor faults.
  bool checked = true;
  std::string notChecked;  // why, when not checked
  std::optional<StepMode> mode;
  std::optional<Direction> direction;
  std::vector<Fault> faults;
};
PhaseVerdict CheckPhaseTable(const PhaseTable& table, const Wiring& wiring);

// "full step, forward", "not checked: ...", or the first fault and how many follow.
std::string VerdictSummary(const PhaseVerdict& verdict);
// "full", "wave", "half"; "forward", "reverse".
const char* ModeName(StepMode mode);
const char* DirectionName(Direction direction);

// The rate the delay per step gives and, with a start rate (full steps per second that the
// motor starts at without a ramp), whether the table steps faster than that.
struct RateCheck {
  std::vector<std::string> lines;
  std::vector<Fault> faults;
  std::optional<double> stepsPerSecond, fullStepsPerSecond;  // nothing for a delay of 0
};
RateCheck CheckRate(const PhaseVerdict& verdict, int delayMs, std::optional<double> startRate);

// A start rate as written: a positive decimal number.
std::optional<double> ParseStartRate(std::string_view text);

// The presets of set: the forward table of a mode for a wiring, or the table reversed in
// place (the first entry kept first).
enum class SequencePreset { Full, Wave, Half, Reverse };
// The pseudo-parameter of assignments that takes them, and the names it takes, in the order
// of the enumeration.
inline constexpr std::string_view SequenceName = "sequence";
inline constexpr const char* SequencePresetNames[] = {"full", "wave", "half", "reverse"};
std::optional<SequencePreset> ParseSequencePreset(std::string_view text);
std::vector<int> ForwardTable(StepMode mode, const Wiring& wiring);
std::vector<int> ReversedTable(const std::vector<int>& entries);

// A figure as the texts show it: a whole number as such, otherwise two decimals at most.
std::string FigureText(double value);

}  // namespace quendal
