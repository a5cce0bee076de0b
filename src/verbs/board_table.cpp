// Board tables in CSV, as written by hand or saved by a spreadsheet.
#include "verbs/board_table.h"

namespace quendal {

namespace {

// Splits CSV text into records in one forward pass. The constructor drops a leading byte order
// mark and settles the separator; each Next call then resumes at the offset and line number the
// last one left, and once a refusal is set every later call returns false. ParseCsv drains a
// reader into a table, which keeps the records read before a refusal.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

void Trim(std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && Blank(s[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && Blank(s[begin])) ++begin;
  // The tail goes first, since cutting the head would shift the index held in end. A string of
  // blanks ends up empty.
  s.erase(end);
  s.erase(0, begin);
}

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.starts_with(ByteOrderMark)) text_.remove_prefix(ByteOrderMark.size());
  const std::string_view first = text_.substr(0, text_.find_first_of("\r\n"));
  if (first.find(',') == std::string_view::npos && first.find(';') != std::string_view::npos)
    separator_ = ';';
}

bool CsvReader::Next(CsvRecord& record) {
  const std::string_view text = text_;
  std::size_t& i = at_;
  while (!refusal_ && i < text.size()) {
    record.line = line_;
    std::size_t count = 0;
    bool anyCell = false;
    for (bool recordEnded = false; !recordEnded;) {
      // Strings left from the previous record are overwritten in place, and the vector grows only
      // when this row is wider; the resize below drops what a longer row left.
      if (count == record.fields.size()) record.fields.emplace_back();
      std::string& field = record.fields[count++];
      field.clear();
      while (i < text.size() && Blank(text[i])) ++i;
      if (i < text.size() && text[i] == '"') {
        // line_ moves on inside a quoted field, so the opening line is kept for the refusal to
        // name.
        const int opened = line_;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            refusal_ = Refusal{opened, "quoted field not closed"};
            return false;
          }
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n') ++line_;
            field += c;
          }
        }
        while (i < text.size() && Blank(text[i])) ++i;
        if (i < text.size() && text[i] != separator_ && text[i] != '\r' && text[i] != '\n') {
          refusal_ = Refusal{line_, "text after a closing quote"};
          return false;
        }
      } else {
        const std::size_t start = i;
        while (i < text.size() && text[i] != separator_ && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') {
            refusal_ = Refusal{line_, "quote inside an unquoted field"};
            return false;
          }
          ++i;
        }
        field.assign(text.substr(start, i - start));
      }
      Trim(field);
      anyCell |= !field.empty();
      if (i < text.size() && text[i] == separator_) {
        // After a separator the loop goes round again even at the end of the text, so "a," gives
        // two cells, the second empty.
        ++i;
        continue;
      }
      // The end of the record: CR LF, LF, a lone CR, or the end of the text.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line_;
      recordEnded = true;
    }
    record.fields.resize(count);
    // A blank line, or a row of empty cells, holds no record.
    if (anyCell) return true;
  }
  return false;
}

CsvTable ParseCsv(std::string_view text) {
  CsvTable table;
  CsvReader reader(text);
  table.separator = reader.Separator();
  for (CsvRecord record; reader.Next(record);) table.records.push_back(record);
  table.refusal = reader.refusal();
  return table;
}

}  // namespace quendal
