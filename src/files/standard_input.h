// Standard input read as a file: an image piped in, and input read whole with a bound.
#pragma once

#include <cstdint>
#include <string>

namespace quendal {

// The name by which the verbs open standard input once it is a file.
inline constexpr const char* StandardInputName = "/dev/stdin";

// Makes StandardInputName lead to a regular file that can be read from its start any
// number of times: what a pipe or a terminal gives on descriptor 0 is copied to a file of
// the program's own that the system removes when the program ends (an unnamed file in
// memory put in the place of descriptor 0; on Windows a temporary file in the user's
// temporary folder), at most `limit` bytes (more is FatalError "more than N bytes"); a
// regular file stays as it is. System errors are FatalError.
void MakeStandardInputAFile(std::uint64_t limit);

// Copies what `from` gives until its end to `to`, at most `limit` bytes: more is
// FatalError "more than N bytes". Read and write errors are FatalError.
void CopyBounded(int from, int to, std::uint64_t limit);

// The whole content of the descriptor, at most `limit` bytes: more is FatalError "more
// than N bytes", read no further (an endless stream stops there). Read errors are
// FatalError.
std::string ReadBounded(int fd, std::uint64_t limit);

// FatalError "more than N bytes".
[[noreturn]] void ThrowTooLarge(std::uint64_t limit);

// "1 MiB", "256 MiB", "12345 bytes": a limit as messages and help give it.
std::string SizeText(std::uint64_t bytes);

}  // namespace quendal
