// Copying a text file line by line through one buffer, as reading and writing its lines
// one at a time would, without ever holding a line whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace quendal {

// An input offset that stands for none.
inline constexpr std::uint64_t NoOffset = std::numeric_limits<std::uint64_t>::max();

// What a copy found in the file read.
struct LineCopyResult {
  std::uint64_t lines = 0;       // lines read, the last one included (before verbatimFrom)
  std::uint64_t ctrlZLine = 0;   // the line a Ctrl-Z ended, 0 when there was none
  bool bytesAfterCtrlZ = false;  // anything but line ends followed that Ctrl-Z
  // The input offset from which every line to the end is plain (its text, then CR LF, and
  // no NUL, CR, LF or Ctrl-Z in the text): from there on the copy writes the input as it
  // stands, replacements aside. NoOffset when the last line is not plain or a Ctrl-Z ends
  // the file.
  std::uint64_t plainFrom = 0;
  // The input offset just past the last watched line handed over, its line end included;
  // 0 when there was none.
  std::uint64_t watchedEnd = 0;
};

// The lines a copy hands to its replacer: exactly `length` bytes that begin with `prefix`,
// the first `count` such lines only.
struct WatchedLines {
  std::size_t length;
  std::string_view prefix;
  std::uint64_t count = NoOffset;
};
// Called for every watched line (its number from 1, and its text): the text to write
// instead, or nothing to write the line as read.
using LineReplacer =
    std::function<std::optional<std::string_view>(std::uint64_t number, std::string_view line)>;

struct LineCopyOptions {
  // The system is asked to start writing `out` to its disk every few MiB while the copy
  // goes on.
  bool startWriteback = false;
  // A positive input offset from which the file is known to be plain to its end with no
  // watched line to hand over (from an earlier copy of the very same file): the copy stops
  // reading lines there and copies the rest as it stands, in the kernel where the file
  // systems allow. Taken only where a line begins.
  std::uint64_t verbatimFrom = NoOffset;
};

// Reads the file open on `in` from its position to its end and writes its lines to `out`
// (nothing is written when out is negative), each ended by CR LF. The lines are those of
// FileChannels::ReadLine: CR ends a line and takes one LF after it, an LF alone also ends
// a line, NUL is dropped, a Ctrl-Z ends the file (what follows is read only to tell
// whether it holds more than line ends). Runs of lines that need no change are copied as
// they are. An empty file, or one that begins with Ctrl-Z, is FatalError "Input past end
// of file"; system errors are FatalError with their message.
LineCopyResult CopyLines(int in, int out, const WatchedLines& watched, const LineReplacer& replace,
                         const LineCopyOptions& options = {});

}  // namespace quendal
