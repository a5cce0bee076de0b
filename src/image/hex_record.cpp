/*
 * Turns Intel HEX text into numbers and back. ParseRecord decodes a whole line on top of
 * ParseRecordHeader and HexByte; the other functions compute checksums, format bytes and
 * addresses, or tell from header fields alone whether a record reaches the data EEPROM. They share
 * no state.
 */
#include "image/hex_record.h"

#include <cstdio>

namespace quendal {

std::optional<Record> ParseRecord(std::string_view line) {
  const auto header = ParseRecordHeader(line);
  // Eleven characters frame the data, so a count of 16 needs 11 + 32 = 43. The indexes below rely
  // on this check to stay within the line.
  if (!header || line.size() != 11 + 2 * static_cast<std::size_t>(header->count))
    return std::nullopt;
  Record record;
  record.header = *header;
  unsigned sum = static_cast<unsigned>(header->count + (header->offset >> 8) +
                                       (header->offset & 0xFF) + header->type);
  for (int i = 0; i < header->count; ++i) {
    const int b = HexByte(line[9 + 2 * i], line[10 + 2 * i]);
    if (b < 0) return std::nullopt;
    record.data[i] = static_cast<std::uint8_t>(b);
    sum += static_cast<unsigned>(b);
  }
  const int checksum = HexByte(line[line.size() - 2], line[line.size() - 1]);
  if (checksum < 0) return std::nullopt;
  record.checksum = static_cast<std::uint8_t>(checksum);
  // A wrong checksum still yields a record and leaves the decision to the caller. ":00000001FF"
  // sums to 1 + 0xFF = 0x100, whose low byte is 0, so it is right.
  record.checksumRight = ((sum + static_cast<unsigned>(checksum)) & 0xFF) == 0;
  return record;
}

std::uint8_t ChecksumOf(const std::uint8_t* bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  // The outer mask turns 0x100 into 0 when the low byte of the sum is 0.
  return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

std::string TextChecksum(std::string_view record) {
  unsigned sum = 0;
  for (std::size_t p = 1; p + 1 < record.size(); p += 2) {
    const int b = HexByte(record[p], record[p + 1]);
    // A pair with a non-hex digit counts as 0.
    if (b > 0) sum += static_cast<unsigned>(b);
  }
  return HexDigits(static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF));
}

bool TouchesRegion(std::uint64_t base, std::uint16_t offset, int count) {
  if (count <= 0) return false;
  const auto touches = [](std::uint64_t from, std::uint64_t to) {  // [from, to)
    return from < RegionEnd && to > RegionStart;
  };
  // Offset 0xFFF0 with 0x20 bytes gives end 0x10010: the data runs up to base + 0x10000, then goes
  // on from base to base + 0x10.
  const std::uint32_t end = static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(count);
  if (end <= 0x10000) return touches(base + offset, base + end);
  return touches(base + offset, base + 0x10000) || touches(base, base + (end - 0x10000));
}

std::string HexDigits(int byte) {
  static const char* const digits = "0123456789ABCDEF";
  return {digits[(byte >> 4) & 0xF], digits[byte & 0xF]};
}

std::string AddressText(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(address));
  return text;
}

}  // namespace quendal
