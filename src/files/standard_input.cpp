/*
 * Takes input of unknown length up to a limit, either into a string or into a memory file that
 * then becomes descriptor 0. Both loops check the limit before they store a piece, so nothing
 * beyond it is kept.
 */
#include "files/standard_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/descriptor.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

[[noreturn]] void TooLarge(std::uint64_t limit) {
  throw FatalError("more than " + SizeText(limit));
}

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  // Only whole multiples are shortened, so the text is exact: 1048576 gives "1 MiB", 1572864 gives
  // "1572864 bytes".
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string ReadBounded(int fd, std::uint64_t limit) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) ThrowSystemError(errno);
    if (n == 0) return text;
    // Input of exactly the limit passes.
    if (text.size() + static_cast<std::uint64_t>(n) > limit) TooLarge(limit);
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void MakeStandardInputAFile(std::uint64_t limit) {
  struct stat st;
  if (::fstat(0, &st) != 0) ThrowSystemError(errno);
  if (S_ISREG(st.st_mode)) return;
  FileDescriptor copy(::memfd_create("standard input", MFD_CLOEXEC));
  if (!copy.Valid()) ThrowSystemError(errno);
  char buffer[65536];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ReadSome(0, buffer, sizeof buffer);
    if (n < 0) ThrowSystemError(errno);
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) TooLarge(limit);
    if (int error = WriteFully(copy.Get(), buffer, static_cast<std::size_t>(n)))
      ThrowSystemError(error);
  }
  // Descriptor 0 keeps the memory file alive after `copy` is closed, and dup2 does not carry over
  // close-on-exec.
  if (::dup2(copy.Get(), 0) < 0) ThrowSystemError(errno);
}

}  // namespace quendal
