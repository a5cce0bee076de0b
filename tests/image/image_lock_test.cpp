// One update of an image at a time: the lock on the image itself, and what killed runs left.
#include "image/image_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "files/files.h"
#include "image_fixtures.h"

namespace quendal::testing {
namespace {

namespace fs = std::filesystem;

TEST(ImageLock, ASecondRunIsRefusedUntilTheFirstEnds) {
  ScratchDir dir;
  dir.Write(Image, Join(StandardLines()));
  {
    const ImageLock first(dir.fd, Image);
    try {
      const ImageLock second(dir.fd, Image);
      ADD_FAILURE() << "the lock was taken twice";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.kind(), ImageError::Kind::Busy);
      EXPECT_STREQ(error.what(), "QUEN-DAL.HEX is being updated by another run");
    }
  }
  EXPECT_EQ(LockRefusal(dir.fd, Image), std::nullopt);
}

// The lock is the image's own: other images in its directory do not stand in the way; the
// image reached by another name is locked.
TEST(ImageLock, EachImageHasItsOwnLock) {
  ScratchDir dir;
  fs::create_directory(dir.path / "firmware");
  dir.Write("firmware/" + Image, Join(StandardLines()));
  dir.Write("firmware/other.hex", Join(StandardLines()));
  const FileDescriptor firmware = OpenDirectory(dir.fd, "firmware");
  const ImageLock first(dir.fd, "firmware/" + Image);
  EXPECT_EQ(LockRefusal(firmware.Get(), Image), ImageError::Kind::Busy);
  EXPECT_EQ(LockRefusal(firmware.Get(), "other.hex"), std::nullopt);
  EXPECT_EQ(LockRefusal(dir.fd, "missing.hex"), ImageError::Kind::Missing);
  EXPECT_EQ(EntryNames(dir.path / "firmware"), (std::vector<std::string>{Image, "other.hex"}));
}

TEST(ImageLock, RemovesTheHiddenCopiesThatKilledRunsLeft) {
  ScratchDir dir;
  dir.Write(Image, Join(StandardLines()));
  const std::vector<std::string> leftovers = {".QUEN-DAL.HEX.a1B2c3", ".actual.hex.ZZZZZZ"};
  const std::vector<std::string> kept = {
      ".QUEN-DAL.HEX.abc",      // not a name the tool makes
      ".QUEN-DAL.HEX.abcdefg",  // one character too many
      ".QUEN-DAL.HEX.ab-def",   // a character no suffix has
      ".other.hex.abcdef",      // another file's
      "QUEN-DAL.HEX.abcdef",    // not hidden
  };
  for (const auto& name : leftovers) dir.Write(name, "copy");
  for (const auto& name : kept) dir.Write(name, "keep");
  fs::create_directory(dir.path / ".QUEN-DAL.HEX.dirdir");
  // The hidden file of a live run (in another process or this one) is locked and kept.
  const std::string live = ".QUEN-DAL.HEX.LiVe00";
  dir.Write(live, "live");
  int error = 0;
  const FileDescriptor liveFd = OpenRegularFile(dir.fd, live, error);
  ASSERT_TRUE(liveFd.Valid()) << SystemErrorText(error);
  ASSERT_TRUE(TryLockOpenFile(liveFd.Get()));
  const ImageLock lock(dir.fd, Image);
  EXPECT_EQ(dir.Read(live), "live");
  for (const auto& name : leftovers) EXPECT_FALSE(dir.Exists(name)) << name;
  for (const auto& name : kept) EXPECT_EQ(dir.Read(name), "keep") << name;
  EXPECT_TRUE(fs::is_directory(dir.path / ".QUEN-DAL.HEX.dirdir"));
}

}  // namespace
}  // namespace quendal::testing
