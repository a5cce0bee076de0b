// Finding the bytes that end or interrupt a line of text.
#pragma once

#include <cstdint>
#include <cstring>

namespace quendal {

inline constexpr char CtrlZ = 26;

// NUL, LF, CR and Ctrl-Z: the bytes the line rules look at.
inline bool IsLineByte(char c) {
  return c == '\0' || c == '\n' || c == '\r' || c == CtrlZ;
}

// The first line byte in [p, end), or end. Line bytes are all below 0x20, which text
// rarely holds, so eight bytes at a time are tested for any byte below 0x20 and only such
// a word is looked at byte by byte.
inline const char* FindLineByte(const char* p, const char* end) {
  constexpr std::uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - 0x20 * Ones) & ~word & HighBits) == 0) continue;
    for (int i = 0; i < 8; ++i)
      if (IsLineByte(p[i])) return p + i;
  }
  while (p != end && !IsLineByte(*p)) ++p;
  return p;
}

}  // namespace quendal
