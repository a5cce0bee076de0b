// check: whether the image's phase table turns the motor, and its rate against the start
// rate of the motor.
#include "verbs/phase_table.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

// Loads the image, judges its phase table under the given wiring, then judges the step delay. The
// rate check takes the verdict as input, so it has to come second. The report is gathered in one
// string and written once, and a fault from either check decides the exit code.
int CheckVerb(const VerbIo& io, const Text& image, const Wiring& wiring,
              std::optional<double> startRate) {
  return WithErrorsReported(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = LoadForVerb(files, image);
    const PhaseTable table = PhaseTableOf(loaded.block);
    std::string out = "phase table:";
    if (table.count == 0 || table.count > 8) out += " phases = " + std::to_string(table.count);
    for (int entry : table.entries) out += " " + std::to_string(entry);
    out += " (wiring " + WiringText(wiring) + ")\n";

    const PhaseVerdict verdict = CheckPhaseTable(table, wiring);
    const RateCheck rate = CheckRate(
        verdict, SlotValue(loaded.block[Definition(ParameterKind::StepDelay).slot]), startRate);
    // With faults found there is no mode, and the summary would only repeat the first fault listed
    // below. A table not checked has no faults.
    if (!verdict.checked || verdict.mode) out += VerdictSummary(verdict) + "\n";
    for (const Fault& f : verdict.faults) out += "fault: " + f.text + "\n";
    for (const std::string& line : rate.lines) out += line + "\n";
    for (const Fault& f : rate.faults) out += "fault: " + f.text + "\n";
    WriteOutput(io.out, out, "standard output");
    return verdict.faults.empty() && rate.faults.empty() ? exit_code::Success : exit_code::Faults;
  });
}

}  // namespace quendal
