/*
 * Copies from the given offset to the end of the input through a 256 KiB buffer, returning 0 or an
 * error number; the unnamed last parameter has no effect.
 */
#include <memory>

#include "files/commands.h"
#include "files/descriptor.h"

namespace quendal {

int CopyContentFrom(int in, std::uint64_t from, int out, bool) {
  constexpr std::size_t BufferBytes = 256 * 1024;
  auto buffer = std::make_unique<char[]>(BufferBytes);
  for (;;) {
    const ssize_t n = ReadAt(in, buffer.get(), BufferBytes, from);
    if (n < 0) return errno;
    if (n == 0) return 0;
    from += static_cast<std::uint64_t>(n);
    if (int error = WriteFully(out, buffer.get(), static_cast<std::size_t>(n))) return error;
  }
}

}  // namespace quendal
