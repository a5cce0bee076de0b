// Images in the layouts other tools write, made from the sample by python intelhex and
// srec_cat (tests/image/layouts.py), and python intelhex's decoding of them: the oracle of
// the layout tests. The system's side finds them: made by the tools in the test's scratch
// folder where the tests run them, or made before the run where they cannot. The tools are
// Debian's python3-intelhex and srecord: missing, the tests are skipped, and fail in CI.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quendal::testing {

// Address to byte, as the oracle reads an image.
using Memory = std::map<std::uint64_t, int>;

// The memory in the oracle's JSON ({"memory": {"ADDRESS": BYTE, ...}}); nothing when it
// refused the image ({"refused": "why"}).
inline std::optional<Memory> MemoryOfDecoding(const std::string& decoding) {
  const auto json = nlohmann::json::parse(decoding);
  if (!json.contains("memory")) return std::nullopt;
  Memory memory;
  for (const auto& [address, byte] : json["memory"].items())
    memory[std::stoull(address)] = byte.get<int>();
  return memory;
}

// The folder that holds every layout as NAME.hex (made in scratch, or before the run);
// nothing when the tools are missing, and `missing` then says which.
std::optional<std::filesystem::path> LayoutFolder(const std::filesystem::path& scratch,
                                                  std::string& missing);
// The same for a test, which is to be skipped when it gets nothing: a failure in CI, where
// the tools are installed.
inline std::optional<std::filesystem::path> LayoutsForTest(const std::filesystem::path& scratch,
                                                           std::string& missing) {
  std::optional<std::filesystem::path> folder = LayoutFolder(scratch, missing);
  if (const char* ci = std::getenv("CI"); !folder && ci && std::string(ci) == "true")
    ADD_FAILURE() << missing << " in CI";
  return folder;
}
// The memory the oracle reads in the layout NAME of that folder; nothing when it refuses it.
std::optional<Memory> DecodedLayout(const std::filesystem::path& folder, const std::string& name);

struct LayoutRow {
  const char* name;
  const char* refusal;  // empty: the image is read
  bool standard = false;
};
inline const LayoutRow LayoutRows[] = {
    {"length-8", ""},
    {"length-16", "", true},
    {"length-32", ""},
    {"length-64", ""},
    {"length-255", ""},
    {"srec-default", ""},
    {"unaligned-straddling", ""},
    {"unaligned-19", ""},
    {"reversed", ""},
    {"region-first", "", true},
    {"segment-02", ""},
    {"linear-04", "", true},
    {"start-03", "", true},
    {"start-05", "", true},
    {"decoy-14200", "", true},
    {"readback-ff", ""},
    {"partial-region", ""},
    {"line-ends-lf", "", true},
    {"line-ends-cr", "", true},
    {"line-ends-mixed", "", true},
    {"lower-case", "", true},
    {"parameter-missing", "parameter slot 10 missing (0x4214)"},
    {"no-region", "no data EEPROM at 0x4200-0x427F (data at 0x0000-0x400F)"},
    // The oracle refuses it too (an address overlap).
    {"region-twice", "byte 0x4200 set twice, in lines 5 and 13"},
};

}  // namespace quendal::testing
