#include "image/record_checksum.h"

#include <cstdint>

namespace quendal {

Text RecordChecksum(const Text& recordText) {
  // The byte count, the two address bytes, the record type and the 16 data bytes.
  constexpr int SummedPairs = 20;
  const Text body = MidPart(recordText, 2, TextLength(recordText));
  std::int16_t sum = 0;
  for (int p = 1; p < 2 * SummedPairs; p += 2) {
    const Text pair = MidPart(body, p, 2);
    sum = static_cast<std::int16_t>(sum - RoundToInt(TextValue("&H" + pair)));
  }
  const Text t = HexText(static_cast<std::int32_t>((sum + 256) & 0xFFFF));
  if (TextLength(t) == 1) return "0" + t;
  return RightPart(t, 2);
}

}  // namespace quendal
