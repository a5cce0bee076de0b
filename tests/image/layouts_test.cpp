// Images in the layouts other tools write, made from the sample by python intelhex and
// srec_cat (tests/image/layouts.py) and decoded by python intelhex, the oracle: what the
// reader finds, what the verbs' writer changes and what the dialogue's writer gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "image/hex_record.h"
#include "image_fixtures.h"

namespace quendal::testing {
namespace {

namespace fs = std::filesystem;

const std::string Python = "/usr/bin/python3";
const fs::path Script = fs::path(QUENDAL_SOURCE_DIR) / "tests/image/layouts.py";

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

// The tools are Debian's python3-intelhex and srecord: missing, the test is skipped, and
// fails in CI.
bool OracleMissing() {
  return std::system(
             (Python + " -c 'import intelhex' 2>/dev/null && srec_cat -version >/dev/null 2>&1")
                 .c_str()) != 0;
}

// The memory the oracle reads, address to byte; nothing when it refuses the image.
std::optional<std::map<std::uint64_t, int>> Decode(const fs::path& image) {
  const std::string out =
      Output(Python + " " + Script.string() + " decode '" + image.string() + "'");
  const auto json = nlohmann::json::parse(out);
  if (!json.contains("memory")) return std::nullopt;
  std::map<std::uint64_t, int> memory;
  for (const auto& [address, byte] : json["memory"].items())
    memory[std::stoull(address)] = byte.get<int>();
  return memory;
}

// The file's lines, each with its own line end.
std::vector<std::string> RawLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(text.substr(start, i + 1 - start));
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Line numbers of the data-EEPROM lines that hold one of the addresses.
std::set<std::uint64_t> LinesHolding(const LoadedImage& image,
                                     const std::set<std::uint64_t>& addresses) {
  std::set<std::uint64_t> lines;
  for (const RegionLine& line : image.regionLines) {
    const auto header = ParseRecordHeader(line.text);
    for (int j = 0; j < header->count; ++j)
      if (addresses.count(DataAddress(line.base, header->offset, j))) lines.insert(line.number);
  }
  return lines;
}

int Value(const Text& slot) {
  return HexByte(slot[0], slot[1]);
}

TEST(ImageLayouts, ReadAndWrittenAsTheOracleDecodesThem) {
  if (OracleMissing()) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
      FAIL() << "python3-intelhex or srecord missing in CI";
    GTEST_SKIP() << "python3-intelhex or srecord is not installed";
  }
  ConsoleRig rig;
  const fs::path dir = rig.dir.path / "layouts";
  ASSERT_EQ(std::system((Python + " " + Script.string() + " make '" +
                         (fs::path(QUENDAL_SOURCE_DIR) / "data/QUEN-DAL.HEX").string() + "' '" +
                         dir.string() + "'")
                            .c_str()),
            0);
  struct Row {
    const char* name;
    const char* refusal;  // empty: the image is read
    bool standard = false;
  } rows[] = {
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
  // The changes the writers make: delay 10 -> 20 (0x4214), gear 1 -> 2 (0x420E).
  const std::map<int, int> changes = {{10, 20}, {7, 2}};
  const std::set<std::uint64_t> changedAddresses = {0x4214, 0x420E};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = ReadPath(dir / (std::string(row.name) + ".hex"));
    rig.dir.Write(Image, input);
    rig.console.files.CloseAllFiles();
    const auto memory = Decode(dir / (std::string(row.name) + ".hex"));
    LoadedImage image;
    try {
      image = LoadImage(rig.console.files, Image);
    } catch (const ImageError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("QUEN-DAL.HEX: ") + row.refusal);
      continue;
    }
    ASSERT_EQ(std::string(row.refusal), "") << "read";
    ASSERT_TRUE(memory) << "the oracle refuses it";
    EXPECT_EQ(image.standardLayout, row.standard);
    for (int k = 0; k < RegionSlots; ++k) {
      const auto found = memory->find(RegionStart + 2 * k);
      if (found == memory->end())
        EXPECT_EQ(image.block[k], "") << "slot " << k;
      else
        EXPECT_EQ(Value(image.block[k]), found->second) << "slot " << k;
    }

    ParameterBlock block = image.block;
    for (auto [slot, value] : changes) block[slot] = HexDigits(value);
    // The verbs' writer: the memory differs exactly at the changed bytes, and only the
    // lines holding them differ.
    {
      const fs::path out = rig.dir.path / "edited.hex";
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      WriteEditedImage(rig.console.files, Image, EditFor(image, block), fd);
      ::close(fd);
      const auto edited = Decode(out);
      ASSERT_TRUE(edited) << "the oracle refuses the edited image";
      std::map<std::uint64_t, int> expected = *memory;
      for (auto [slot, value] : changes) expected[RegionStart + 2 * slot] = value;
      EXPECT_EQ(*edited, expected);
      const std::vector<std::string> before = RawLines(input), after = RawLines(ReadPath(out));
      ASSERT_EQ(before.size(), after.size());
      std::set<std::uint64_t> changedLines;
      for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changedLines.insert(i + 1);
      EXPECT_EQ(changedLines, LinesHolding(image, changedAddresses));
    }
    // The dialogue's writer: the data EEPROM from the slots with 00 high bytes, the rest of
    // the memory as it was.
    {
      SaveEepromBlock(rig.console.files, Image, block);
      const auto saved = Decode(rig.dir.path / WorkingFileName);
      ASSERT_TRUE(saved) << "the oracle refuses the working file";
      std::map<std::uint64_t, int> expected = *memory;
      for (auto& [address, byte] : expected)
        if (address >= RegionStart && address < RegionEnd)
          byte = (address - RegionStart) % 2 ? 0 : Value(block[(address - RegionStart) / 2]);
      EXPECT_EQ(*saved, expected);
    }
  }
}

}  // namespace
}  // namespace quendal::testing
