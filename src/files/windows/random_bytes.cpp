#include <windows.h>

#include <mutex>
#include <random>

#include "files/hidden_names.h"

namespace quendal {

void RandomBytes(unsigned char* bytes, std::size_t count) {
  static std::mutex guard;
  static std::mt19937_64 generator(std::random_device{}() ^
                                   static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32 ^
                                   static_cast<std::uint64_t>(::GetTickCount64()));
  const std::lock_guard<std::mutex> lock(guard);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(generator() >> 56);
}

}  // namespace quendal
