// batch: one image per row of a board table. Every row and every destination is checked
// before any file is written; then every board's file is written in a private folder
// beside the destinations, all of them are made durable, and each is put in place by a
// move out of that folder.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "files/files.h"
#include "files/new_file.h"
#include "files/staging.h"
#include "image/image_writer.h"
#include "text/program.h"
#include "verbs/board_table.h"
#include "verbs/update.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

bool AsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A header name as it is matched: ASCII letters in lower case (cells come trimmed).
std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

bool ValidBoardName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!(AsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

// A name that Windows keeps for a device, whatever follows its first dot: a board file of
// that name could not be opened there, where such files are mostly programmed.
bool DeviceName(const std::string& name) {
  const std::string stem = Folded(name.substr(0, name.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// What a column of the table is.
struct Column {
  enum Kind { Board, Value, Ignored } kind = Ignored;
  std::string name;  // as assignments take it: a parameter's name or "sequence"
};

// The index of a parameter in AllParameters().
int IndexOf(const Parameter& p) {
  const auto& all = AllParameters();
  return static_cast<int>(
      std::find_if(all.begin(), all.end(), [&](const Parameter& q) { return q.name == p.name; }) -
      all.begin());
}

// One row, as small as it can be kept: a table may list tens of thousands of boards.
struct Board {
  std::string name;  // the file's name in the output folder, "NAME.hex"
  int line = 0;
  // Assigned values in the order of the columns: parameter index << 8 | stored byte.
  std::vector<std::uint16_t> values;
  bool replacing = false;  // a file stands at the name: what it keeps of it is in `kept`
  bool unchanged = false;  // that file already holds the board's bytes
  KeptOfFile kept;
};

// The output folder as the checks find it: open when it exists, else the folder it is to be
// made in; the longest file name its file system takes.
struct OutputFolder {
  FileDescriptor fd;  // empty while the folder is still to be made
  long nameMax = 255;
};

bool IsSeparator(char c) {
  return NameSeparators.find(c) != std::string_view::npos;
}

std::string ParentOf(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  const auto slash = path.find_last_of(NameSeparators);
  if (slash == std::string::npos) return ".";
  // The root, and the root of a drive ("C:\"), keep their separator.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// The folder where the board files go: a folder this user may write in, or one that can be
// made. Why not, as a message; nothing is made.
std::optional<std::string> CheckFolder(int directoryFd, const std::string& dir,
                                       OutputFolder& folder) {
  FileDescriptor parent;
  try {
    folder.fd = OpenDirectory(directoryFd, dir);
  } catch (const FatalError& e) {
    if (e.SystemError() != ENOENT) return dir + ": " + e.what();
    try {
      parent = OpenDirectory(directoryFd, ParentOf(dir));
    } catch (const FatalError& e) {
      return dir + ": " + e.what();
    }
  }
  const int where = folder.fd.Valid() ? folder.fd.Get() : parent.Get();
  try {
    CheckWritableDirectory(where, ".");
  } catch (const FatalError& e) {
    return (folder.fd.Valid() ? dir : ParentOf(dir)) + ": " + e.what();
  }
  folder.nameMax = LongestNameIn(where);
  return std::nullopt;
}

// What stands at a board's destination, checked as the move will find it: nothing, or a
// regular file this user may write (never followed when it is a link). Notes what is kept
// of a file replaced; the identity of the file into `identity`. Why not, as a message.
std::optional<std::string> CheckDestination(const OutputFolder& folder, Board& board,
                                            std::optional<FileIdentity>& identity) {
  if (static_cast<long>(board.name.size()) > folder.nameMax)
    return "File name too long for its folder's file system";
  if (!folder.fd.Valid()) return std::nullopt;
  const StagingTarget target = LookAtTarget(folder.fd.Get(), board.name);
  switch (target.kind) {
    using enum StagingTarget::Kind;
    case Missing:
      return target.error ? std::optional(SystemErrorText(target.error)) : std::nullopt;
    case SymbolicLink:
      return "a symbolic link: board files are never written through one";
    case Directory:
      return "a directory";
    case Fifo:
      return "a FIFO";
    case Device:
      return "a device";
    case Other:
      return "not a regular file";
    case Regular:
      break;
  }
  if (target.error) return SystemErrorText(target.error);
  board.replacing = true;
  board.kept = target.kept;
  identity = target.identity;
  return std::nullopt;
}

// Writes the boards' files. The image writer leaves every byte of the image as it stands
// but the digits of changed bytes and their lines' checksums. When the image is small, it
// is read once as the writer gives it with no edit, and every board's file is written from
// memory with that board's edit made in the buffer (and undone after); the first board's
// file is also written by the writer itself, and when the two differ, or the image is
// large, every board goes through the writer.
class BoardWriter {
 public:
  BoardWriter(FileChannels& files, const Text& image, const LoadedImage& loaded,
              StagingFolder& staging)
      : files_(files), image_(image), loaded_(loaded), staging_(staging) {}

  void Write(const ParameterBlock& block, int fd) {
    const ImageEdit edit = EditFor(loaded_, block);
    if (first_) {
      first_ = false;
      WriteEditedImage(files_, image_, edit, fd);
      Learn(edit, fd);
      return;
    }
    if (!fromMemory_) {
      WriteEditedImage(files_, image_, edit, fd);
      return;
    }
    Patched(edit, [&] { WriteToDescriptor(fd, bytes_); });
  }

 private:
  static constexpr std::int64_t Largest = 1 << 20;

  static bool ReadWhole(int fd, std::string& bytes) {
    std::int64_t size;
    try {
      size = IdentityOf(fd).size;
    } catch (const FatalError&) {
      return false;
    }
    if (size > Largest) return false;
    bytes.resize(static_cast<std::size_t>(size));
    return ReadFullyAt(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  }

  // Runs `use` with the edit made in the buffer, and undoes it.
  template <typename Use>
  void Patched(const ImageEdit& edit, Use use) {
    kept_.clear();
    for (const ImageEdit::Patch& p : edit.patches) {
      kept_.push_back(bytes_[p.offset]);
      bytes_[p.offset] = p.byte;
    }
    use();
    for (std::size_t i = 0; i < edit.patches.size(); ++i) bytes_[edit.patches[i].offset] = kept_[i];
  }

  void Learn(const ImageEdit& edit, int fd) {
    FileDescriptor memory;
    try {
      memory = staging_.Scratch();
    } catch (const FatalError&) {
      return;  // every board goes through the writer
    }
    std::string written;
    if (!ReadWhole(fd, written)) return;
    WriteEditedImage(files_, image_, ImageEdit{}, memory.Get());
    if (!ReadWhole(memory.Get(), bytes_)) return;
    for (const ImageEdit::Patch& p : edit.patches)
      if (p.offset >= bytes_.size()) return;
    bool same = false;
    Patched(edit, [&] { same = bytes_ == written; });
    fromMemory_ = same;
  }

  FileChannels& files_;
  const Text& image_;
  const LoadedImage& loaded_;
  StagingFolder& staging_;
  bool first_ = true, fromMemory_ = false;
  std::string bytes_;
  std::vector<char> kept_;  // the bytes an edit replaced in the buffer
};

// Writes the board's file in the staging folder, complete. A file replaced gets what it
// keeps of that file; one that already holds these bytes is noted unchanged and not kept.
void WriteBoard(BoardWriter& writer, const ParameterBlock& block, Board& board,
                StagingFolder& staging) {
  const KeptOfFile* kept = board.replacing ? &board.kept : nullptr;
  FileDescriptor fd = staging.Create(board.name, kept);
  writer.Write(block, fd.Get());
  if (board.replacing && staging.SameAsTarget(fd.Get(), board.name)) {
    board.unchanged = true;
    fd.Reset();
    staging.Discard(board.name);
    return;
  }
  staging.Finish(std::move(fd), kept);
}

std::string ListOf(const std::vector<Board>& boards, std::size_t from, std::size_t to,
                   const std::string& dir) {
  std::string list;
  for (std::size_t i = from; i < to; ++i) list += (i > from ? ", " : "") + dir + boards[i].name;
  return list.empty() ? "none" : list;
}

}  // namespace

int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const BatchOptions& options) {
  return WithErrorsReported(io, [&] {
    const std::string text = ReadAll(io, boards);
    CsvReader reader(text);
    Refusals refused;
    const auto refuse = [&](int line, const std::string& message) {
      refused.messages.push_back(boards + ":" + std::to_string(line) + ": " + message);
    };
    const auto readRefusal = [&] {
      throw VerbError(boards + ":" + std::to_string(reader.refusal()->line) + ": " +
                      reader.refusal()->message);
    };

    // The header: the board column, parameters, and the columns the options ignore.
    CsvRecord header;
    if (!reader.Next(header)) {
      if (reader.refusal()) readRefusal();
      throw VerbError(boards + ": no header row");
    }
    std::vector<std::string> ignored;
    for (const std::string& name : options.ignoredColumns) ignored.push_back(Folded(name));
    std::vector<Column> columns(header.fields.size());
    int boardColumn = -1;
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
      const std::string& name = header.fields[c];
      const std::string folded = Folded(name);
      for (std::size_t d = 0; d < c; ++d)
        if (Folded(header.fields[d]) == folded)
          refuse(header.line, "column " + name + " given twice");
      if (std::find(ignored.begin(), ignored.end(), folded) != ignored.end()) continue;
      if (folded == "board") {
        columns[c].kind = Column::Board;
        boardColumn = static_cast<int>(c);
        continue;
      }
      if (!KnownName(folded)) {
        refuse(header.line, "column " + name + ": unknown parameter (--ignore-column '" + name +
                                "' ignores it)");
        continue;
      }
      columns[c] = {Column::Value, folded};
    }
    if (boardColumn < 0) refuse(header.line, "no column board");
    if (!refused.messages.empty()) throw refused;

    FileChannels files(io.directoryFd);
    const LoadedImage loaded = LoadForVerb(files, image);
    const FileIdentity* templateIdentity = files.LoadedIdentity(image);
    OutputFolder folder;
    if (auto why = CheckFolder(io.directoryFd, options.outputDir, folder))
      refused.messages.push_back(*why);
    const std::string dir =
        options.outputDir +
        (!options.outputDir.empty() && IsSeparator(options.outputDir.back()) ? "" : "/");

    // Every row: its values, its name, and what stands at its destination.
    std::vector<Board> rows;
    std::vector<std::pair<FileIdentity, std::size_t>> existing;  // (file, row) to find twins
    CsvRecord record;
    std::vector<Assignment> assignments;
    while (reader.Next(record)) {
      if (record.fields.size() != header.fields.size()) {
        refuse(record.line, std::to_string(record.fields.size()) + " fields, the header has " +
                                std::to_string(header.fields.size()));
        continue;
      }
      Board board;
      board.line = record.line;
      const std::string& name = record.fields[boardColumn];
      const std::size_t before = refused.messages.size();
      if (!ValidBoardName(name))
        refuse(record.line, "column board: '" + name +
                                "' is not a board name (ASCII letters, digits, . _ -, not "
                                "starting with .)");
      else if (DeviceName(name))
        refuse(record.line, "column board: '" + name +
                                "' is a device name on Windows (CON, PRN, AUX, NUL, COM0 to "
                                "COM9, LPT0 to LPT9)");
      board.name = name + ".hex";
      assignments.clear();
      for (std::size_t c = 0; c < header.fields.size(); ++c) {
        if (columns[c].kind != Column::Value || record.fields[c].empty()) continue;
        std::string cell = record.fields[c];
        // Where ';' separates the cells, a comma is the decimal point.
        if (reader.Separator() == ';' && columns[c].name == "resolution")
          std::replace(cell.begin(), cell.end(), ',', '.');
        ParsedAssignment parsed = ParseAssignment(columns[c].name, cell);
        if (!parsed.assignment) {
          refuse(record.line, "column " + header.fields[c] + ": " + parsed.reason);
          continue;
        }
        parsed.assignment->line = record.line;
        assignments.push_back(std::move(*parsed.assignment));
      }
      if (refused.messages.size() == before) {
        if (auto refusal = CheckAssignments(assignments, PhaseCount(loaded.block)))
          refuse(record.line, refusal->message);
        else
          for (const Assignment& a :
               WithSequence(assignments, PhaseTableOf(loaded.block), options.wiring))
            board.values.push_back(static_cast<std::uint16_t>(IndexOf(a.parameter) << 8 | a.byte));
      }
      if (!ValidBoardName(name) || DeviceName(name)) continue;
      std::optional<FileIdentity> identity;
      if (auto why = CheckDestination(folder, board, identity))
        refuse(record.line, dir + board.name + ": " + *why);
      else if (identity && templateIdentity && identity->device == templateIdentity->device &&
               identity->inode == templateIdentity->inode)
        refuse(record.line, "column board: " + dir + board.name + " is the image itself");
      else if (identity)
        existing.emplace_back(*identity, rows.size());
      board.values.shrink_to_fit();
      rows.push_back(std::move(board));
    }
    if (reader.refusal()) readRefusal();

    // No two rows lead to one file: the same name, one that differs only in case (one file
    // where case is not told apart, as on Windows), or two names of one file.
    std::vector<std::string> folded(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) folded[i] = Folded(rows[i].name);
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return folded[a] < folded[b]; });
    std::vector<std::pair<int, std::string>> twins;  // (line, message) in the table's order
    const auto boardOf = [](const Board& board) {
      return board.name.substr(0, board.name.size() - 4);
    };
    for (std::size_t k = 1; k < order.size(); ++k) {
      const Board &board = rows[order[k]], &before = rows[order[k - 1]];
      if (folded[order[k]] != folded[order[k - 1]]) continue;
      twins.emplace_back(board.line, board.name == before.name
                                         ? "column board: " + boardOf(board) + " given twice"
                                         : "column board: " + boardOf(board) +
                                               " differs from line " + std::to_string(before.line) +
                                               "'s " + boardOf(before) +
                                               " only in case (one file on Windows)");
    }
    std::sort(existing.begin(), existing.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first.device, a.first.inode, a.second) <
             std::tie(b.first.device, b.first.inode, b.second);
    });
    for (std::size_t k = 1; k < existing.size(); ++k)
      if (existing[k].first.device == existing[k - 1].first.device &&
          existing[k].first.inode == existing[k - 1].first.inode)
        twins.emplace_back(rows[existing[k].second].line,
                           dir + rows[existing[k].second].name + " is the file that line " +
                               std::to_string(rows[existing[k - 1].second].line) + " writes");
    std::stable_sort(twins.begin(), twins.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [line, message] : twins) refuse(line, message);
    if (!refused.messages.empty()) throw refused;

    // A board's line: its changes from the template. Each value's text is made once: a
    // table of thousands of boards repeats few values.
    std::vector<std::string> shown(AllParameters().size() * 256);
    const auto valueText = [&](int parameter, int byte) -> const std::string& {
      std::string& t = shown[parameter * 256 + byte];
      if (t.empty()) t = Shown(AllParameters()[parameter], byte);
      return t;
    };
    const auto blockOf = [&](const Board& board) {
      ParameterBlock block = loaded.block;
      for (std::uint16_t v : board.values) block[AllParameters()[v >> 8].slot] = ByteText(v & 0xFF);
      return block;
    };
    // The checksums that every board's file repairs: the template's wrong ones in its
    // data-EEPROM lines, whatever the board changes.
    std::string repairs;
    for (const std::string& repair : RepairLines(EditFor(loaded, loaded.block)))
      repairs += ", " + repair;
    // The line, and the warning of a phase table with faults.
    std::string warnings;
    const auto lineOf = [&](const Board& board) {
      std::string line = dir + board.name + ": ";
      const std::size_t start = line.size();
      for (std::uint16_t v : board.values) {
        const int parameter = v >> 8, byte = v & 0xFF;
        const int old = SlotByte(loaded.block, AllParameters()[parameter]);
        if (old == byte) continue;
        if (line.size() > start) line += ", ";
        line += AllParameters()[parameter].name + ": " + valueText(parameter, old) + " -> " +
                valueText(parameter, byte);
      }
      if (line.size() == start)
        line += repairs.empty() ? "as the template" : repairs.substr(2);
      else
        line += repairs;
      const SequenceNote note = NoteSequence(loaded.block, blockOf(board), options.wiring);
      if (note.line) line += ", " + *note.line;
      if (note.warning)
        warnings += ProgramLine("warning: " + dir + board.name + ": " + *note.warning);
      return line + "\n";
    };
    if (options.dryRun) {
      std::string out;
      for (const Board& board : rows) out += lineOf(board);
      WriteOutput(io.out, out + "dry run: nothing written\n", "standard output");
      WriteOutput(io.err, warnings, "standard error");
      return exit_code::Success;
    }

    if (!folder.fd.Valid()) {
      if (const int error = MakeDirectory(io.directoryFd, options.outputDir);
          error != 0 && error != EEXIST)
        throw VerbError(options.outputDir + ": " + SystemErrorText(error));
      folder.fd = OpenDirectory(io.directoryFd, options.outputDir);
    }
    RemoveLeftoverStaging(folder.fd.Get());
    // Each board's copy takes and frees the same buffers: kept by the allocator rather
    // than given back to the system and faulted in again for every board.
    KeepFreedMemory(4 << 20);
    // A termination signal ends the run between two boards, with no board in place, or
    // once every board is in place.
    const TerminationSignalsHeld held;
    std::optional<StagingFolder> staging;
    try {
      staging.emplace(folder.fd.Get());
    } catch (const FatalError& e) {
      throw VerbError(options.outputDir + ": " + e.what());
    }
    BoardWriter writer(files, image, loaded, *staging);
    for (Board& board : rows) {
      if (TerminationPending()) throw VerbError("stopped by a signal; no board file was written");
      const ParameterBlock block = blockOf(board);
      try {
        WriteBoard(writer, block, board, *staging);
      } catch (const FatalError& e) {
        const std::string message = e.what();
        throw VerbError(
            (message.starts_with(image + " ") ? message : dir + board.name + ": " + message) +
            "; no board file was written");
      }
    }
    if (const int error = staging->MakeDurable())
      throw VerbError(options.outputDir + ": " + SystemErrorText(error) +
                      "; no board file was written");
    if (IdentityOfName(io.directoryFd, image) != *templateIdentity)
      throw VerbError(image + " changed since it was loaded; no board file was written");

    // A report that cannot be given (its reader gone) stops the report, not the moves.
    const BrokenPipeIgnored brokenPipeIgnored;
    std::optional<std::string> printError;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Board& board = rows[i];
      if (!board.unchanged) {
        try {
          staging->MoveOut(board.name);
        } catch (const FatalError& e) {
          FlushDirectory(folder.fd.Get());
          throw VerbError(dir + board.name + ": " + e.what() +
                          "; in place: " + ListOf(rows, 0, i, dir) +
                          "; not in place: " + ListOf(rows, i, rows.size(), dir));
        }
      }
      if (printError) continue;
      try {
        WriteOutput(
            io.out,
            board.unchanged ? dir + board.name + " unchanged: not rewritten\n" : lineOf(board),
            "standard output");
      } catch (const VerbError& e) {
        printError = e.what();
      }
    }
    staging.reset();
    if (const int error = FlushDirectory(folder.fd.Get()))
      throw VerbError(options.outputDir + ": " + SystemErrorText(error) +
                      "; every board file was put in place, but may not be on the disk");
    if (printError) throw VerbError(*printError + "; every board file was put in place");
    WriteOutput(io.err, warnings, "standard error");
    return exit_code::Success;
  });
}

int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const std::string& outputDir, bool dryRun, const Wiring& wiring) {
  return BatchVerb(io, image, boards, BatchOptions{outputDir, dryRun, {}, wiring});
}

}  // namespace quendal
