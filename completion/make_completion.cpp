// Writes the bash completion from its template (argv[1]) to argv[2], filling in the names
// that the program's own tables hold: its verbs and their options, the parameters, the
// speeds and the sequence presets. Completion then offers what the command line takes.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/verb_table.h"
#include "params/parameters.h"
#include "verbs/phase_table.h"

namespace {

using quendal::OptionInfo;
using quendal::VerbInfo;

// Words joined by a separator.
template <typename Range, typename Text>
std::string Joined(const Range& words, std::string_view separator, Text text) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += separator;
    out += text(word);
  }
  return out;
}

// The options that take a value, each once, in the order the verbs list them.
std::vector<std::string> ValueOptions() {
  std::vector<std::string> names;
  for (const VerbInfo& verb : quendal::Verbs())
    for (const OptionInfo& option : verb.options)
      if (option.valueName && std::find(names.begin(), names.end(), option.name) == names.end())
        names.push_back(option.name);
  return names;
}

std::map<std::string, std::string> Fills() {
  std::map<std::string, std::string> fills;
  fills["VERBS"] =
      Joined(quendal::Verbs(), " ", [](const VerbInfo& v) { return std::string(v.name); });
  fills["PARAMETERS"] =
      Joined(quendal::AllParameters(), " ", [](const quendal::Parameter& p) { return p.name; });
  for (const quendal::Parameter& p : quendal::AllParameters())
    if (p.kind() == quendal::ParameterKind::BaudCode) fills["BAUD"] = p.name;
  fills["SPEEDS"] = Joined(quendal::SpeedCodes, "\\n",
                           [](const quendal::SpeedCode& c) { return std::string(c.speed); });
  fills["SEQUENCE"] = std::string(quendal::SequenceName);
  fills["SEQUENCES"] = Joined(quendal::SequencePresetNames, "\\n",
                              [](const char* name) { return std::string(name); });
  const std::vector<std::string> valueOptions = ValueOptions();
  const auto same = [](const std::string& name) { return name; };
  fills["VALUE_OPTIONS"] = Joined(valueOptions, " | ", same);
  // Those whose values the template completes itself: files, folders, wirings.
  std::vector<std::string> others;
  for (const std::string& name : valueOptions)
    if (name != "--output" && name != "--output-dir" && name != "--wiring") others.push_back(name);
  fills["OTHER_VALUE_OPTIONS"] = Joined(others, " | ", same);
  std::string verbOptions;
  for (const VerbInfo& verb : quendal::Verbs()) {
    if (verb.options.empty()) continue;
    verbOptions +=
        std::string("    ") + verb.name + ") options+=\" " +
        Joined(verb.options, " ", [](const OptionInfo& o) { return std::string(o.name); }) +
        "\" ;;\n";
  }
  if (!verbOptions.empty()) verbOptions.pop_back();
  fills["VERB_OPTIONS"] = verbOptions;
  return fills;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "make_completion: cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::map<std::string, std::string> fills = Fills();
  const std::string source = text.str();
  std::string out;
  for (std::size_t at = 0; at < source.size();) {
    const std::size_t open = source.find('@', at);
    const std::size_t close = open == std::string::npos ? open : source.find('@', open + 1);
    const auto fill = close == std::string::npos
                          ? fills.end()
                          : fills.find(source.substr(open + 1, close - open - 1));
    if (fill == fills.end()) {
      // Not a name of ours (bash's ${array[@]}): the text as it stands, up to the next "@".
      const std::size_t end = open == std::string::npos ? source.size() : open + 1;
      out += source.substr(at, end - at);
      at = end;
      continue;
    }
    out += source.substr(at, open - at) + fill->second;
    at = close + 1;
  }
  std::smatch left;
  if (std::regex_search(out, left, std::regex("@[A-Z_]+@"))) {
    std::cerr << "make_completion: " << argv[1] << " names " << left.str()
              << ", which no table fills\n";
    return 2;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::cerr << "make_completion: cannot write " << argv[2] << "\n";
    return 2;
  }
  return 0;
}
