// Copying a text file line by line through one buffer, as reading and writing its lines
// one at a time would, without ever holding a line whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quendal {

// What a copy found in the file read.
struct LineCopyResult {
  std::uint64_t lines = 0;       // lines read, the last one included
  std::uint64_t ctrlZLine = 0;   // the line a Ctrl-Z ended, 0 when there was none
  bool bytesAfterCtrlZ = false;  // anything but line ends followed that Ctrl-Z
};

// The lines a copy hands to its replacer: exactly `length` bytes that begin with `prefix`.
struct WatchedLines {
  std::size_t length;
  std::string_view prefix;
};
// Called for every watched line (its number from 1, and its text): the text to write
// instead, or nothing to write the line as read.
using LineReplacer =
    std::function<std::optional<std::string_view>(std::uint64_t number, std::string_view line)>;

// Reads the file open on `in` from its position to its end and writes its lines to `out`
// (nothing is written when out is negative), each ended by CR LF. The lines are those of
// FileChannels::ReadLine: CR ends a line and takes one LF after it, an LF alone also ends
// a line, NUL is dropped, a Ctrl-Z ends the file (what follows is read only to tell
// whether it holds more than line ends). Runs of lines that need no change are copied as
// they are. With `startWriteback`, the system is asked to start writing `out` to its disk
// every few MiB while the copy goes on. An empty file, or one that begins with Ctrl-Z, is
// FatalError "Input past end of file"; system errors are FatalError with their message.
LineCopyResult CopyLines(int in, int out, const WatchedLines& watched, const LineReplacer& replace,
                         bool startWriteback = false);

}  // namespace quendal
