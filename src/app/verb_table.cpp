/*
 * Binds each verb's name, help and limits to a function that carries it out. An option row points
 * at the Invocation member that receives its value, and some rows add a check that returns the
 * reason for refusing a value. A row's run function takes the filled Invocation apart and returns
 * the int its verb function gives. The run functions index operands and dereference optionals
 * without testing them, so the row's operand counts, required options and checks must have been
 * applied before run is called.
 */
#include "app/verb_table.h"

#include "verbs/phase_table.h"

namespace quendal {

namespace {

// Options that several verbs take, written once.
const OptionInfo Json{"--json", nullptr, "one JSON object instead, with stable keys",
                      &Invocation::json};
// Taken by set, apply and batch: the first two pass the flag on inside WriteOptions, batch inside
// BatchOptions.
const OptionInfo DryRun{"--dry-run", nullptr, "the same checks and lines, nothing written",
                        &Invocation::dryRun};
// The target is an optional, so leaving the option out stays distinct from any value given. The
// name is passed on as typed, "-" included. batch does not take it, since it produces one file per
// row and has --output-dir instead.
const OptionInfo Output{"--output", "FILE",
                        "write the result to FILE (- standard output), not to the image",
                        &Invocation::output};

// The braces fill WriteOptions by position, so a field added or moved there has to be followed
// here.
WriteOptions WriteOptionsOf(const Invocation& inv) {
  return {inv.dryRun, inv.output};
}

// The wiring of the phase outputs, for the verdict on the phase table and the presets.
const OptionInfo WiringOption{
    "--wiring",
    "ROLES",
    "the winding ends on bits 3, 2, 1, 0 (default A+A-B+B-)",
    &Invocation::wiring,
    false,
    [](const std::string& value) -> std::optional<std::string> {
      // A successful parse means the value is taken, so there is no reason to return. WiringOf
      // parses the same text again and trusts the result, so both must keep using the same parser.
      if (ParseWiring(value)) return std::nullopt;
      return "'" + value +
             "' is not the four ends A+ A- B+ B-, each once, in the order of bits 3 to 0";
    }};

// Without the option a default-constructed Wiring is used, which has to agree with the default the
// help names, A+A-B+B-. With it, the parse result is dereferenced untested; the precondition is
// that WiringOption's check has already accepted the string.
Wiring WiringOf(const Invocation& inv) {
  return inv.wiring ? *ParseWiring(*inv.wiring) : Wiring{};
}

// clang-format off
const std::vector<VerbInfo> VerbTable = {
  {.name = "show", .usage = "show [--json] [--wiring ROLES]",
   .summary = "the image's parameters and what follows from them",
   .details =
     "Prints each parameter of the image with its unit, the phase outputs as a coil\n"
     "diagram (one row per phase, one column per output bit), and the steps per\n"
     "revolution, steps per second and motor and output speed that follow, with the\n"
     "verdict on the phase table (as check gives it, or its first fault).\n",
   .options = {Json, WiringOption},
   .listsParameters = false,
   .readsStandardInputImage = true,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // The row stores a plain function pointer, so this lambda cannot capture anything: what a
     // verb needs has to arrive through io or inv.
     return ShowVerb(io, inv.image, inv.json, WiringOf(inv));
   }},
  {.name = "get", .usage = "get NAME...", .summary = "print values, as set takes them",
   .details =
     "Prints the value of each parameter NAME alone on one line (1.8, 9600), in the\n"
     "order given.\n",
   .operands = {"NAME"}, .minOperands = 1, .maxOperands = AnyNumber,
   .readsStandardInputImage = true,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // The names are passed as one list, so GetVerb sees them in the order the vector holds. The
     // row's minimum of 1 keeps the list from being empty.
     return GetVerb(io, inv.image, inv.arguments);
   }},
  {.name = "set", .usage = "set NAME=VALUE... [--dry-run] [--output FILE] [--wiring ROLES]",
   .summary = "change parameters: every assignment or none",
   .details =
     "Stores the values in the image's data-EEPROM records and replaces the image\n"
     "atomically; prints one line per changed parameter. Only the two digits of each\n"
     "changed byte and the checksum of its line are rewritten (a wrong checksum of a\n"
     "data-EEPROM line is repaired, with a line naming it); every other byte stays.\n"
     "With nothing to change the image is not rewritten. sequence=full, wave or half\n"
     "writes the forward phase table of that mode for the wiring, sequence=reverse the\n"
     "image's table reversed; a changed phase table is judged as check does, and one with\n"
     "faults is still written, with a warning.\n",
   .options = {DryRun, Output, WiringOption},
   .operands = {"NAME=VALUE"}, .minOperands = 1, .maxOperands = AnyNumber,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // The operands are still whole NAME=VALUE strings here; nothing has split or judged them yet.
     // The row leaves readsStandardInputImage false, so set does not take --image -.
     return SetVerb(io, inv.image, inv.arguments, WriteOptionsOf(inv), WiringOf(inv));
   }},
  {.name = "export", .usage = "export", .summary = "print a profile of the parameters",
   .details =
     "Prints 'name = value' lines, with # comments, that apply reads back. A stored\n"
     "value that set would refuse is written as a comment, so apply leaves it alone.\n",
   .listsParameters = false,
   .readsStandardInputImage = true,
   .run = [](const VerbIo& io, const Invocation& inv) { return ExportVerb(io, inv.image); }},
  {.name = "apply", .usage = "apply PROFILE [--dry-run] [--output FILE] [--wiring ROLES]",
   .summary = "set the values of a profile (- standard input)",
   .details =
     "Reads 'name = value' lines (blank lines and # comments allowed) and acts as set\n"
     "with them; a bad line is reported with its line number and nothing is written.\n",
   .options = {DryRun, Output, WiringOption},
   .operands = {"PROFILE"}, .minOperands = 1, .maxOperands = 1,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // Index 0 exists because the row asks for exactly one operand. PROFILE may itself be standard
     // input, which is why the image must not claim it: readsStandardInputImage stays false in
     // this row.
     return ApplyVerb(io, inv.image, inv.arguments[0], WriteOptionsOf(inv), WiringOf(inv));
   }},
  {.name = "diff", .usage = "diff [IMAGE1] IMAGE2 [--json]", .summary = "which parameters differ",
   .details =
     "Prints one line per parameter that differs, then whether the other data-EEPROM\n"
     "bytes differ (by value), then whether the rest of the memory differs (every data\n"
     "byte outside the data EEPROM, by address; the first differing address) or is the\n"
     "same, and whether the layout or the line ends differ. IMAGE1 left out is the\n"
     "image (--image or QUEN-DAL.HEX). Exit status 0 when no parameter differs, 1 when\n"
     "some do, 2 on an error.\n",
   .options = {{"--json", nullptr, "the same as one JSON object", &Invocation::json}},
   .operands = {"IMAGE2"}, .minOperands = 1, .maxOperands = 2,
   .readsStandardInputImage = true,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // The count decides what an operand means. With one, it is the second image and inv.image is
     // the first: "diff b.hex" compares QUEN-DAL.HEX with b.hex when --image is not given. With
     // two, both images come from the operands and inv.image is ignored. The row allows 1 or 2
     // operands, so arguments[1] exists once this line is passed. The operands list names just
     // IMAGE2 because that is the one that can be missing.
     if (inv.arguments.size() == 1) return DiffVerb(io, inv.image, inv.arguments[0], inv.json);
     return DiffVerb(io, inv.arguments[0], inv.arguments[1], inv.json);
   }},
  {.name = "batch",
   .usage = "batch BOARDS.csv --output-dir DIR [--dry-run] [--wiring ROLES] [--ignore-column NAME]...",
   .summary = "one image per board, from a CSV table",
   .details =
     "Reads a CSV table (header row, commas or semicolons, double quotes) with a column\n"
     "'board' and parameter names as the other columns, and writes DIR/<board>.hex for\n"
     "each row: the image with that row's values (an empty cell keeps the image's\n"
     "value). Every row and every destination is checked first: when any is refused,\n"
     "each refused row is listed and nothing is written. The files are then written,\n"
     "flushed together and put in place one by one, each line printed as its file is.\n"
     "A column sequence takes the presets of set.\n",
   .options = {{"--output-dir", "DIR", "where the images go (made when missing)",
                &Invocation::outputDir, true},
               DryRun, WiringOption,
               {"--ignore-column", "NAME", "pass over the column NAME (repeatable)",
                &Invocation::ignoredColumns}},
   .operands = {"BOARDS.csv"}, .minOperands = 1, .maxOperands = 1,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // outputDir is dereferenced untested because its option row is marked required (the true
     // after the target); dropping that mark would need a test here. BatchOptions is filled by
     // position: directory, dry run, ignored columns, wiring.
     return BatchVerb(io, inv.image, inv.arguments[0],
                      BatchOptions{*inv.outputDir, inv.dryRun, inv.ignoredColumns,
                                   WiringOf(inv)});
   }},
  {.name = "check", .usage = "check [--wiring ROLES] [--start-rate N]",
   .summary = "judge whether the phase table turns the motor",
   .details =
     "Judges the phase table for a motor of two windings A and B on bits 3 to 0: the\n"
     "field of each phase, and each step from one phase to the next (the last to the\n"
     "first included). Prints the verdict (full step, wave drive or half step, forward\n"
     "or reverse) or each fault, then the rate the delay gives. A table using bits 4\n"
     "to 7 is not checked. Exit status 0 no fault, 1 faults, 2 an error.\n",
   .options = {WiringOption,
               {"--start-rate", "N",
                "the motor's start rate in full steps per second (no ramp)",
                &Invocation::startRate, false,
                [](const std::string& value) -> std::optional<std::string> {
                  // The parsed rate is thrown away here, as the check only decides whether the
                  // text is taken; the run function below parses it again for the value.
                  if (ParseStartRate(value)) return std::nullopt;
                  return "'" + value + "' is not a rate above 0 (250, 312.5)";
                }}},
   .listsParameters = false,
   .run = [](const VerbIo& io, const Invocation& inv) {
     // A missing --start-rate reaches CheckVerb as an empty optional, not as a rate of 0. A
     // refused text would also parse to an empty optional and look like no rate at all, so the
     // option's check has to come first.
     return CheckVerb(io, inv.image, WiringOf(inv),
                      inv.startRate ? ParseStartRate(*inv.startRate) : std::nullopt);
   }},
};
// clang-format on

}  // namespace

// Returns a reference to the one table, so a pointer to a row, such as Invocation::verb, stays
// valid while the program runs. The vector is built during start-up, so the initialiser of a
// global in another source file must not call this.
const std::vector<VerbInfo>& Verbs() {
  return VerbTable;
}

}  // namespace quendal
