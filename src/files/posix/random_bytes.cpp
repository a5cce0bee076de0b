#include <sys/random.h>
#include <unistd.h>

#include <chrono>

#include "files/hidden_names.h"

namespace quendal {

void RandomBytes(unsigned char* bytes, std::size_t count) {
  if (::getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count)) return;
  static unsigned counter = 0;
  auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(::getpid()) << 32) ^ ++counter;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    bytes[i] = static_cast<unsigned char>(seed >> 56);
  }
}

}  // namespace quendal
