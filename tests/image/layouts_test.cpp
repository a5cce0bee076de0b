// Images in the layouts other tools write (tests/image/layouts.h): what the reader finds in
// each, as the oracle decodes them.
#include "layouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "image/hex_record.h"
#include "image_fixtures.h"

namespace quendal::testing {
namespace {

namespace fs = std::filesystem;

TEST(ImageLayouts, ReadAsTheOracleDecodesThem) {
  ConsoleRig rig;
  std::string missing;
  const std::optional<fs::path> folder = LayoutsForTest(rig.dir.path, missing);
  if (!folder) GTEST_SKIP() << missing;
  for (const LayoutRow& row : LayoutRows) {
    SCOPED_TRACE(row.name);
    rig.dir.Write(Image, ReadPath(*folder / (std::string(row.name) + ".hex")));
    // All rows go through one rig under the same image name, so files left open by the row before
    // are closed before the next load.
    rig.console.files.CloseAllFiles();
    const std::optional<Memory> memory = DecodedLayout(*folder, row.name);
    LoadedImage image;
    try {
      image = LoadImage(rig.console.files, Image);
    } catch (const ImageError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("QUEN-DAL.HEX: ") + row.refusal);
      continue;
    }
    // Reached only when the load succeeded, so a row that names a refusal fails here.
    ASSERT_EQ(std::string(row.refusal), "") << "read";
    ASSERT_TRUE(memory) << "the oracle refuses it";
    EXPECT_EQ(image.standardLayout, row.standard);
    for (int k = 0; k < RegionSlots; ++k) {
      // Slot k is the low byte at RegionStart + 2k, slot 10 at 0x4214; high bytes are not
      // compared. Values are compared as numbers, so lower-case digits match, and an address the
      // oracle lacks must give an empty slot.
      const auto found = memory->find(RegionStart + 2 * k);
      if (found == memory->end())
        EXPECT_EQ(image.block[k], "") << "slot " << k;
      else
        EXPECT_EQ(HexByte(image.block[k][0], image.block[k][1]), found->second) << "slot " << k;
    }
  }
}

}  // namespace
}  // namespace quendal::testing
