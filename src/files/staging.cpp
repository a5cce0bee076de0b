#include "files/staging.h"

#include <cstring>

namespace quendal {

bool SameBytes(int a, int b) {
  static char x[65536], y[65536];
  for (std::uint64_t at = 0;;) {
    const ssize_t n = ReadAt(a, x, sizeof x, at);
    if (n < 0) return false;
    if (ReadFullyAt(b, y, static_cast<std::size_t>(n), at) != n) return false;
    if (std::memcmp(x, y, static_cast<std::size_t>(n)) != 0) return false;
    if (n == 0) {
      char extra;
      return ReadAt(b, &extra, 1, at) == 0;
    }
    at += static_cast<std::uint64_t>(n);
  }
}

}  // namespace quendal
