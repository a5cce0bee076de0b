#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <cstring>

#include "build_settings.h"
#include "console/program_end.h"
#include "files/files.h"
#include "params/parameters.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

constexpr const char* Program = "quendal-cfg";

// clang-format off
const std::vector<VerbInfo> VerbTable = {
  {VerbName::Show, "show", "show [--json]", "the image's parameters and what follows from them",
   "Prints each parameter of the image with its unit, the phase outputs as a coil\n"
   "diagram (one row per phase, one column per output bit), and the steps per\n"
   "revolution, steps per second and motor and output speed that follow.\n"
   "  --json         one JSON object instead, with stable keys\n"},
  {VerbName::Get, "get", "get NAME", "print one value, as set takes it",
   "Prints the value of the parameter NAME alone on one line (1.8, 9600).\n"},
  {VerbName::Set, "set", "set NAME=VALUE... [--dry-run] [--output FILE]",
   "change parameters: every assignment or none",
   "Stores the values in the image's data-EEPROM records and replaces the image\n"
   "atomically; prints one line per changed parameter. An image that would come out\n"
   "byte for byte the same is not rewritten.\n"
   "  --dry-run      the same checks and lines, nothing written\n"
   "  --output FILE  write the result to FILE (- standard output), not to the image\n"},
  {VerbName::Export, "export", "export", "print a profile of the parameters",
   "Prints 'name = value' lines, with # comments, that apply reads back. A stored\n"
   "value that set would refuse is written as a comment, so apply leaves it alone.\n"},
  {VerbName::Apply, "apply", "apply PROFILE [--dry-run] [--output FILE]",
   "set the values of a profile (- standard input)",
   "Reads 'name = value' lines (blank lines and # comments allowed) and acts as set\n"
   "with them; a bad line is reported with its line number and nothing is written.\n"
   "  --dry-run      the same checks and lines, nothing written\n"
   "  --output FILE  write the result to FILE (- standard output), not to the image\n"},
  {VerbName::Diff, "diff", "diff IMAGE1 IMAGE2 [--json]", "which parameters differ",
   "Prints one line per parameter that differs, then whether the other data-EEPROM\n"
   "bytes and the rest of the images are the same. Exit status 0 when no parameter\n"
   "differs, 1 when some do, 2 on an error.\n"
   "  --json         the same as one JSON object\n"},
  {VerbName::Batch, "batch", "batch BOARDS.csv --output-dir DIR [--dry-run]",
   "one image per board, from a CSV table",
   "Reads a CSV table (header row, commas, double quotes) with a column 'board' and\n"
   "parameter names as the other columns, and writes DIR/<board>.hex for each row:\n"
   "the image with that row's values (an empty cell keeps the image's value). Every\n"
   "row is checked first: when any is refused, each refused row is listed and\n"
   "nothing is written.\n"
   "  --output-dir DIR  where the images go (made when missing)\n"
   "  --dry-run         the same checks and lines, nothing written\n"},
};
// clang-format on

constexpr const char* OptionsHelp =
    "Options, before or after the verb:\n"
    "  -C DIR         work in DIR: every file name is taken relative to it\n"
    "  --image FILE   the image to read and write (default QUEN-DAL.HEX)\n"
    "  -h, --help     this help; after a verb, that verb's\n"
    "  -V, --version  the version\n";

constexpr const char* DialogueHelp =
    "Without a verb the dialogue runs: each value of the image is shown and can be\n"
    "replaced; at the end the image's data-EEPROM records are rebuilt and the image\n"
    "is replaced through the working file actual.hex beside it. Then program the PIC\n"
    "with the image.\n"
    "\n"
    "Keys in an entry field:\n"
    "  digits, .        type the new value\n"
    "  Enter or Tab     accept (an empty field keeps the value shown)\n"
    "  Backspace, Left  delete the last character\n"
    "  Esc or Ctrl-C    quit without writing any file\n"
    "\n"
    "Keys can also be piped in; for an image with four phases, delay 20 and 2400 baud:\n"
    "  printf '\\r\\r\\r\\r\\r\\r20\\r\\r2\\r' | quendal-cfg > screen.txt\n";

