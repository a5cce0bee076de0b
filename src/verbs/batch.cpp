// batch: one image per row of a board table, every row checked before any file is written.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <set>

#include "files/files.h"
#include "image/image_writer.h"
#include "verbs/board_table.h"
#include "verbs/update.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

bool ValidBoardName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const std::string& outputDir, bool dryRun, const Wiring& wiring) {
  return WithErrorsReported(io, [&] {
    const CsvTable table = ParseCsv(ReadAll(io, boards));
    if (table.refusal)
      throw VerbError(boards + ":" + std::to_string(table.refusal->line) + ": " +
                      table.refusal->message);
    if (table.records.empty()) throw VerbError(boards + ": no header row");
    const CsvRecord& header = table.records.front();
    Refusals refused;
    const auto refuse = [&](int line, const std::string& message) {
      refused.messages.push_back(boards + ":" + std::to_string(line) + ": " + message);
    };
    int boardColumn = -1;
    std::set<std::string> columns;
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
      const std::string& name = header.fields[c];
      if (!columns.insert(name).second) refuse(header.line, "column " + name + " given twice");
      if (name == "board")
        boardColumn = static_cast<int>(c);
      else if (!KnownName(name))
        refuse(header.line, "column " + name + ": unknown parameter");
    }
    if (boardColumn < 0) refuse(header.line, "no column board");
    if (!refused.messages.empty()) throw refused;

    FileChannels files(io.directoryFd);
    const LoadedImage loaded = LoadForVerb(files, image);
    struct Row {
      std::string board;
      std::vector<Assignment> assignments;
    };
    std::vector<Row> rows;
    std::set<std::string> seen;
    for (std::size_t r = 1; r < table.records.size(); ++r) {
      const CsvRecord& record = table.records[r];
      if (record.fields.size() != header.fields.size()) {
        refuse(record.line, std::to_string(record.fields.size()) + " fields, the header has " +
                                std::to_string(header.fields.size()));
        continue;
      }
      Row row{record.fields[boardColumn], {}};
      const std::size_t before = refused.messages.size();
      if (!ValidBoardName(row.board))
        refuse(record.line, "column board: '" + row.board +
                                "' is not a board name (letters, digits, . _ -, not "
                                "starting with .)");
      else if (!seen.insert(row.board).second)
        refuse(record.line, "column board: " + row.board + " given twice");
      else if (SameFile(io.directoryFd, outputDir + "/" + row.board + ".hex", image))
        refuse(record.line,
               "column board: " + outputDir + "/" + row.board + ".hex is the image itself");
      for (std::size_t c = 0; c < header.fields.size(); ++c) {
        if (static_cast<int>(c) == boardColumn || record.fields[c].empty()) continue;
        ParsedAssignment parsed = ParseAssignment(header.fields[c], record.fields[c]);
        if (!parsed.assignment) {
          refuse(record.line, "column " + header.fields[c] + ": " + parsed.reason);
          continue;
        }
        parsed.assignment->line = record.line;
        row.assignments.push_back(*parsed.assignment);
      }
      if (refused.messages.size() == before) {
        if (auto refusal = CheckAssignments(row.assignments, PhaseCount(loaded.block)))
          refuse(record.line, refusal->message);
        else
          row.assignments = WithSequence(row.assignments, PhaseTableOf(loaded.block), wiring);
      }
      rows.push_back(std::move(row));
    }
    if (!refused.messages.empty()) throw refused;

    if (!dryRun && ::mkdirat(io.directoryFd, outputDir.c_str(), 0777) != 0 && errno != EEXIST)
      throw VerbError(outputDir + ": " + SystemErrorText(errno));
    std::string out, warnings;
    for (const Row& row : rows) {
      ParameterBlock block = loaded.block;
      const std::vector<std::string> lines = Assign(block, row.assignments);
      const std::string destination = outputDir + "/" + row.board + ".hex";
      if (!dryRun)
        ReplaceWith(io.directoryFd, destination, nullptr,
                    [&](int fd) { WriteEditedImage(files, image, EditFor(loaded, block), fd); });
      std::string line = destination + ": ";
      if (lines.empty()) line += "as the template";
      for (std::size_t i = 0; i < lines.size(); ++i) line += (i ? ", " : "") + lines[i];
      const SequenceNote note = NoteSequence(loaded.block, block, wiring);
      if (note.line) line += ", " + *note.line;
      if (note.warning) warnings += ProgramLine("warning: " + destination + ": " + *note.warning);
      out += line + "\n";
    }
    if (dryRun) out += "dry run: nothing written\n";
    WriteOutput(io.out, out, "standard output");
    WriteOutput(io.err, warnings, "standard error");
    return exit_code::Success;
  });
}

}  // namespace quendal
