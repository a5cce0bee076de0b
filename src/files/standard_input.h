// Standard input read as a file: an image piped in, and input read whole with a bound.
#pragma once

#include <cstdint>
#include <string>

namespace quendal {

// The name by which the verbs open standard input once it is a file.
inline constexpr const char* StandardInputName = "/dev/stdin";

// Puts a regular file in the place of descriptor 0, so that StandardInputName leads to a
// file that can be read from its start any number of times: what a pipe or a terminal
// gives is copied to an unnamed file in memory, at most `limit` bytes (more is FatalError
// "more than N bytes"); a regular file stays as it is. System errors are FatalError.
void MakeStandardInputAFile(std::uint64_t limit);

// The whole content of the descriptor, at most `limit` bytes: more is FatalError "more
// than N bytes", read no further (an endless stream stops there). Read errors are
// FatalError.
std::string ReadBounded(int fd, std::uint64_t limit);

// "1 MiB", "256 MiB", "12345 bytes": a limit as messages and help give it.
std::string SizeText(std::uint64_t bytes);

}  // namespace quendal
