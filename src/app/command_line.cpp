/*
 * Turns argv into an Invocation, or into a finished text with its exit code, and runs the verb an
 * Invocation names. The verb table drives both the help texts and the parser: each row becomes a
 * CLI11 subcommand whose options write straight into one shared Invocation through pointers to
 * members. Checks that depend on the row, such as operand counts and refused values, follow once
 * CLI11 is done. Parsing itself prints nothing, so a caller decides where the texts go. RunVerb
 * uses the verb without testing it, so it must get an accepted Invocation that has one.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <variant>

#include "build_settings.h"
#include "console/program_end.h"
#include "files/files.h"
#include "params/parameters.h"
#include "text/program.h"
#include "verbs/phase_table.h"

namespace quendal {

namespace {

const std::string Program(ProgramName);

constexpr const char* OptionsHelp =
    "Options, before or after the verb:\n"
    "  -C DIR         work in DIR: every file name is taken relative to it\n"
    "  --image FILE   the image to read and write (default QUEN-DAL.HEX)\n"
    "  -h, --help     this help; after a verb, that verb's\n"
    "  -V, --version  the version\n";

constexpr const char* DialogueHelp =
    "Without a verb the dialogue runs: each value of the image is shown and can be\n"
    "replaced; at the end every line holding data-EEPROM bytes is rebuilt and the\n"
    "image is replaced through the working file actual.hex beside it. Then program\n"
    "the PIC with the image. Images in any Intel HEX layout are read (records of any\n"
    "length and order, address records); man quendal-cfg, IMAGE LAYOUTS, says more.\n"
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
    "Exit status: 0 done, 1 the dialogue quit (Esc, end of input), diff found\n"
    "differences or check found faults, 2 an error (image missing or refused, a\n"
    "refused value, a file error, an unusable terminal, a wrong command line).\n";

// One line per parameter, from the parameter table.
std::string ParametersHelp() {
  std::string text = "Parameters (NAME for get and set, keys of profiles and board tables):\n";
  for (const ParameterDefinition& definition : ParameterDefinitions()) {
    std::string name = definition.name;
    // A parameter with several instances is shown as a range: count 4 gives NAME1 .. NAME4, a
    // single one just its name.
    if (definition.count > 1)
      name += "1 .. " + std::string(definition.name) + std::to_string(definition.count);
    text += "  " + Padded(name, 18) + AcceptedText(definition) + "\n";
    text += "  " + std::string(18, ' ') + definition.help + "\n";
  }
  std::string presets;  // "full, wave, half or reverse"
  const std::size_t count = std::size(SequencePresetNames);
  // The separator goes before each name and depends on its place: none before the first, " or "
  // before the last, a comma before the others.
  for (std::size_t i = 0; i < count; ++i)
    presets += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + SequencePresetNames[i];
  text += "  " + Padded(std::string(SequenceName), 18) + presets + " (not for get)\n";
  text += "  " + std::string(18, ' ') + "a preset of the phase table; not with phases or phaseN\n";
  return text;
}

std::string MainHelp() {
  std::string text = std::string("Usage: ") + Program + " [OPTIONS] [VERB [ARGUMENTS]]\n" +
                     "\n"
                     "Sets the parameters of the stepper-motor controller in its firmware image\n"
                     "(QUEN-DAL.HEX in the current directory unless --image names another).\n"
                     "\n" +
                     DialogueHelp + "\nVerbs:\n";
  for (const VerbInfo& v : Verbs()) {
    text += "  " + Padded(v.usage, 30);
    // A usage of 30 characters or more fills its column, so the summary moves to a new line; 32
    // spaces are the indent of 2 plus the column of 30, which keeps the summaries aligned.
    if (std::strlen(v.usage) >= 30) text += "\n" + std::string(32, ' ');
    text += std::string(v.summary) + "\n";
  }
  text += std::string("Try '") + Program + " VERB --help' for one verb.\n\n" + OptionsHelp + "\n" +
          ParametersHelp() + "\n" + ExitHelp;
  return text;
}

std::string OptionText(const OptionInfo& o) {
  return o.valueName ? std::string(o.name) + " " + o.valueName : std::string(o.name);
}

// The verb's usage, its details and one line per option, the help texts in one column.
std::string VerbHelp(const VerbInfo& v) {
  // The column is at least 15 wide and grows with the longest option, plus 2 for the gap: an
  // option text of 16 characters makes it 18.
  std::size_t width = 15;
  for (const OptionInfo& o : v.options) width = std::max(width, OptionText(o).size() + 2);
  std::string options;
  for (const OptionInfo& o : v.options)
    options += "  " + Padded(OptionText(o), width) + o.help + "\n";
  return "Usage: " + Program + " [OPTIONS] " + v.usage + "\n\n" + v.summary + ".\n" + v.details +
         options + "\n" + OptionsHelp + (v.listsParameters ? "\n" + ParametersHelp() : "");
}

// CLI11's texts in the words of the GNU tools.
std::string GnuMessage(const std::string& text) {
  // Relies on the wording of CLI11's messages, which put the option's name before the first ": ".
  // A message whose wording is not matched here falls through to the general text below, so a
  // change of wording there costs clarity but still gives a refusal.
  const auto colon = text.find(": ");
  const std::string option = colon == std::string::npos ? "" : text.substr(0, colon);
  if (!option.empty() && option[0] == '-') {
    if (text.find("At Most 1 required but received") != std::string::npos)
      return "option '" + option + "' given twice";
    if (text.find(" required ") != std::string::npos && text.ends_with(" missing"))
      return "option '" + option + "' requires an argument";
  }
  return "wrong command line: " + Echoed(text, 200);
}

// Says whether the value bound to an option is empty, whatever type of member it is bound to. An
// optional that was not set counts as empty too, so ask only about options that were given.
bool HasEmptyValue(const Invocation& inv, const OptionInfo& o) {
  return std::visit(
      [&](auto member) {
        using Member = decltype(member);
        // The member's type is known only at compile time for each alternative, and the branches
        // would not compile for each other's types, hence if constexpr. A flag has no value that
        // could be empty.
        if constexpr (std::is_same_v<Member, bool Invocation::*>) {
          return false;
        } else if constexpr (std::is_same_v<Member, std::optional<std::string> Invocation::*>) {
          return !(inv.*member) || (inv.*member)->empty();
        } else {
          // An option that collects several values is refused if even one of them is empty.
          const auto& values = inv.*member;
          return std::find(values.begin(), values.end(), "") != values.end();
        }
      },
      o.target);
}

// Lists the verbs for the refusal of "--image -", taken from the table so that the message follows
// it.
std::string StandardInputVerbs() {
  std::string names;
  std::vector<const char*> verbs;
  for (const VerbInfo& v : Verbs())
    if (v.readsStandardInputImage) verbs.push_back(v.name);
  for (std::size_t i = 0; i < verbs.size(); ++i)
    names += std::string(i == 0 ? "" : i + 1 == verbs.size() ? " and " : ", ") + verbs[i];
  return names;
}

// A line on standard error, where a failure has nowhere left to be told.
void ReportLine(const std::string& message) {
  try {
    // A failed write is swallowed on purpose: the exit code still tells of the failure.
    WriteToDescriptor(2, ProgramLine(message));
  } catch (const FatalError&) {
  }
}

ParsedCommandLine Refuse(const std::string& message) {
  ParsedCommandLine parsed;
  parsed.code = exit_code::Failed;
  parsed.err = ProgramLine(message) + "Try '" + Program + " --help' for more information.\n";
  return parsed;
}

// Leaves the code at the default of ParsedCommandLine, unlike Refuse, which sets it.
ParsedCommandLine Print(std::string text) {
  ParsedCommandLine parsed;
  parsed.out = std::move(text);
  return parsed;
}

}  // namespace

// The order of the checks matters: empty "--name=" words, CLI11's own errors, help, version,
// leftover words, then the rules of the chosen verb. The first that applies decides the result.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  Invocation inv;
  CLI::App app{"", Program};
  // Removes CLI11's built-in help, so that -h is an ordinary flag answered below with our texts.
  // Unknown words are collected instead of thrown, for messages of our own, and fallthrough lets a
  // verb hand options it does not know, such as --image, to the main app.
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

  // Each verb a subcommand with the options of its row bound to the invocation.
  struct Sub {
    const VerbInfo* info;
    CLI::App* app;
    bool help = false;
  };
  std::vector<Sub> subs;
  // CLI11 keeps a reference to each element's help flag, so the vector must not reallocate while
  // it is filled; without this reserve those references would dangle.
  subs.reserve(Verbs().size());
  for (const VerbInfo& v : Verbs()) {
    CLI::App* sub = app.add_subcommand(v.name);
    sub->set_help_flag();
    sub->allow_extras();
    sub->fallthrough();
    subs.push_back({&v, sub});
    sub->add_flag("-h,--help", subs.back().help);
    // Rows of several verbs may bind the same member of inv; that does no harm because at most one
    // verb is accepted.
    for (const OptionInfo& o : v.options) {
      std::visit(
          [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), bool Invocation::*>)
              sub->add_flag(o.name, inv.*member);
            else
              sub->add_option(o.name, inv.*member);
          },
          o.target);
    }
    // The list takes any number of words, so that too many are reported below by verb. A verb
    // without operands gets no list, and its stray words end up among the extras.
    if (v.maxOperands > 0) sub->add_option("operands", inv.arguments);
  }

  // An option given with '=' and nothing after it is an empty value, not a request for
  // the next word (which would take "--output= delay=20" as the file delay=20).
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    // The only "=" must be the last character: "--output=" is refused, while "--output=a=" passes
    // with the value "a=". Words after a bare "--" are operands and are not looked at.
    if (word.starts_with("--") && word.ends_with("=") && word.find('=') == word.size() - 1)
      return Refuse("option '" + Echoed(word.substr(0, word.size() - 1)) +
                    "' given an empty value");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return Refuse(GnuMessage(e.what()));
  }

  const Sub* chosen = nullptr;
  for (const Sub& s : subs)
    if (s.app->parsed()) chosen = &s;
  // Help comes before the checks of operands, so a verb with its operands missing can still show
  // its help. With a verb chosen, -h gives that verb's help whether it stands before or after the
  // verb.
  if (help || (chosen && chosen->help)) return Print(chosen ? VerbHelp(*chosen->info) : MainHelp());
  if (version) return Print(Program + " " + build::Version + "\n");

  std::vector<std::string> extras = app.remaining();
  if (chosen) {
    // Each app keeps its own leftovers, so both lists are needed; those of the main app come first
    // and so are reported first.
    const auto more = chosen->app->remaining();
    extras.insert(extras.end(), more.begin(), more.end());
  }
  if (!extras.empty()) {
    const std::string& first = extras.front();
    // A lone "-" is treated as an argument, not as an option.
    if (first.size() > 1 && first[0] == '-')
      return Refuse("unrecognized option '" + Echoed(first) + "'");
    if (!chosen) return Refuse("unrecognized command '" + Echoed(first) + "'");
    return Refuse(std::string(chosen->info->name) + ": unexpected argument '" + Echoed(first) +
                  "'");
  }
  // Empty names are refused: no file or directory is called "".
  if (app.count("-C") > 0) {
    if (directory.empty()) return Refuse("option '-C' given an empty value");
    inv.directory = directory;
  }
  if (inv.image.empty()) return Refuse("option '--image' given an empty value");
  if (chosen) {
    const VerbInfo& v = *chosen->info;
    inv.verb = &v;
    const std::string verb = v.name;
    const std::size_t given = inv.arguments.size();
    // Names each operand still missing: with 2 needed and none given, both are listed, joined by "
    // and ".
    if (given < v.minOperands) {
      std::string missing;
      for (std::size_t i = given; i < v.minOperands; ++i)
        missing += (missing.empty() ? "" : " and ") + std::string(v.operands[i]);
      return Refuse(verb + ": missing " + missing);
    }
    // Points at the first word too many: with a maximum of 1 and 3 given, that is index 1.
    if (given > v.maxOperands)
      return Refuse(verb + ": unexpected argument '" + Echoed(inv.arguments[v.maxOperands]) + "'");
    for (const std::string& operand : inv.arguments)
      if (operand.empty()) return Refuse(verb + ": an empty argument");
    for (const OptionInfo& o : v.options) {
      if (o.required && chosen->app->count(o.name) == 0)
        return Refuse(verb + ": missing " + OptionText(o));
      if (o.valueName && chosen->app->count(o.name) > 0 && HasEmptyValue(inv, o))
        return Refuse(std::string("option '") + o.name + "' given an empty value");
      // Only options holding a single text are put to the row's own check; flags and lists give a
      // null member here.
      const auto* member = std::get_if<std::optional<std::string> Invocation::*>(&o.target);
      if (o.refuses && member && inv.**member)
        if (const auto why = o.refuses(*(inv.**member)))
          return Refuse(std::string(o.name) + ": " + Echoed(*why, 200));
    }
  }
  // The image from standard input is for the verbs that only read it.
  if (inv.image == "-" && !(inv.verb && inv.verb->readsStandardInputImage))
    return Refuse(std::string("--image -: standard input is read as the image only by ") +
                  StandardInputVerbs());
  return ParsedCommandLine{inv, exit_code::Success, {}, {}};
}

// Without -C this is the CurrentDirectoryFd constant, which must not be closed. Otherwise the
// descriptor is released to the caller, who has to close it. On failure the result is empty and
// error holds the message.
std::optional<int> OpenDirectory(const Invocation& inv, std::string& error) {
  if (!inv.directory) return CurrentDirectoryFd;
  try {
    return OpenDirectory(CurrentDirectoryFd, *inv.directory).Release();
  } catch (const FatalError& e) {
    error = "cannot change to '" + *inv.directory + "': " + SystemReason(e);
    return std::nullopt;
  }
}

int RunVerb(const Invocation& inv) {
  std::string error;
  const auto directory = OpenDirectory(inv, error);
  if (!directory) {
    ReportLine(error);
    return exit_code::Failed;
  }
  VerbIo io;
  io.directoryFd = *directory;
  // Stays at Failed if the standard input cannot be made a file, since the verb then never sets
  // it.
  int code = exit_code::Failed;
  if (inv.image == "-") {
    // The image piped in becomes a file the verbs read as any other.
    try {
      MakeStandardInputAFile(StandardInputImageLimit);
      // The caller's invocation is const, so the image name is replaced in a copy.
      Invocation fromInput = inv;
      fromInput.image = StandardInputName;
      code = inv.verb->run(io, fromInput);
    } catch (const FatalError& e) {
      ReportLine("standard input: " + SystemReason(e));
    }
  } else {
    code = inv.verb->run(io, inv);
  }
  // Closes only a descriptor opened for -C, by giving it an owner again.
  if (*directory != CurrentDirectoryFd) FileDescriptor(*directory).Reset();
  return code;
}

}  // namespace quendal
