#include "files/standard_input.h"

#include <cerrno>

#include "files/descriptor.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

void ThrowTooLarge(std::uint64_t limit) {
  throw FatalError("more than " + SizeText(limit));
}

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
    if (text.size() + static_cast<std::uint64_t>(n) > limit) ThrowTooLarge(limit);
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void CopyBounded(int from, int to, std::uint64_t limit) {
  char buffer[65536];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ReadSome(from, buffer, sizeof buffer);
    if (n < 0) ThrowSystemError(errno);
    if (n == 0) return;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) ThrowTooLarge(limit);
    if (int error = WriteFully(to, buffer, static_cast<std::size_t>(n))) ThrowSystemError(error);
  }
}

}  // namespace quendal