constexpr const char* ExitHelp =
    "Exit status: 0 done, 1 the dialogue quit (Esc, end of input) or diff found\n"
    "differences, 2 an error (image missing or refused, a refused value, a file\n"
    "error, an unusable terminal, a wrong command line).\n";

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One line per parameter, from the parameter table.
std::string ParametersHelp() {
  std::string text = "Parameters (NAME for get and set, keys of profiles and board tables):\n";
  for (const ParameterDefinition& definition : ParameterDefinitions()) {
    std::string name = definition.name;
    if (definition.count > 1)
      name += "1 .. " + std::string(definition.name) + std::to_string(definition.count);
    std::string accepts = definition.accepts;
    if (*definition.unit && definition.kind != ParameterKind::BaudCode)
      accepts += std::string(" ") + definition.unit;
    text += "  " + Padded(name, 18) + accepts + "\n";
    text += "  " + std::string(18, ' ') + definition.help + "\n";
  }
  return text;
}

std::string MainHelp() {
  std::string text = std::string("Usage: ") + Program + " [OPTIONS] [VERB [ARGUMENTS]]\n" +
                     "\n"
                     "Sets the parameters of the stepper-motor controller in its firmware image\n"
                     "(QUEN-DAL.HEX in the current directory unless --image names another).\n"
                     "\n" +
                     DialogueHelp + "\nVerbs:\n";
  for (const VerbInfo& v : VerbTable) {
    text += "  " + Padded(v.usage, 30);
    if (std::strlen(v.usage) >= 30) text += "\n" + std::string(32, ' ');
    text += std::string(v.summary) + "\n";
  }
  text += std::string("Try '") + Program + " VERB --help' for one verb.\n\n" + OptionsHelp + "\n" +
          ParametersHelp() + "\n" + ExitHelp;
  return text;
}

std::string VerbHelp(const VerbInfo& v) {
  return std::string("Usage: ") + Program + " [OPTIONS] " + v.usage + "\n\n" + v.summary + ".\n" +
         v.details + "\n" + OptionsHelp +
         (v.verb == VerbName::Show || v.verb == VerbName::Export ? "" : "\n" + ParametersHelp());
}

ParsedCommandLine Refuse(const std::string& message) {
  ParsedCommandLine parsed;
  parsed.code = exit_code::Failed;
  parsed.err = std::string(Program) + ": " + message + "\nTry '" + Program +
               " --help' for more information.\n";
  return parsed;
}

ParsedCommandLine Print(std::string text) {
  ParsedCommandLine parsed;
  parsed.out = std::move(text);
  return parsed;
}

}  // namespace

