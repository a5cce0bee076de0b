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
std::optional<RecordHeader> ParseRecordHeader(std::string_view line);

// A line that is ":" and pairs of hexadecimal digits whose byte count matches its length.
struct Record {
  RecordHeader header;
  std::array<std::uint8_t, 255> data;
  std::uint8_t checksum;
  bool checksumRight;
};
std::optional<Record> ParseRecord(std::string_view line);

// The value of two hexadecimal digits, or -1.
int HexByte(char high, char low);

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

}  // namespace quendal
