// Board tables in CSV.
#include "verbs/board_table.h"

namespace quendal {

CsvTable ParseCsv(std::string_view text) {
  CsvTable table;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRecord record{line, {}};
    std::string field;
    bool recordEnded = false;
    while (!recordEnded) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        const int opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            table.refusal = Refusal{opened, "quoted field not closed"};
            return table;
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
            if (c == '\n') ++line;
            field += c;
          }
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          table.refusal = Refusal{line, "text after a closing quote"};
          return table;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') {
            table.refusal = Refusal{line, "quote inside an unquoted field"};
            return table;
          }
          field += text[i++];
        }
      }
      record.fields.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // The end of the record: CR LF, LF, a lone CR, or the end of the text.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      recordEnded = true;
    }
    // A blank line holds no record.
    if (!(record.fields.size() == 1 && record.fields[0].empty()))
      table.records.push_back(std::move(record));
  }
  return table;
}

}  // namespace quendal
