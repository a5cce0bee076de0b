// One update of an image at a time: the lock on its directory, and what killed runs left.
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

// The kind of ImageError taking the lock raised, or nothing when it was taken.
std::optional<ImageError::Kind> LockRefusal(int dirFd, const Text& name) {
  try {
    const ImageLock lock(dirFd, name);
  } catch (const ImageError& error) {
    return error.kind();
  }
  return std::nullopt;
}

TEST(ImageLock, ASecondRunIsRefusedUntilTheFirstEnds) {
  ScratchDir dir;
  dir.Write(Image, Join(StandardLines()));
  {
    const ImageLock first(dir.fd, Image);
    EXPECT_EQ(LockRefusal(dir.fd, Image), ImageError::Kind::Busy);
    // Replacing the image by a rename does not release the lock.
    ReplaceFile(dir.fd, Image, [](int fd) { WriteToDescriptor(fd, ":new\r\n"); });
    EXPECT_EQ(LockRefusal(dir.fd, Image), ImageError::Kind::Busy);
    try {
      const ImageLock second(dir.fd, Image);
      ADD_FAILURE() << "the lock was taken twice";
    } catch (const ImageError& error) {
      EXPECT_STREQ(error.what(), "QUEN-DAL.HEX is being updated by another run");
    }
  }
  EXPECT_EQ(LockRefusal(dir.fd, Image), std::nullopt);
}

TEST(ImageLock, AnImageReachedThroughALinkLocksTheDirectoryThatHoldsIt) {
  ScratchDir dir;
  fs::create_directory(dir.path / "firmware");
  dir.Write("firmware/" + Image, Join(StandardLines()));
  fs::create_symlink("firmware/" + Image, dir.path / Image);
  const FileDescriptor firmware = OpenDirectory(dir.fd, "firmware");
  const ImageLock first(dir.fd, Image);
  EXPECT_EQ(LockRefusal(firmware.Get(), Image), ImageError::Kind::Busy);
  dir.Write("other.hex", Join(StandardLines()));
  EXPECT_EQ(LockRefusal(dir.fd, "other.hex"), std::nullopt);  // another directory
  EXPECT_EQ(LockRefusal(dir.fd, "missing.hex"), ImageError::Kind::Missing);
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
  fs::create_symlink(Image, dir.path / ".QUEN-DAL.HEX.linkln");
  const ImageLock lock(dir.fd, Image);
  for (const auto& name : leftovers) EXPECT_FALSE(dir.Exists(name)) << name;
  for (const auto& name : kept) EXPECT_EQ(dir.Read(name), "keep") << name;
  EXPECT_TRUE(fs::is_directory(dir.path / ".QUEN-DAL.HEX.dirdir"));
  EXPECT_TRUE(fs::is_symlink(dir.path / ".QUEN-DAL.HEX.linkln"));
}

}  // namespace
}  // namespace quendal::testing
