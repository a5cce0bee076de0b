// Intel HEX records: a line decoded once into its type, offset and bytes, and where its data
// bytes land in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {

enum class RecordType : std::uint8_t {
  Data = 0,
  EndOfFile = 1,
  ExtendedSegmentAddress = 2,
  StartSegmentAddress = 3,
  ExtendedLinearAddress = 4,
  StartLinearAddress = 5,
};

// The data-EEPROM bytes of the image: slot k is the byte at RegionStart + 2k, the high byte
// of its program word at RegionStart + 2k + 1.
inline constexpr std::uint32_t RegionStart = 0x4200;
inline constexpr std::uint32_t RegionEnd = 0x4280;  // one past the last byte
inline constexpr int RegionSlots = 64;

// The first nine characters of a line when they are ":" and eight hexadecimal digits: the
// byte count, the offset and the type.
struct RecordHeader {
  int count;
  std::uint16_t offset;
  int type;
};
inline std::optional<RecordHeader> ParseRecordHeader(std::string_view line);

// A line that is ":" and pairs of hexadecimal digits whose byte count matches its length.
struct Record {
  RecordHeader header;
  std::array<std::uint8_t, 255> data;
  std::uint8_t checksum;
  bool checksumRight;
};
std::optional<Record> ParseRecord(std::string_view line);

// The value of two hexadecimal digits, or -1.
inline int HexByte(char high, char low);

// The Intel HEX checksum of the bytes: the two's complement of the low byte of their sum.
std::uint8_t ChecksumOf(const std::uint8_t* bytes, std::size_t count);
// The checksum of a record text (":", then pairs of hexadecimal digits, without its
// checksum), as two upper-case digits.
std::string TextChecksum(std::string_view record);

// Where data byte `index` of a record at `offset` lands under `base`: the offset wraps
// within its 64 KiB segment.
inline std::uint64_t DataAddress(std::uint64_t base, std::uint16_t offset, int index) {
  return base + ((static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(index)) & 0xFFFF);
}
// True when any of `count` data bytes at `offset` under `base` lies in the region.
bool TouchesRegion(std::uint64_t base, std::uint16_t offset, int count);

// Two upper-case hexadecimal digits.
std::string HexDigits(int byte);
// "0x4214", with at least four digits.
std::string AddressText(std::uint64_t address);

// Every line of an image passes these: kept inline.
inline constexpr std::array<std::int8_t, 256> HexDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return values;
}();

inline int HexByte(char high, char low) {
  const int h = HexDigitValues[static_cast<unsigned char>(high)];
  const int l = HexDigitValues[static_cast<unsigned char>(low)];
  return (h | l) < 0 ? -1 : h * 16 + l;
}

inline std::optional<RecordHeader> ParseRecordHeader(std::string_view line) {
  if (line.size() < 9 || line[0] != ':') return std::nullopt;
  const int count = HexByte(line[1], line[2]), high = HexByte(line[3], line[4]),
            low = HexByte(line[5], line[6]), type = HexByte(line[7], line[8]);
  if ((count | high | low | type) < 0) return std::nullopt;
  return RecordHeader{count, static_cast<std::uint16_t>(high << 8 | low), type};
}

}  // namespace quendal
