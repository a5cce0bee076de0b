// The verbs that write: set, apply and batch, each all or nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "image/image_lock.h"
#include "image/image_writer.h"
#include "verbs/profile.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

// Thrown by the writer when the rebuilt image is the image byte for byte.
struct Unchanged {};

// True when the file written on fd holds the same bytes as the file name.
bool SameContent(int fd, int directoryFd, const Text& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int written = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  const int original = ::openat(directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = written >= 0 && original >= 0;
  static char a[65536], b[65536];
  while (same) {
    const ssize_t n = ::read(written, a, sizeof a);
    if (n < 0) {
      same = false;
      break;
    }
    ssize_t got = 0;
    while (got < n) {
      const ssize_t m = ::read(original, b + got, static_cast<std::size_t>(n - got));
      if (m <= 0) break;
      got += m;
    }
    if (got != n || std::memcmp(a, b, static_cast<std::size_t>(n)) != 0) same = false;
    if (n == 0) break;
  }
  if (same) {
    char extra;
    same = ::read(original, &extra, 1) == 0;
  }
  if (written >= 0) ::close(written);
  if (original >= 0) ::close(original);
  return same;
}

// The assignments made on the loaded block; the change lines of those that change a value.
std::vector<std::string> Assign(ParameterBlock& block, const std::vector<Assignment>& assignments) {
  std::vector<std::string> lines;
  for (const Assignment& a : assignments) {
    const int old = Byte(block, a.parameter);
    // Stored as the dialogue stores an accepted value, also when it is the same value: a
    // slot found as "0a" becomes "0A".
    block[a.parameter.slot] = ByteText(a.byte);
    if (old == a.byte) continue;
    lines.push_back(a.parameter.name + ": " + Shown(a.parameter, old) + " -> " +
                    Shown(a.parameter, a.byte));
  }
  return lines;
}

// Replaces `destination` with what `write` writes. With `expected` (the image's identity)
// an image changed since it was opened is not replaced.
void ReplaceWith(int directoryFd, const std::string& destination, const FileIdentity* expected,
                 const std::function<void(int fd)>& write) {
  try {
    if (expected)
      ReplaceFile(directoryFd, destination, *expected, write);
    else
      ReplaceFile(directoryFd, destination, write);
  } catch (const FatalError& e) {
    const std::string message = e.what();
    // Messages that begin with the file's name already say which file.
    throw VerbError(message.starts_with(destination + " ") ? message
                                                           : destination + ": " + message);
  }
}

// True when both names lead to one existing file.
bool SameFile(int directoryFd, const std::string& a, const std::string& b) {
  try {
    const auto x = IdentityOfName(directoryFd, a), y = IdentityOfName(directoryFd, b);
    return x && y && *x == *y;
  } catch (const FatalError&) {
    return false;
  }
}

// Record `index` (0 to 7) rebuilt from its line as read with the assignments to its slots
// made: the record the writer makes from the loaded block with those assignments.
Text RebuiltRecord(int index, const Text& line, const std::vector<Assignment>& assignments) {
  ParameterBlock block{};
  for (int m = 0; m < 8; ++m) block[8 * index + m] = line.substr(9 + 4 * m, 2);
  for (const Assignment& a : assignments)
    if (a.parameter.slot / 8 == index) block[a.parameter.slot] = ByteText(a.byte);
  return BuildEepromRecord(block, index + 1);
}

// set and apply: the image checked with the assignments, and the result to where the
// options say. A result that goes to a file is made in the one reading of the image that
// loads it: the copy is checked once complete and discarded when anything is refused.
// `where` says where a refusal stands.
int Update(const VerbIo& io, const Text& image, const std::vector<Assignment>& assignments,
           const WriteOptions& options, const std::function<std::string(int line)>& where) {
  const auto check = [&](const LoadedImage& loaded) {
    if (auto refusal = CheckAssignments(assignments, PhaseCount(loaded.block)))
      throw VerbError(where(refusal->line) + refusal->message);
    ParameterBlock block = loaded.block;
    return Assign(block, assignments);
  };
  FileChannels files(io.directoryFd);
  if (options.dryRun) {
    const std::vector<std::string> lines = check(Load(files, image));
    Print(io.out,
          Joined(lines) + (lines.empty() ? "no parameter changes; " : "") +
              "dry run: nothing written\n",
          "standard output");
    return 0;
  }
  if (options.output == "-") {
    // Standard output cannot take back what it was given: checked first, then written.
    const LoadedImage loaded = Load(files, image);
    const std::vector<std::string> lines = check(loaded);
    ParameterBlock block = loaded.block;
    Assign(block, assignments);
    try {
      WriteRebuiltImage(files, image, block, io.out);
    } catch (const FatalError& e) {
      throw VerbError(std::string("standard output: ") + e.what());
    }
    Print(io.err, Joined(lines), "standard error");
    return 0;
  }

  // An output file that is the image itself is the image, lock and all.
  const bool toImage = !options.output || SameFile(io.directoryFd, *options.output, image);
  const std::string destination = options.output ? *options.output : image;
  // One update of the image at a time, held to the rename.
  std::optional<ImageLock> lock;
  std::optional<FileIdentity> expected;
  if (toImage) {
    try {
      lock.emplace(io.directoryFd, image);
      expected = IdentityOf(OpenImage(files, image).Get());
    } catch (const ImageError& e) {
      throw VerbError(ImageMessage(e));
    } catch (const FatalError& e) {
      throw VerbError(image + ": " + e.what());
    }
  }
  std::vector<std::string> lines;
  try {
    ReplaceWith(io.directoryFd, destination, expected ? &*expected : nullptr, [&](int fd) {
      lines = check(Load(files, image, fd, [&](int index, const Text& line) {
        return RebuiltRecord(index, line, assignments);
      }));
      if (!options.output && lines.empty() && SameContent(fd, io.directoryFd, destination))
        throw Unchanged{};
    });
  } catch (const Unchanged&) {
    Print(io.out, image + " unchanged: not rewritten\n", "standard output");
    return 0;
  }
  if (options.output)
    Print(io.out, Joined(lines) + "wrote " + destination + "\n", "standard output");
  else if (lines.empty())
    Print(io.out, "no parameter changes; " + image + " rewritten with its records rebuilt\n",
          "standard output");
  else
    Print(io.out, Joined(lines), "standard output");
  return 0;
}

bool ValidBoardName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

int SetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& texts,
            const WriteOptions& options) {
  return Run(io, [&] {
    std::vector<Assignment> assignments;
    for (const std::string& text : texts) {
      const auto equals = text.find('=');
      if (equals == text.npos) throw VerbError("'" + text + "' is not an assignment NAME=VALUE");
      ParsedAssignment parsed = ParseAssignment(std::string_view(text).substr(0, equals),
                                                std::string_view(text).substr(equals + 1));
      if (!parsed.assignment) throw VerbError(parsed.reason);
      assignments.push_back(*parsed.assignment);
    }
    return Update(io, image, assignments, options, [](int) { return std::string(); });
  });
}

