// The verbs of the command line, one row each: the name, the help texts, the options and
// operands the verb takes and the function that runs it. A new verb is a new row.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "verbs/verbs.h"

namespace quendal {

struct VerbInfo;

// What the command line asks for.
struct Invocation {
  const VerbInfo* verb = nullptr;        // none: the dialogue
  std::optional<std::string> directory;  // -C DIR
  std::string image = "QUEN-DAL.HEX";    // --image FILE
  bool json = false;
  bool dryRun = false;
  std::optional<std::string> output;        // --output FILE
  std::optional<std::string> outputDir;     // --output-dir DIR
  std::optional<std::string> wiring;        // --wiring ROLES
  std::optional<std::string> startRate;     // --start-rate N
  std::vector<std::string> ignoredColumns;  // --ignore-column NAME, repeatable
  std::vector<std::string> arguments;       // the verb's operands
};

// An option of a verb and the member of the invocation that takes its value: a flag sets
// a bool, an option with a value fills an optional (given once) or a vector (repeatable).
struct OptionInfo {
  using Target = std::variant<bool Invocation::*, std::optional<std::string> Invocation::*,
                              std::vector<std::string> Invocation::*>;
  const char* name;       // "--output"
  const char* valueName;  // "FILE"; nullptr for a flag
  const char* help;       // its line in the verb's help
  Target target;
  bool required = false;  // the verb does not run without it
  // Why a value given to the option is refused, or nothing when it is taken.
  std::optional<std::string> (*refuses)(const std::string& value) = nullptr;
};

inline constexpr std::size_t AnyNumber = std::numeric_limits<std::size_t>::max();

struct VerbInfo {
  const char* name;
  const char* usage;                     // after "quendal-cfg [OPTIONS] "
  const char* summary;                   // one line
  const char* details;                   // the verb's own help, before the lines of its options
  std::vector<OptionInfo> options = {};  // in the order the help lists them
  // The operands' names, for the message that says which are missing, and how many the
  // verb takes (maxOperands AnyNumber: no limit; the last name stands for the rest).
  std::vector<const char*> operands = {};
  std::size_t minOperands = 0;
  std::size_t maxOperands = 0;
  bool listsParameters = true;           // its help lists the parameter names
  bool readsStandardInputImage = false;  // takes --image - (the image on standard input)
  int (*run)(const VerbIo& io, const Invocation& invocation) = nullptr;
};

// The verbs, in the order the help lists them.
const std::vector<VerbInfo>& Verbs();

}  // namespace quendal