const std::vector<VerbInfo>& Verbs() {
  return VerbTable;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  Invocation inv;
  CLI::App app{"", Program};
  app.set_help_flag();
  app.allow_extras();
  app.fallthrough();
  // The same options everywhere: a name beginning with / is a file on Windows too.
  app.allow_windows_style_options(false);
  app.require_subcommand(0, 1);
  bool help = false, version = false;
  std::string directory;
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  app.add_option("-C", directory);
  app.add_option("--image", inv.image);

  struct Sub {
    const VerbInfo* info;
    CLI::App* app;
    bool help = false;
  };
  std::vector<Sub> subs;
  subs.reserve(VerbTable.size());
  for (const VerbInfo& v : VerbTable) {
    CLI::App* sub = app.add_subcommand(v.name);
    sub->set_help_flag();
    sub->allow_extras();
    sub->fallthrough();
    subs.push_back({&v, sub});
    sub->add_flag("-h,--help", subs.back().help);
    switch (v.verb) {
      case VerbName::Show:
      case VerbName::Diff:
        sub->add_flag("--json", inv.json);
        break;
      case VerbName::Set:
      case VerbName::Apply:
        sub->add_flag("--dry-run", inv.dryRun);
        sub->add_option("--output", inv.output);
        break;
      case VerbName::Batch:
        sub->add_flag("--dry-run", inv.dryRun);
        sub->add_option("--output-dir", inv.outputDir);
        break;
      default:
        break;
    }
    if (v.verb != VerbName::Show && v.verb != VerbName::Export)
      sub->add_option("operands", inv.arguments);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return Refuse(e.what());
  }

  const Sub* chosen = nullptr;
  for (const Sub& s : subs)
    if (s.app->parsed()) chosen = &s;
  if (help || (chosen && chosen->help)) return Print(chosen ? VerbHelp(*chosen->info) : MainHelp());
  if (version) return Print(std::string(Program) + " " + build::Version + "\n");

  std::vector<std::string> extras = app.remaining();
  if (chosen) {
    const auto more = chosen->app->remaining();
    extras.insert(extras.end(), more.begin(), more.end());
  }
  if (!extras.empty()) {
    const std::string& first = extras.front();
    if (first.size() > 1 && first[0] == '-') return Refuse("unrecognized option '" + first + "'");
    if (!chosen) return Refuse("unrecognized command '" + first + "'");
    return Refuse(std::string(chosen->info->name) + ": unexpected argument '" + first + "'");
  }
  if (!directory.empty()) inv.directory = directory;
  if (!chosen) {
    if (inv.image.empty()) return Refuse("--image: an empty file name");
    return ParsedCommandLine{inv, 0, {}, {}};
  }
  inv.verb = chosen->info->verb;
  const std::string verb = chosen->info->name;
  const auto operands = [&](std::size_t n, const char* what) -> std::optional<ParsedCommandLine> {
    if (inv.arguments.size() < n) return Refuse(verb + ": missing " + what);
    if (inv.arguments.size() > n)
      return Refuse(verb + ": unexpected argument '" + inv.arguments[n] + "'");
    return std::nullopt;
  };
  std::optional<ParsedCommandLine> wrong;
  switch (inv.verb) {
    case VerbName::Get:
      wrong = operands(1, "NAME");
      break;
    case VerbName::Set:
      if (inv.arguments.empty()) wrong = Refuse("set: missing NAME=VALUE");
      break;
    case VerbName::Apply:
      wrong = operands(1, "PROFILE");
      break;
    case VerbName::Diff:
      wrong = operands(2, inv.arguments.empty() ? "IMAGE1 and IMAGE2" : "IMAGE2");
      break;
    case VerbName::Batch:
      wrong = operands(1, "BOARDS.csv");
      if (!wrong && !inv.outputDir) wrong = Refuse("batch: missing --output-dir DIR");
      break;
    default:
      break;
  }
  if (wrong) return *wrong;
  if (inv.image.empty()) return Refuse("--image: an empty file name");
  return ParsedCommandLine{inv, 0, {}, {}};
}

std::optional<int> OpenDirectory(const Invocation& inv, std::string& error) {
  if (!inv.directory) return CurrentDirectoryFd;
  try {
    return OpenDirectory(CurrentDirectoryFd, *inv.directory).Release();
  } catch (const FatalError& e) {
    error =
        std::string(Program) + ": cannot change to '" + *inv.directory + "': " + e.what() + "\n";
    return std::nullopt;
  }
}

int RunVerb(const Invocation& inv) {
  std::string error;
  const auto directory = OpenDirectory(inv, error);
  if (!directory) {
    try {
      WriteToDescriptor(2, error);
    } catch (const FatalError&) {
    }
    return exit_code::Failed;
  }
  VerbIo io;
  io.directoryFd = *directory;
  const WriteOptions options{inv.dryRun, inv.output};
  int code = exit_code::Failed;
  switch (inv.verb) {
    case VerbName::Show:
      code = ShowVerb(io, inv.image, inv.json);
      break;
    case VerbName::Get:
      code = GetVerb(io, inv.image, inv.arguments[0]);
      break;
    case VerbName::Set:
      code = SetVerb(io, inv.image, inv.arguments, options);
      break;
    case VerbName::Export:
      code = ExportVerb(io, inv.image);
      break;
    case VerbName::Apply:
      code = ApplyVerb(io, inv.image, inv.arguments[0], options);
      break;
    case VerbName::Diff:
      code = DiffVerb(io, inv.arguments[0], inv.arguments[1], inv.json);
      break;
    case VerbName::Batch:
      code = BatchVerb(io, inv.image, inv.arguments[0], *inv.outputDir, inv.dryRun);
      break;
    case VerbName::Dialogue:
      break;
  }
  if (*directory != CurrentDirectoryFd) FileDescriptor(*directory).Reset();
  return code;
}

}  // namespace quendal
