// Finding the bytes that end or interrupt a line of text.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quendal {

inline constexpr char CtrlZ = 26;

// NUL, LF, CR and Ctrl-Z: the bytes the line rules look at.
inline bool IsLineByte(char c) {
  return c == '\0' || c == '\n' || c == '\r' || c == CtrlZ;
}

// The first line byte in [p, end), or end. Line bytes are all below 0x20, which text
// rarely holds, so a vector (or a machine word) of bytes at a time is tested for any byte
// below 0x20, and only the bytes so found are looked at one by one.
inline const char* FindLineByte(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // min(v, 0x1F) == v exactly for the bytes up to 0x1F.
    for (unsigned mask =
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v)));
         mask != 0; mask &= mask - 1) {
      const int i = __builtin_ctz(mask);
      if (IsLineByte(p[i])) return p + i;
    }
  }
#else
  constexpr std::uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - 0x20 * Ones) & ~word & HighBits) == 0) continue;
    for (int i = 0; i < 8; ++i)
      if (IsLineByte(p[i])) return p + i;
  }
#endif
  while (p != end && !IsLineByte(*p)) ++p;
  return p;
}

}  // namespace quendal
