// The two command lines of the update path, parsed into a value before anything is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// "copy A B>NUL" or "del A>NUL".
struct FileCommand {
  enum class Kind { Copy, Delete };
  Kind kind;
  std::string source;  // the file copied, or the file removed
  std::string target;  // the file replaced by a copy; empty for a removal
  bool operator==(const FileCommand&) const = default;
};

// Longest command line.
inline constexpr std::size_t CommandLimit = 124;

// The command a line stands for; nothing for any other text. Names are not empty and hold
// no blank, no redirection and no NUL.
std::optional<FileCommand> ParseFileCommand(std::string_view line);

// Copies the bytes of `in` from its start to `out` at its position; 0 or the error number.
// The kernel copies without a trip through this process where the file systems allow it,
// with writeback started for each chunk; a buffer carries the rest, also of a file that
// reports no length.
int CopyContent(int in, int out);
// The same for the bytes of `in` from offset `from` on, with writeback started for each
// chunk only when asked.
int CopyContentFrom(int in, std::uint64_t from, int out, bool startWriteback);

}  // namespace quendal
