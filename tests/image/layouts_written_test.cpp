// Images in the layouts other tools write (tests/image/layouts.h), made and decoded by the
// tools themselves, which the tests run on POSIX systems: what the verbs' writer changes and
// what the dialogue's writer gives, as the oracle decodes what they wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "image/hex_record.h"
#include "image_fixtures.h"
#include "layouts.h"

namespace quendal::testing {

namespace fs = std::filesystem;

namespace {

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

// The memory the oracle reads, address to byte; nothing when it refuses the image.
std::optional<Memory> Decode(const fs::path& image) {
  return MemoryOfDecoding(
      Output(Python + " " + Script.string() + " decode '" + image.string() + "'"));
}

}  // namespace

// The tools write the layouts into the scratch folder.
std::optional<fs::path> LayoutFolder(const fs::path& scratch, std::string& missing) {
  if (std::system(
          (Python + " -c 'import intelhex' 2>/dev/null && srec_cat -version >/dev/null 2>&1")
              .c_str()) != 0) {
    missing = "python3-intelhex or srecord is not installed";
    return std::nullopt;
  }
  const fs::path folder = scratch / "layouts";
  if (std::system((Python + " " + Script.string() + " make '" +
                   (fs::path(QUENDAL_SOURCE_DIR) / "data/QUEN-DAL.HEX").string() + "' '" +
                   folder.string() + "'")
                      .c_str()) != 0) {
    missing = "layouts.py make failed";
    return std::nullopt;
  }
  return folder;
}

std::optional<Memory> DecodedLayout(const fs::path& folder, const std::string& name) {
  return Decode(folder / (name + ".hex"));
}

namespace {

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

TEST(ImageLayouts, WrittenAsTheOracleDecodesThem) {
  ConsoleRig rig;
  std::string missing;
  const std::optional<fs::path> folder = LayoutsForTest(rig.dir.path, missing);
  if (!folder) GTEST_SKIP() << missing;
  // The changes the writers make: delay 10 -> 20 (0x4214), gear 1 -> 2 (0x420E).
  const std::map<int, int> changes = {{10, 20}, {7, 2}};
  const std::set<std::uint64_t> changedAddresses = {0x4214, 0x420E};
  for (const LayoutRow& row : LayoutRows) {
    if (*row.refusal) continue;  // nothing to write
    SCOPED_TRACE(row.name);
    const std::string input = ReadPath(*folder / (std::string(row.name) + ".hex"));
    rig.dir.Write(Image, input);
    rig.console.files.CloseAllFiles();
    const auto memory = DecodedLayout(*folder, row.name);
    ASSERT_TRUE(memory) << "the oracle refuses it";
    const LoadedImage image = LoadImage(rig.console.files, Image);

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
      Memory expected = *memory;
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
      Memory expected = *memory;
      for (auto& [address, byte] : expected)
        if (address >= RegionStart && address < RegionEnd)
          byte = (address - RegionStart) % 2 ? 0 : Value(block[(address - RegionStart) / 2]);
      EXPECT_EQ(*saved, expected);
    }
  }
}

}  // namespace
}  // namespace quendal::testing
