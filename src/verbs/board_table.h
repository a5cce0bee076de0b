// The board tables that batch reads. Pure: the text in, the records or why it is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verbs/profile.h"

namespace quendal {

// A CSV table as spreadsheets save it: fields in double quotes may hold the separator,
// quotes doubled and line ends; a UTF-8 byte order mark at the start is skipped; the
// separator is ';' when the first line has no comma and has a ';', else ','; every cell is
// trimmed of spaces and tabs; records whose cells are all empty are skipped. Each record
// with the line it starts on. A quote left open, a quote inside an unquoted field and text
// after a closing quote are refused.
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};

// Reads the records one at a time: a table of any length is never held parsed whole.
class CsvReader {
 public:
  // The text must outlive the reader.
  explicit CsvReader(std::string_view text);
  char Separator() const { return separator_; }
  // The next record into `record` (its storage reused); false at the end of the table or
  // on a refusal, which refusal() then tells.
  bool Next(CsvRecord& record);
  const std::optional<Refusal>& refusal() const { return refusal_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  char separator_ = ',';
  std::optional<Refusal> refusal_;
};

// The whole table read by a CsvReader.
struct CsvTable {
  std::vector<CsvRecord> records;
  std::optional<Refusal> refusal;
  char separator = ',';
};
CsvTable ParseCsv(std::string_view text);

}  // namespace quendal
