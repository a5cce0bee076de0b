// The image on what POSIX systems have and Windows has not: symbolic links, FIFOs, names
// that differ only in case, locks on files rather than names (and on directories), and a
// file size limit that plays a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "files/files.h"
#include "image/image_lock.h"
#include "image_fixtures.h"
#include "support/child_process.h"

namespace quendal::testing {
namespace {

namespace fs = std::filesystem;

// Only a regular file is read, and nothing that could block or never end is opened; each
// reason has its own line, distinct from a missing image.
TEST(LoadEepromBlock, RefusesAnImageThatIsNoRegularFileOrCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> make;
    const char* line;
  } cases[] = {
      {"FIFO", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d.path / Image).c_str(), 0644), 0); },
       "QUEN-DAL.HEX: not a regular file"},
      {"link to a device",
       [](const ScratchDir& d) { fs::create_symlink("/dev/zero", d.path / Image); },
       "QUEN-DAL.HEX: not a regular file"},
      {"link loop",
       [](const ScratchDir& d) {
         fs::create_symlink("loop.hex", d.path / Image);
         fs::create_symlink(Image, d.path / "loop.hex");
       },
       "QUEN-DAL.HEX: symbolic link loop"},
      {"dangling link", [](const ScratchDir& d) { fs::create_symlink("gone.hex", d.path / Image); },
       "File QUEN-DAL.HEX not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    c.make(rig.dir);
    LoadOutcome loaded = Load(rig);
    EXPECT_FALSE(loaded.loaded);
    EXPECT_EQ(loaded.refusal, c.line);
  }
}

TEST(LoadEepromBlock, ANameThatDiffersInCaseIsAnotherFile) {
  ConsoleRig rig;
  rig.dir.Write("quen-dal.hex", Join(StandardLines()));
  ExpectImageMissing(rig);
}

// A disk that fills up while the working file is written, played by a file size limit in
// a child process.
TEST(SaveEepromBlock, FullDiskIsFatalAndLeavesTheImageAlone) {
  ConsoleRig rig;
  std::vector<std::string> lines = StandardLines();
  for (int i = 0; i < 20; ++i) lines.insert(lines.begin() + 1, ProgramLine);
  const std::string image = Join(lines);
  rig.dir.Write(Image, image);
  constexpr rlim_t Limit = 256;
  ASSERT_GT(image.size(), 2 * Limit);

  const std::string outcome = InChildProcess(FileSizeLimit(Limit), [&] {
    const int code = Save(rig, StandardBlock());
    const int row = RowBeginningWith(rig, "Disk full in module ");
    return "exit code " + std::to_string(code) + (row != 0 ? ", Disk full shown" : "");
  });
  EXPECT_EQ(outcome, "exit code " + std::to_string(exit_code::Failed) + ", Disk full shown");
  EXPECT_EQ(rig.dir.Read(Image), image);
  EXPECT_FALSE(rig.dir.Exists(WorkingFileName));  // no partial working file is left
}

// The lock is on the file, not its name: the first run's rename puts its new image in
// place, its last step, and the next run locks the new file while the first still holds
// the old.
TEST(ImageLock, AFirstRunWithItsImageInPlaceNoLongerStandsInTheWay) {
  ScratchDir dir;
  dir.Write(Image, Join(StandardLines()));
  {
    const ImageLock first(dir.fd, Image);
    EXPECT_EQ(LockRefusal(dir.fd, Image), ImageError::Kind::Busy);
    ReplaceFile(dir.fd, Image, [](int fd) { WriteToDescriptor(fd, ":new\r\n"); });
    const ImageLock next(dir.fd, Image);
    EXPECT_EQ(LockRefusal(dir.fd, Image), ImageError::Kind::Busy);
  }
  EXPECT_EQ(LockRefusal(dir.fd, Image), std::nullopt);
}

// The image reached through a link is locked, whoever locks its directory does not stand
// in the way, and the link at a leftover's name is kept.
TEST(ImageLock, TheImageBehindALinkIsLockedAndLinksAreNoLeftovers) {
  ScratchDir dir;
  fs::create_directory(dir.path / "firmware");
  dir.Write("firmware/" + Image, Join(StandardLines()));
  fs::create_symlink("firmware/" + Image, dir.path / Image);
  fs::create_symlink(Image, dir.path / "firmware/.QUEN-DAL.HEX.linkln");
  dir.Write("firmware/.QUEN-DAL.HEX.a1B2c3", "copy");
  const FileDescriptor firmware = OpenDirectory(dir.fd, "firmware");
  ASSERT_TRUE(TryLockOpenFile(firmware.Get()));  // a reader of the folder locking it
  const ImageLock first(dir.fd, Image);
  EXPECT_EQ(LockRefusal(firmware.Get(), Image), ImageError::Kind::Busy);
  EXPECT_FALSE(dir.Exists("firmware/.QUEN-DAL.HEX.a1B2c3"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "firmware/.QUEN-DAL.HEX.linkln"));
}

}  // namespace
}  // namespace quendal::testing
