// Firmware images for tests, built line by line: a program line, the configuration word,
// the eight data-EEPROM records and the end-of-file record, CR LF line ends.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace quendal::testing {

// The record text followed by its Intel HEX checksum, computed from the bytes it holds.
inline std::string WithChecksum(const std::string& record) {
  unsigned sum = 0;
  for (std::size_t p = 1; p + 1 < record.size(); p += 2)
    sum += static_cast<unsigned>(std::stoul(record.substr(p, 2), nullptr, 16));
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (256 - sum % 256) % 256);
  return record + checksum;
}

// Data-EEPROM record line with address digit d holding the eight byte texts, each followed
// by the high byte.
inline std::string EepromLine(int d, const std::vector<std::string>& bytes,
                              const std::string& high = "00") {
  std::string text = ":1042" + std::to_string(d) + "000";
  for (const auto& b : bytes) text += b + high;
  return WithChecksum(text);
}

// The sample image shipped with the sources: 4 phases 9 5 6 10, resolution 1.8, gear 1,
// delay 10, 9600 baud.
inline std::string SampleImage() {
  return ReadPath(std::filesystem::path(QUENDAL_SOURCE_DIR) / "data/QUEN-DAL.HEX");
}

inline const std::string ProgramLine = ":100000008A010528000000000900831600308600E0";
inline const std::string ConfigurationLine = ":02400E00723FFF";
inline const std::string EndOfFileLine = ":00000001FF";

// The lines joined by the line end, which also ends the last line unless lastEnd is false.
inline std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n",
                        bool lastEnd = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (lastEnd || i + 1 < lines.size()) text += end;
  }
  return text;
}

// A whole image whose data-EEPROM slots (0 to 63) hold the given byte texts, "00" where
// none is given.
inline std::string ImageWithSlots(const std::map<int, std::string>& slots) {
  std::vector<std::string> lines = {ProgramLine, ConfigurationLine};
  for (int d = 0; d < 8; ++d) {
    std::vector<std::string> bytes;
    for (int m = 0; m < 8; ++m) {
      const auto found = slots.find(8 * d + m);
      bytes.push_back(found == slots.end() ? "00" : found->second);
    }
    lines.push_back(EepromLine(d, bytes));
  }
  lines.push_back(EndOfFileLine);
  return Join(lines);
}

}  // namespace quendal::testing