int ApplyVerb(const VerbIo& io, const Text& image, const std::string& profileName,
              const WriteOptions& options) {
  return Run(io, [&] {
    const std::string shownName = profileName == "-" ? "standard input" : profileName;
    const Profile profile = ParseProfile(ReadAll(io, profileName));
    Refusals refused;
    for (const Refusal& r : profile.refusals)
      refused.messages.push_back(shownName + ":" + std::to_string(r.line) + ": " + r.message);
    if (!refused.messages.empty()) throw refused;
    return Update(io, image, profile.assignments, options,
                  [&](int line) { return shownName + ":" + std::to_string(line) + ": "; });
  });
}

int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const std::string& outputDir, bool dryRun) {
  return Run(io, [&] {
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
      else if (!FindParameter(name))
        refuse(header.line, "column " + name + ": unknown parameter");
    }
    if (boardColumn < 0) refuse(header.line, "no column board");
    if (!refused.messages.empty()) throw refused;

    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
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
      }
      rows.push_back(std::move(row));
    }
    if (!refused.messages.empty()) throw refused;

    if (!dryRun && ::mkdirat(io.directoryFd, outputDir.c_str(), 0777) != 0 && errno != EEXIST)
      throw VerbError(outputDir + ": " + SystemErrorText(errno));
    std::string out;
    for (const Row& row : rows) {
      ParameterBlock block = loaded.block;
      const std::vector<std::string> lines = Assign(block, row.assignments);
      const std::string destination = outputDir + "/" + row.board + ".hex";
      if (!dryRun)
        ReplaceWith(io.directoryFd, destination, nullptr,
                    [&](int fd) { WriteRebuiltImage(files, image, block, fd); });
      std::string line = destination + ": ";
      if (lines.empty()) line += "as the template";
      for (std::size_t i = 0; i < lines.size(); ++i) line += (i ? ", " : "") + lines[i];
      out += line + "\n";
    }
    if (dryRun) out += "dry run: nothing written\n";
    Print(io.out, out, "standard output");
    return 0;
  });
}

}  // namespace quendal
