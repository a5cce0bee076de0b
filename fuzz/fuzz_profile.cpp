// Fuzz target: arbitrary bytes as a profile and as a board table. An accepted assignment
// stores a byte the parameter takes and reads back from its own text, and a name given
// twice is refused by the check of the assignments; a table read without refusal reads
// back the same fields once every field is written again in quotes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "params/parameters.h"
#include "verbs/board_table.h"
#include "verbs/profile.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

void CheckProfile(std::string_view text) {
  const quendal::Profile profile = quendal::ParseProfile(text);
  std::set<std::string> names;
  bool repeated = false;
  std::string again;
  for (const quendal::Assignment& a : profile.assignments) {
    const quendal::ParameterDefinition& definition = *a.parameter.definition;
    Require(a.byte >= definition.lowest && a.byte <= definition.highest,
            "stored byte within the range");
    repeated |= !names.insert(quendal::AssignedName(a)).second;
    Require(a.line >= 1, "a line number");
    // A sequence preset is written back as it was given.
    again += quendal::AssignedName(a) + " = " +
             (a.sequence ? a.text : std::string(quendal::ValueText(a.parameter.kind(), a.byte))) +
             "\n";
  }
  for (const quendal::Refusal& r : profile.refusals) Require(r.line >= 1, "a refused line");
  // A name given twice is refused once the assignments are checked.
  if (repeated)
    Require(quendal::CheckAssignments(profile.assignments, 8).has_value(), "no name twice");
  if (!profile.refusals.empty()) return;
  const quendal::Profile back = quendal::ParseProfile(again);
  Require(back.refusals.empty(), "its own values are taken back");
  Require(back.assignments.size() == profile.assignments.size(), "as many assignments");
  for (std::size_t i = 0; i < back.assignments.size(); ++i) {
    Require(back.assignments[i].byte == profile.assignments[i].byte, "the same bytes");
    Require(back.assignments[i].sequence == profile.assignments[i].sequence, "the same preset");
  }
}

void CheckCsv(std::string_view text) {
  const quendal::CsvTable table = quendal::ParseCsv(text);
  if (table.refusal) return;
  std::string again;
  for (const quendal::CsvRecord& record : table.records) {
    for (std::size_t f = 0; f < record.fields.size(); ++f) {
      again += f ? ",\"" : "\"";
      for (char c : record.fields[f]) again += c == '"' ? std::string("\"\"") : std::string(1, c);
      again += '"';
    }
    again += "\r\n";
  }
  const quendal::CsvTable back = quendal::ParseCsv(again);
  Require(!back.refusal, "quoted fields are read");
  Require(back.records.size() == table.records.size(), "as many records");
  for (std::size_t r = 0; r < back.records.size(); ++r)
    Require(back.records[r].fields == table.records[r].fields, "the same fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckProfile(text);
  CheckCsv(text);
  return 0;
}
