// The board tables that batch reads. Pure: the text in, the records or why it is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verbs/profile.h"

namespace quendal {

// A CSV table (comma-separated, fields in double quotes may hold commas, quotes doubled
// and line ends); each record with the line it starts on. A quote left open is refused.
struct CsvRecord {
  int line;
  std::vector<std::string> fields;
};
struct CsvTable {
  std::vector<CsvRecord> records;
  std::optional<Refusal> refusal;
};
CsvTable ParseCsv(std::string_view text);

}  // namespace quendal
