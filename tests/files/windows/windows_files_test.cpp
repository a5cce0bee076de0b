// The Windows side of the file layer, run under wine: names through the wide API, the
// replace by a move, the lock, the refusals, standard input made a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#undef ReplaceFile

#include "files/files.h"
#include "files/hidden_names.h"
#include "files/new_file.h"
#include "support/expect_fatal.h"
#include "windows_folder.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

class WindowsFiles : public WindowsFolder {};

TEST_F(WindowsFiles, ReplaceLeavesTheNewContentAndNoTemporaryFile) {
  Write("QUEN-DAL.HEX", "old\r\n");
  ReplaceFile(dir_.Get(), "QUEN-DAL.HEX", [](int fd) { WriteToDescriptor(fd, "new\r\n"); });
  EXPECT_EQ(Read(path_ / "QUEN-DAL.HEX"), "new\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"QUEN-DAL.HEX"});
}

TEST_F(WindowsFiles, ReplaceOfAChangedFileIsRefused) {
  Write("QUEN-DAL.HEX", "old\r\n");
  // The identity is taken before the other write, as a program would keep it from loading until
  // saving. ReplaceFile is given it below to compare with the file then under that name.
  const auto loaded = IdentityOfName(dir_.Get(), "QUEN-DAL.HEX");
  ASSERT_TRUE(loaded);
  Write("QUEN-DAL.HEX", "changed by another program\r\n");
  EXPECT_FATAL(ReplaceFile(dir_.Get(), "QUEN-DAL.HEX", *loaded,
                           [](int fd) { WriteToDescriptor(fd, "new\r\n"); }),
               "QUEN-DAL.HEX changed since it was loaded");
  // A refusal must leave the other program's content in place and no temporary file beside it.
  EXPECT_EQ(Read(path_ / "QUEN-DAL.HEX"), "changed by another program\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"QUEN-DAL.HEX"});
}

TEST_F(WindowsFiles, ReadOnlyImageIsRefusedAsPermissionDenied) {
  Write("QUEN-DAL.HEX", "old\r\n");
  // Without any write permission the file carries the Windows read-only attribute. The early check
  // and the replace itself must both refuse it, with the same text.
  fs::permissions(path_ / "QUEN-DAL.HEX",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FATAL(CheckReplaceable(dir_.Get(), "QUEN-DAL.HEX"), "Permission denied");
  EXPECT_FATAL(ReplaceFile(dir_.Get(), "QUEN-DAL.HEX", [](int fd) { WriteToDescriptor(fd, "x"); }),
               "Permission denied");
  EXPECT_EQ(Read(path_ / "QUEN-DAL.HEX"), "old\r\n");
}

TEST_F(WindowsFiles, OneLockPerImageKeptOverItsReplaceReleasedWhenClosed) {
  Write("QUEN-DAL.HEX", "x");
  FileDescriptor first = TryLockFile(dir_.Get(), "QUEN-DAL.HEX");
  ASSERT_TRUE(first.Valid());
  // The same file named another way is the same lock, also once a new file took its name.
  const std::string full = (path_ / "QUEN-DAL.HEX").string();
  // The second attempt comes from the same process and by the full path instead of folder and
  // name, and must still be refused.
  EXPECT_FALSE(TryLockFile(CurrentDirectoryFd, full).Valid());
  // The replace puts a different file under the name while the first lock is held. A lock bound
  // only to the old file would let the next attempt through.
  ReplaceFile(dir_.Get(), "QUEN-DAL.HEX", [](int fd) { WriteToDescriptor(fd, "new"); });
  EXPECT_FALSE(TryLockFile(CurrentDirectoryFd, full).Valid());
  first.Reset();
  EXPECT_TRUE(TryLockFile(CurrentDirectoryFd, full).Valid());
}

TEST_F(WindowsFiles, LeftoverTemporariesGoUnlessALiveRunHoldsThem) {
  Write("QUEN-DAL.HEX", "x");
  // This has the form of a temporary name, the image's name between dots and then six letters, but
  // no process holds it open.
  Write(".QUEN-DAL.HEX.abcDEF", "left by a killed run");
  {
    // Stands for a run still writing: its hidden file exists as long as this object does. The
    // image and that file make the two names expected below. The object is destroyed at the end of
    // the block without having replaced anything, and its file must go with it.
    NewFile live(dir_.Get(), "QUEN-DAL.HEX", 0666);
    RemoveLeftoverTemporaries(dir_.Get(), "QUEN-DAL.HEX");
    const std::vector<std::string> names = Names();
    EXPECT_EQ(names.size(), 2u) << "the live run's hidden file stays, the leftover goes";
    EXPECT_EQ(std::count(names.begin(), names.end(), ".QUEN-DAL.HEX.abcDEF"), 0);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"QUEN-DAL.HEX"});
}

TEST_F(WindowsFiles, ChannelsWriteNameAndRemoveTheWorkingFile) {
  Write("QUEN-DAL.HEX", "line one\r\n");
  FileChannels files(dir_.Get());
  files.WriteNewFile("actual.hex", [](int fd) { WriteToDescriptor(fd, "rewritten\r\n"); });
  int error;
  FileDescriptor written = OpenRegularFile(dir_.Get(), "actual.hex", error);
  ASSERT_TRUE(written.Valid());
  char buffer[32];
  // "rewritten" and CR LF are 11 bytes. A text mode translation of line ends on the way would give
  // another count.
  EXPECT_EQ(ReadSome(written.Get(), buffer, sizeof buffer), 11);
  // Closed before the commands run, so that this descriptor cannot stand in the way of deleting
  // the file.
  written.Reset();
  files.RunCommand("copy actual.hex QUEN-DAL.HEX>NUL");
  files.RunCommand("del actual.hex>NUL");
  EXPECT_EQ(Read(path_ / "QUEN-DAL.HEX"), "rewritten\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"QUEN-DAL.HEX"});
}

TEST_F(WindowsFiles, NamesOutsideAsciiAndLongPaths) {
  // A folder name longer than MAX_PATH in all, and a file name in Greek and Cyrillic.
  std::string deep = ".";
  // Six levels of a slash and 50 letters add 306 characters to the path, above the 260 of
  // MAX_PATH. The folders are made one at a time, since each needs its parent.
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(50, static_cast<char>('a' + i));
    ASSERT_EQ(MakeDirectory(dir_.Get(), deep), 0) << deep;
  }
  const std::string name = deep + "/\xce\xb5\xce\xb9\xce\xba\xcf\x8c\xce\xbd\xd0\xb0.hex";
  {
    FileChannels files(dir_.Get());
    files.WriteNewFile(name, [](int fd) { WriteToDescriptor(fd, "bytes"); });
  }
  int error;
  FileDescriptor fd = OpenRegularFile(dir_.Get(), name, error);
  ASSERT_TRUE(fd.Valid()) << SystemErrorText(error);
  char buffer[16];
  EXPECT_EQ(ReadSome(fd.Get(), buffer, sizeof buffer), 5);
  // The buffer is not ended by a NUL, so the length is given explicitly.
  EXPECT_EQ(std::string(buffer, 5), "bytes");
  EXPECT_EQ(KindOfEntry(dir_.Get(), deep, true), EntryKind::Directory);
  EXPECT_EQ(KindOfEntry(dir_.Get(), "missing.hex", false), EntryKind::Missing);
  fd.Reset();
  // Removed here: the C++ library's own removal does not take names this long.
  EXPECT_EQ(RemoveName(dir_.Get(), name), 0);
  // This prefix lifts the length limit but also turns off path normalisation, so the path has to
  // be absolute and joined with backslashes.
  const std::wstring top = L"\\\\?\\" + fs::absolute(path_).wstring();
  // RemoveDirectoryW takes only empty folders, so the deepest goes first: depth 6 names all six
  // levels, depth 1 only the outermost.
  for (int depth = 6; depth > 0; --depth) {
    std::wstring folder = top;
    for (int i = 0; i < depth; ++i)
      folder += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
    EXPECT_TRUE(::RemoveDirectoryW(folder.c_str())) << depth << " " << ::GetLastError();
  }
}

TEST_F(WindowsFiles, ErrorsHaveTheProgramsTextsOrWindowsOwn) {
  int error;
  // The failure shows as an invalid descriptor, with the reason in error. The next call reuses
  // that variable, so it is examined before then.
  EXPECT_FALSE(OpenRegularFile(dir_.Get(), "missing.hex", error).Valid());
  EXPECT_TRUE(IsMissingFile(error));
  EXPECT_EQ(SystemErrorText(error), "File not found");
  ASSERT_EQ(MakeDirectory(dir_.Get(), "folder"), 0);
  EXPECT_FALSE(OpenRegularFile(dir_.Get(), "folder", error).Valid());
  EXPECT_EQ(error, NotRegularFile);
  // MakeDirectory returns its error directly, with 0 for success, so the second attempt on the
  // same name is compared with the code itself.
  EXPECT_EQ(MakeDirectory(dir_.Get(), "folder"), EEXIST);
  // A Win32 error without a text of the program's: the system's message, not a number.
  EXPECT_NE(SystemErrorText(0x10000 + ERROR_SHARING_VIOLATION).find("haring"), std::string::npos);
}

// Standard input made a file: descriptor 0 replaced for the test, put back after it; the
// test's folder is the user's temporary folder meanwhile.
class StandardInputFile : public WindowsFiles {
 protected:
  void SetUp() override {
    WindowsFiles::SetUp();
    saved_ = ::_dup(0);
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = ::GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) savedTmp_ = tmp;
    ::SetEnvironmentVariableW(L"TMP", path_.wstring().c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"TMP", savedTmp_ ? savedTmp_->c_str() : nullptr);
    ::_dup2(saved_, 0);
    ::_close(saved_);
    WindowsFiles::TearDown();
  }
  // Descriptor 0 becomes a pipe that gives these bytes, then its end.
  void PipeIn(const std::string& bytes) {
    int ends[2];
    ASSERT_EQ(::_pipe(ends, 65536, _O_BINARY), 0);
    ASSERT_EQ(::_write(ends[1], bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    ::_close(ends[1]);
    ::_dup2(ends[0], 0);
    ::_close(ends[0]);
  }
  std::string ReadStandardInputName() {
    int error;
    FileDescriptor fd = OpenRegularFile(CurrentDirectoryFd, StandardInputName, error);
    EXPECT_TRUE(fd.Valid()) << SystemErrorText(error);
    return fd.Valid() ? ReadBounded(fd.Get(), 1 << 20) : "";
  }
  int saved_ = -1;
  std::optional<std::wstring> savedTmp_;
};

TEST_F(StandardInputFile, APipeIsCopiedToATemporaryFileThatGoesWithItsHandle) {
  PipeIn("first\r\n");
  MakeStandardInputAFile(1 << 20);
  EXPECT_EQ(ReadStandardInputName(), "first\r\n");
  EXPECT_EQ(ReadStandardInputName(), "first\r\n") << "read again from its start";
  // Wine keeps no mark of a temporary file: the removal when its handle closes is what shows.
  const auto first = Names();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(HasRandomSuffix(first[0], ".quendal-cfg-input.")) << first[0];
  // A second copy replaces the first, which the system removes when its handle closes.
  PipeIn("second");
  MakeStandardInputAFile(1 << 20);
  EXPECT_EQ(ReadStandardInputName(), "second");
  const auto second = Names();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  // One byte over the limit: refused, the refused copy gone, the last one still in place.
  PipeIn("0123456789A");
  EXPECT_FATAL(MakeStandardInputAFile(10), "more than 10 bytes");
  EXPECT_EQ(Names(), second);
  EXPECT_EQ(ReadStandardInputName(), "second");
}

TEST_F(StandardInputFile, ARegularFileIsReadByItsOwnNameUncopied) {
  Write("QUEN-DAL.HEX", "a regular file longer than the limit");
  const int fd = ::_wopen((path_ / "QUEN-DAL.HEX").wstring().c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  const FileIdentity identity = IdentityOf(fd);
  // Read in part before: the name still gives the file from its start.
  char skipped[2];
  ASSERT_EQ(::_read(fd, skipped, sizeof skipped), 2);
  ::_dup2(fd, 0);
  ::_close(fd);
  MakeStandardInputAFile(10);
  EXPECT_EQ(IdentityOfName(CurrentDirectoryFd, StandardInputName), identity);
  EXPECT_EQ(ReadStandardInputName(), "a regular file longer than the limit");
  EXPECT_EQ(Names(), std::vector<std::string>{"QUEN-DAL.HEX"}) << "no copy";
}

}  // namespace
}  // namespace quendal
