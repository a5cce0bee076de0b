// File channels over a scratch directory: line rules, buffering, system errors, and the
// copy and delete command lines.
#include "files/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/expect_fatal.h"
#include "support/fakes.h"

namespace quendal::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The message of the fatal error fn raises in a child process whose files may not grow
// beyond limit bytes.
std::string FatalMessageUnderFileLimit(rlim_t limit, const std::function<void()>& fn) {
  // The limit is set in the child alone, so the test process can go on writing its own files. The
  // message comes back as the child's result.
  return InChildProcess(FileSizeLimit(limit), [&fn] { return FatalMessage(fn); });
}

// Follows symbolic links, so for a link these are the permissions of its target.
fs::perms Permissions(const fs::path& path) {
  return fs::status(path).permissions();
}

// Sets the process umask for one test.
class UmaskScope {
 public:
  // The mask belongs to the whole process. The call that sets the new one returns the old one,
  // which the destructor puts back even when an assertion leaves the test early.
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Gives each test a fresh scratch directory and a set of channels that resolve relative names
// inside it.
class FileTest : public ::testing::Test {
 protected:
  // Every line of a file in the way the image reader takes them: read, then test the end;
  // into a fresh text or into one reused line, which must show nothing of the line before.
  Lines ReadAll(const std::string& name, bool reuseLine) {
    files.OpenFile(name, 1);
    Lines lines;
    // With reuseLine this stale text is what the first read must clear; without it the variable is
    // simply assigned over.
    Text line = "left from before";
    do {
      if (reuseLine)
        files.ReadLine(1, line);
      else
        line = files.ReadLine(1);
      // The read comes before the test for the end, so a file with nothing to read would raise a
      // fatal error here. The cases given to this helper therefore hold at least one line.
      lines.push_back(line);
    } while (!files.AtEndOfFile(1));
    files.CloseFile(1);
    return lines;
  }

  ScratchDir dir;
  // Must stay below dir: members are built in order of declaration, and this one needs the
  // directory's descriptor.
  FileChannels files{dir.fd};
};

// One input file and the lines it must give; what is the label shown when the case fails.
struct LineCase {
  std::string what;
  std::string bytes;
  Lines lines;
};

std::string Xs(std::size_t n) {
  return std::string(n, 'x');
}
// The boundary cases are built from the reader's own buffer size, so they still hit the boundary
// when that size changes. Xs(B - 1) followed by CR LF, for example, puts the CR in the last byte
// of one buffer and the LF in the first of the next.
constexpr std::size_t B = FileBufferBytes;

TEST_F(FileTest, ReadLineFollowsTheLineRules) {
  using namespace std::string_literals;
  // Texts with a NUL carry the s suffix, as a plain literal would be cut at the first NUL. Some
  // literals are split because a hex escape takes in all hex digits after it: "\x1a" written
  // together with "CD" would be read as one escape.
  std::vector<LineCase> cases = {
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"CR alone", "A\rB\r", {"A", "B"}},
      {"LF alone ends a line too", "A\nB\n", {"A", "B"}},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}},
      {"CR takes one LF only", "A\r\n\nB", {"A", "", "B"}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"NUL dropped", "A\0B\0\r\n\0C"s, {"AB", "C"}},
      {"Ctrl-Z mid-line ends the file",
       "AB\x1a"
       "CD\r\nEF",
       {"AB"}},
      {"Ctrl-Z at the start of a line", "A\r\n\x1a\r\nB\r\n", {"A"}},
      {"no final line end", "A\r\nlast", {"A", "last"}},
      {"CR then the end", "A\r", {"A"}},
      {"blanks and high bytes kept", "  a b  \r\n\xff\x80\t\r\n", {"  a b  ", "\xff\x80\t"}},
      {"line longer than the buffer", Xs(3 * B + 7) + "\r\nB", {Xs(3 * B + 7), "B"}},
      {"CR last in the buffer, LF first in the next", Xs(B - 1) + "\r\nB", {Xs(B - 1), "B"}},
      {"line of exactly the buffer size", Xs(B) + "\r\nB", {Xs(B), "B"}},
      {"CR last in the buffer, then the end", Xs(B - 1) + "\r", {Xs(B - 1)}},
      {"CR last in the buffer, no LF after it", Xs(B - 1) + "\rB", {Xs(B - 1), "B"}},
      {"CR LF ends the buffer exactly", Xs(B - 2) + "\r\nB", {Xs(B - 2), "B"}},
      {"Ctrl-Z first in the next buffer", Xs(B) + "\x1a" + "junk\r\n", {Xs(B)}},
      {"NUL at the buffer boundary", Xs(B - 1) + "\0\0y"s, {Xs(B - 1) + "y"}},
      {"other control characters stay in the line",
       "\x01\t\x1b\x1f\x7f"
       "abcdefgh\x19\x1b\r\nB",
       {"\x01\t\x1b\x1f\x7f"
        "abcdefgh\x19\x1b",
        "B"}},
  };
  // Text is scanned eight bytes at a time: each line byte at every place in a word, after
  // plain text and after another control character in the same word.
  for (std::size_t k = 0; k <= 16; ++k) {
    // With k = 2 the file is xx NUL TAB xx LF xx CR TAB xx Ctrl-Z junk, and the three lines are
    // "xx TAB xx", "xx" and "TAB xx", without the blanks shown here. Running k from 0 to 16 moves
    // the special bytes through two whole words of eight.
    cases.push_back({"line bytes after " + std::to_string(k) + " characters",
                     Xs(k) + "\0\t"s + Xs(k) + "\n" + Xs(k) + "\r\t" + Xs(k) + "\x1a" + "junk",
                     {Xs(k) + "\t" + Xs(k), Xs(k), "\t" + Xs(k)}});
  }
  // Both ways of reading go through the same cases, since a line that is reused can keep old text
  // where a fresh one cannot.
  for (const bool reuseLine : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (reuseLine ? ", reused line" : ", fresh text"));
      dir.Write("in.txt", c.bytes);
      const Lines lines = ReadAll("in.txt", reuseLine);
      // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
      ASSERT_EQ(lines.size(), c.lines.size());
      // Compared as a truth value, so that a failure does not print lines several buffers long.
      for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i] == c.lines[i]) << i;
    }
  }
}

TEST_F(FileTest, ReadingWhenNothingIsLeftIsInputPastEnd) {
  // Here the lines are those that can be read before the end is met, so the list may be empty.
  const LineCase cases[] = {{"empty file", "", {}},
                            {"Ctrl-Z first", "\x1a:1042\r\n", {}},
                            {"after the last line", "A\r\n", {"A"}},
                            {"after a Ctrl-Z",
                             "A\x1a"
                             "B\r\n",
                             {"A"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("in.txt", c.bytes);
    files.OpenFile("in.txt", 1);
    for (const auto& line : c.lines) EXPECT_EQ(files.ReadLine(1), line);
    EXPECT_TRUE(files.AtEndOfFile(1));
    EXPECT_EQ(FatalMessage([&] { files.ReadLine(1); }), "Input past end of file");
    // Asked a second time, because the failed read must leave the channel at its end and not step
    // past the Ctrl-Z to the bytes behind it.
    EXPECT_EQ(FatalMessage([&] { files.ReadLine(1); }), "Input past end of file");
    files.CloseFile(1);
  }
}

TEST_F(FileTest, APipeIsRefusedAtOnce) {
  // Without waiting for what it may bring.
  int pipeFds[2];
  // The write end stays open and nothing is written, so a reader that tried to take a byte from
  // this pipe would wait without end instead of failing the test.
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_EQ(FatalMessage([&] { files.OpenFile("/proc/self/fd/" + std::to_string(pipeFds[0]), 1); }),
            "Path/File access error");
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(FileTest, AtEndOfFileLooksAtTheNextByteOnly) {
  // The length is given because the text holds a NUL: A, CR, LF, NUL, B and Ctrl-Z make 6 bytes.
  dir.Write("in.txt", std::string("A\r\n\0B\x1a", 6));
  files.OpenFile("in.txt", 1);
  EXPECT_FALSE(files.AtEndOfFile(1));
  EXPECT_EQ(files.ReadLine(1), "A");
  EXPECT_FALSE(files.AtEndOfFile(1));  // a NUL is still something to read
  EXPECT_EQ(files.ReadLine(1), "B");
  // The next byte is the Ctrl-Z, which counts as the end although the file still holds it.
  EXPECT_TRUE(files.AtEndOfFile(1));
}

TEST_F(FileTest, NewFileTakesTheUsualPermissions) {
  // The masks turn 0666 into 0644 and 0600. The number in the name keeps the second file from
  // replacing the first, so both are really new.
  for (const mode_t mask : {022, 077}) {
    UmaskScope scope(mask);
    const std::string name = "new" + std::to_string(mask);
    files.WriteNewFile(name, [](int) {});
    EXPECT_EQ(static_cast<mode_t>(Permissions(dir.path / name)), 0666 & ~mask);
  }
}

TEST_F(FileTest, FileExistsOpensWithoutCreating) {
  dir.Write("here.hex", "x");
  EXPECT_TRUE(files.FileExists("here.hex"));
  EXPECT_FALSE(files.FileExists("gone.hex"));
  EXPECT_FALSE(files.FileExists("sub/here.hex"));
  // A system call would stop at the NUL and find here.hex, which exists; the whole name of 10
  // characters must be refused instead.
  EXPECT_FALSE(files.FileExists(std::string("here.hex\0x", 10)));
  // The names that were not found must not have been created by asking for them.
  EXPECT_EQ(EntryNames(dir.path), Lines{"here.hex"});
}

TEST_F(FileTest, FileExistsIsFalseForAnUnreadableFile) {
  // Permission bits do not hold root back, so the question is asked in a child process that runs
  // as an ordinary user.
  dir.Write("locked.hex", "x");
  fs::permissions(dir.path / "locked.hex", fs::perms::none);
  EXPECT_EQ(InChildProcess(AsOrdinaryUser(dir.path),
                           [&] { return files.FileExists("locked.hex") ? "exists" : "absent"; }),
            "absent");
}

TEST_F(FileTest, ChannelsAreNumberedFromOne) {
  dir.Write("a", "A\r\n");
  EXPECT_EQ(files.FreeChannel(), 1);
  files.OpenFile("a", 1);
  files.OpenFile("a", 2);
  // The lowest free number is given: 3 while 1 and 2 are open, and 1 again once that channel is
  // closed, although 2 is still in use.
  EXPECT_EQ(files.FreeChannel(), 3);
  files.CloseFile(1);
  EXPECT_EQ(files.FreeChannel(), 1);
  files.CloseFile(1);  // not open: passed over
  files.CloseAllFiles();
  EXPECT_EQ(files.FreeChannel(), 1);

  for (int channel = 1; channel <= ChannelCount; ++channel) files.OpenFile("a", channel);
  // With every channel taken there is no number to return, so the search itself is fatal.
  EXPECT_EQ(FatalMessage([&] { files.FreeChannel(); }), "Too many files");
  files.CloseAllFiles();
}

// Numbers run from 1 to ChannelCount. A number just outside that range gets the same message as a
// read from a channel that is not open, while opening a channel twice has a message of its own.
TEST_F(FileTest, MisusedChannelsAreFatal) {
  dir.Write("a", "A\r\n");
  files.OpenFile("a", 1);
  EXPECT_EQ(FatalMessage([&] { files.OpenFile("a", 1); }), "File already open");
  EXPECT_EQ(FatalMessage([&] { files.OpenFile("a", 0); }), "Illegal function call");
  EXPECT_EQ(FatalMessage([&] { files.OpenFile("a", ChannelCount + 1); }), "Illegal function call");
  EXPECT_EQ(FatalMessage([&] { files.ReadLine(2); }), "Illegal function call");
  EXPECT_EQ(FatalMessage([&] { files.ReadLine(3); }), "Illegal function call");
  EXPECT_EQ(files.ReadLine(1), "A");  // the open channel is unharmed
}

TEST_F(FileTest, SystemErrorsCarryTheirMessages) {
  dir.Write("file", "x");
  fs::create_directory(dir.path / "folder");
  // The direction matters for the table: a missing file is an error only for reading, while for
  // writing it is the missing folder that counts.
  enum Use { Read, Write };
  struct Case {
    const char* name;
    Use use;
    const char* message;
  } cases[] = {
      {"missing.hex", Read, "File not found"},         {"nodir/x.hex", Write, "File not found"},
      {"folder", Read, "Path/File access error"},      {"folder", Write, "Path/File access error"},
      {"file/x.hex", Write, "Path/File access error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool written = false;
    EXPECT_EQ(FatalMessage([&] {
                if (c.use == Read)
                  files.OpenFile(c.name, 1);
                else
                  files.WriteNewFile(c.name, [&](int) { written = true; });
              }),
              c.message);
    // The writer is called only once the new file could be made, so a refused name must not reach
    // it.
    EXPECT_FALSE(written) << "refused before anything is written";
    // A failed open must not leave its channel marked as taken.
    EXPECT_EQ(files.FreeChannel(), 1);
  }
}

TEST_F(FileTest, PermissionDeniedWhenBitsForbid) {
  dir.Write("locked.hex", "x");
  fs::permissions(dir.path / "locked.hex", fs::perms::none);
  fs::create_directory(dir.path / "ro");
  // The two refusals have different causes: locked.hex is closed by its own bits, while new.hex
  // does not exist yet and is stopped by the folder, which may not be written.
  fs::permissions(dir.path / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(InChildProcess(AsOrdinaryUser(dir.path),
                           [&] { return FatalMessage([&] { files.OpenFile("locked.hex", 1); }); }),
            "Permission denied");
  EXPECT_EQ(
      InChildProcess(
          AsOrdinaryUser(dir.path),
          [&] { return FatalMessage([&] { files.WriteNewFile("ro/new.hex", [](int) {}); }); }),
      "Permission denied");
  EXPECT_FALSE(dir.Exists("ro/new.hex"));
}

// A full disk, played by a file size limit: the write fails, and no partial file is left.
TEST_F(FileTest, DiskFullWhileWritingLeavesNoFile) {
  // The 4000 bytes cannot fit under the limit of 1000. The system reports this as EFBIG, which has
  // the same text as a full disk.
  const std::string message = FatalMessageUnderFileLimit(1000, [&] {
    FileChannels channels(dir.fd);
    channels.WriteNewFile("big.hex", [](int fd) {
      const std::string bytes = Xs(4000);
      // The writer reports failure by throwing, so WriteNewFile has to clean up while the
      // exception passes through it.
      if (int error = WriteFully(fd, bytes.data(), bytes.size())) ThrowSystemError(error);
    });
  });
  EXPECT_EQ(message, "Disk full");
  EXPECT_EQ(EntryNames(dir.path), Lines{});
}

// What stands at the name of a file to write is replaced, never written through; a
// directory or a device of that name is refused before anything is written.
TEST_F(FileTest, WritingReplacesWhatStandsAtTheNameWithoutWritingThroughIt) {
  dir.Write("target", "kept");
  fs::create_symlink("target", dir.path / "link.hex");
  // Opening a FIFO for writing waits for a reader, and there is none here; code that wrote to the
  // name directly would hang.
  ASSERT_EQ(::mkfifo((dir.path / "fifo.hex").c_str(), 0644), 0);
  for (const char* name : {"link.hex", "fifo.hex"}) {
    SCOPED_TRACE(name);
    files.WriteNewFile(name, [](int fd) { ASSERT_EQ(WriteFully(fd, "new\r\n", 5), 0); });
    // symlink_status does not follow links, so a regular file here means that the link itself was
    // replaced.
    EXPECT_EQ(fs::symlink_status(dir.path / name).type(), fs::file_type::regular);
    EXPECT_EQ(dir.Read(name), "new\r\n");
  }
  EXPECT_EQ(dir.Read("target"), "kept");
  // Also shows that no temporary file stays behind.
  EXPECT_EQ(EntryNames(dir.path), (Lines{"fifo.hex", "link.hex", "target"}));
  // An absolute name leaves the scratch directory, so these are the system's real devices. The
  // check after the loop makes sure that a run as root did not put a plain file in place of one.
  for (const char* name : {"/dev/full", "/dev/null"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FatalMessage([&] { files.WriteNewFile(name, [](int) {}); }),
              "Path/File access error");
  }
  EXPECT_EQ(fs::status("/dev/full").type(), fs::file_type::character);
}

TEST(FileErrorText, NamesTheSystemsMessage) {
  // EFBIG shares the text of ENOSPC, which is what lets the tests play a full disk with a file
  // size limit.
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "File not found"},
      {EACCES, "Permission denied"},
      {EPERM, "Permission denied"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EFBIG, "Disk full"},
      {EIO, "Device I/O error"},
      {EISDIR, "Path/File access error"},
      {ENOTDIR, "Path/File access error"},
      {EROFS, "Path/File access error"},
      {ELOOP, "Path/File access error"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(SystemErrorText(error), text) << error;
  // An error without a text of its own falls back on the C library's.
  EXPECT_EQ(SystemErrorText(ENOTSOCK), std::strerror(ENOTSOCK));
}

class RunCommandTest : public FileTest {};

TEST_F(RunCommandTest, CopyReplacesTheContentAndLeavesNoTemporaryFile) {
  dir.Write("actual.hex", ":new\r\n");
  // The old content is longer than the new, so bytes left over from writing in place would show at
  // the end.
  dir.Write("QUEN-DAL.HEX", ":old and longer\r\n:old\r\n");
  files.RunCommand("copy actual.hex QUEN-DAL.HEX>NUL");
  EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), ":new\r\n");
  EXPECT_EQ(dir.Read("actual.hex"), ":new\r\n");
  EXPECT_EQ(EntryNames(dir.path), (Lines{"QUEN-DAL.HEX", "actual.hex"}));
}

TEST_F(RunCommandTest, CopyCopiesLargeFilesWhole) {
  std::string content;
  // The numbered lines make the content differ from place to place, so a buffer that was copied
  // twice, skipped or put out of order is noticed. A run of one character would hide that.
  for (int i = 0; content.size() < 3 * B + 11; ++i) content += std::to_string(i) + "\r\n";
  dir.Write("a", content);
  dir.Write("b", "old");
  files.RunCommand("copy a b>NUL");
  EXPECT_TRUE(dir.Read("b") == content);
}

// A file on another file system, which also reports no length: the kernel cannot copy it,
// and the bytes go through a buffer.
TEST_F(RunCommandTest, CopyFromAnotherFileSystemCopiesWhole) {
  const std::string content = ReadPath("/proc/version");
  ASSERT_FALSE(content.empty());
  // The case depends on this: a copy that trusted the reported length would write an empty file.
  ASSERT_EQ(fs::file_size("/proc/version"), 0u);
  dir.Write("b", "old");
  files.RunCommand("copy /proc/version b>NUL");
  EXPECT_EQ(dir.Read("b"), content);
}

TEST_F(RunCommandTest, CopyKeepsThePermissionBitsOfTheTarget) {
  const UmaskScope scope(022);
  dir.Write("a", "new");
  dir.Write("b", "old");
  // The source gets 0700 and the target 0604, and a new file would get 0644 under this mask. The
  // three differ, so the result tells whose bits were used.
  fs::permissions(dir.path / "a", fs::perms::owner_all);
  fs::permissions(dir.path / "b", static_cast<fs::perms>(0604));
  files.RunCommand("copy a b>NUL");
  EXPECT_EQ(static_cast<mode_t>(Permissions(dir.path / "b")), 0604u);
  EXPECT_EQ(dir.Read("b"), "new");
  // A read-only target stays as it is, even for root.
  dir.Write("b", "old");
  fs::permissions(dir.path / "b", static_cast<fs::perms>(0444));
  // Root could open the file for writing all the same, so the refusal has to come from looking at
  // the permission bits.
  EXPECT_EQ(FatalMessage([&] { files.RunCommand("copy a b>NUL"); }), "Permission denied");
  EXPECT_EQ(dir.Read("b"), "old");

  files.RunCommand("copy a fresh>NUL");  // a new target gets the usual permissions
  // 0666 without the mask's 022; the source's 0700 is not passed on.
  EXPECT_EQ(static_cast<mode_t>(Permissions(dir.path / "fresh")), 0644u);
  EXPECT_EQ(dir.Read("fresh"), "new");
}

TEST_F(RunCommandTest, CopyThroughASymbolicLinkReplacesItsTarget) {
  // A link's text counts from the folder that holds the link: "../real.hex" in sub leads to
  // real.hex in the scratch directory. The order of the cases matters, since chain.hex needs the
  // img.hex made by the first.
  struct Case {
    const char* link;
    const char* linkText;
    const char* target;
  } cases[] = {
      {"img.hex", "sub/real.hex", "sub/real.hex"},
      {"sub/link.hex", "../real.hex", "real.hex"},
      {"chain.hex", "img.hex", "sub/real.hex"},  // a link to the first link
  };
  fs::create_directory(dir.path / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // The link's name is part of the content, so what an earlier case wrote to the same target
    // cannot pass for this one's result.
    dir.Write("a", std::string("new for ") + c.link);
    dir.Write(c.target, "old");
    if (!fs::is_symlink(dir.path / c.link)) fs::create_symlink(c.linkText, dir.path / c.link);
    files.RunCommand(std::string("copy a ") + c.link + ">NUL");
    EXPECT_TRUE(fs::is_symlink(dir.path / c.link));
    // The link must keep its text as well as its type; a link rewritten to the resolved path would
    // fail here.
    EXPECT_EQ(fs::read_symlink(dir.path / c.link).string(), c.linkText);
    EXPECT_EQ(dir.Read(c.target), std::string("new for ") + c.link);
  }
  EXPECT_EQ(EntryNames(dir.path), (Lines{"a", "chain.hex", "img.hex", "real.hex", "sub"}));
  // The second folder is listed too, because a temporary file could be left beside the link's
  // target and not beside the link.
  EXPECT_EQ(EntryNames(dir.path / "sub"), (Lines{"link.hex", "real.hex"}));
}

TEST_F(RunCommandTest, FailedCopyLeavesTheTargetAsItWas) {
  const std::string old = ":old\r\n" + Xs(100);
  dir.Write("QUEN-DAL.HEX", old);
  fs::create_directory(dir.path / "folder");
  // The two links point at each other, so following them never reaches a file and has to end in an
  // error.
  fs::create_symlink("loop2", dir.path / "loop1");
  fs::create_symlink("loop1", dir.path / "loop2");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0666), 0);
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"copy missing.hex QUEN-DAL.HEX>NUL", "File not found"},
      {"copy folder QUEN-DAL.HEX>NUL", "Path/File access error"},
      {"copy QUEN-DAL.HEX folder>NUL", "Path/File access error"},
      {"copy QUEN-DAL.HEX nodir/x.hex>NUL", "File not found"},
      {"copy QUEN-DAL.HEX loop1>NUL", "Path/File access error"},
      {"copy QUEN-DAL.HEX pipe>NUL", "Path/File access error"},  // not a plain file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The cases share one directory, which works only because a failed copy changes nothing; the
    // checks below confirm that after each one.
    EXPECT_EQ(FatalMessage([&] { files.RunCommand(c.command); }), c.message);
    EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), old);
    EXPECT_EQ(EntryNames(dir.path), (Lines{"QUEN-DAL.HEX", "folder", "loop1", "loop2", "pipe"}));
    // A folder as the target is an error, not a place to copy into under the source's name.
    EXPECT_TRUE(EntryNames(dir.path / "folder").empty());
  }
}

TEST_F(RunCommandTest, CopyOntoAFullDiskLeavesTheTargetAsItWas) {
  const std::string content = Xs(3 * B);
  dir.Write("actual.hex", content);
  dir.Write("QUEN-DAL.HEX", "old");
  // The limit is a little more than one buffer and the content is three, so some bytes can be
  // written before the copy fails. The target must not show them.
  const std::string message = FatalMessageUnderFileLimit(B + 5, [&] {
    FileChannels channels(dir.fd);
    channels.RunCommand("copy actual.hex QUEN-DAL.HEX>NUL");
  });
  EXPECT_EQ(message, "Disk full");
  EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), "old");
  EXPECT_TRUE(dir.Read("actual.hex") == content);
  EXPECT_EQ(EntryNames(dir.path), (Lines{"QUEN-DAL.HEX", "actual.hex"}));
}

TEST_F(RunCommandTest, CopyIntoAReadOnlyDirectoryIsPermissionDenied) {
  fs::create_directory(dir.path / "ro");
  dir.Write("a", "new");
  dir.Write("ro/b", "old");
  // Readable and searchable by all, writable by none but its owner.
  fs::permissions(dir.path / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  // Replacing ro/b means making a new file beside it, which needs write permission on the folder
  // and not just on the file.
  EXPECT_EQ(
      InChildProcess(AsOrdinaryUser(dir.path),
                     [&] { return FatalMessage([&] { files.RunCommand("copy a ro/b>NUL"); }); }),
      "Permission denied");
  EXPECT_EQ(dir.Read("ro/b"), "old");
  EXPECT_EQ(EntryNames(dir.path / "ro"), Lines{"b"});
}

TEST_F(RunCommandTest, DelRemovesTheFile) {
  dir.Write("actual.hex", "x");
  fs::create_directory(dir.path / "folder");
  files.RunCommand("del actual.hex>NUL");
  EXPECT_EQ(EntryNames(dir.path), Lines{"folder"});
  EXPECT_EQ(FatalMessage([&] { files.RunCommand("del actual.hex>NUL"); }), "File not found");
  // An empty folder is refused as well: del removes files only.
  EXPECT_EQ(FatalMessage([&] { files.RunCommand("del folder>NUL"); }), "Path/File access error");
  EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
}

TEST_F(RunCommandTest, OtherTextsAreIllegal) {
  dir.Write("a", "new");
  dir.Write("b", "old");
  const std::string longName(117, 'n');  // "del " + name + ">NUL" is 125 characters
  dir.Write(longName, "x");
  // The form is exact: a lower-case verb, single blanks, no further words, and one upper-case
  // ">NUL" at the end. The text with a NUL gets its length, 11, or it would end after "del a".
  const std::string texts[] = {
      "",
      "copy a b",
      "copy a>NUL",
      "copy  a b>NUL",
      "copy a  b>NUL",
      "copy a b >NUL",
      "copy a b c>NUL",
      "copy a b>NUL>NUL",
      "copy a b>nul",
      "COPY a b>NUL",
      " copy a b>NUL",
      "xcopy a b>NUL",
      "del a b>NUL",
      "del >NUL",
      "del b",
      "del a|b>NUL",
      std::string("del a\0b>NUL", 11),
      "erase b>NUL",
      "del " + longName + ">NUL",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FatalMessage([&] { files.RunCommand(text); }), "Illegal function call");
  }
  EXPECT_EQ(dir.Read("b"), "old");
  // All three files must still be there. Several of the texts name one of them, so a command
  // accepted by mistake would show as a missing entry.
  EXPECT_EQ(EntryNames(dir.path), (Lines{"a", "b", longName}));

  // 124 characters is still a command line.
  const std::string name(116, 'm');
  // "del " and ">NUL" take 8 characters, so a name of 116 gives the longest command line accepted.
  dir.Write(name, "x");
  files.RunCommand("del " + name + ">NUL");
  EXPECT_FALSE(dir.Exists(name));
}

// The permission check made before any value is typed: the working folder, the image and
// the folder the image's name leads to must all be writable by this user.
TEST_F(FileTest, CheckReplaceableFindsWhatPermissionsForbid) {
  // Each row that is refused closes one thing and leaves the other two open, so the message can
  // have no other cause.
  struct Case {
    const char* name;
    const char* image;       // the name checked, inside the folder "work"
    fs::perms workFolder;    // of "work", where the working file goes
    fs::perms imageFile;     // of work/QUEN-DAL.HEX
    fs::perms targetFolder;  // of "other", where work/link.hex points
    const char* expected;
  };
  // The bits are set for the owner and for others, because the child's user need not be the owner
  // of these files.
  const fs::perms all = fs::perms::all, rx = fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::others_read | fs::perms::others_exec;
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                       fs::perms::others_write;
  const fs::perms r = fs::perms::owner_read | fs::perms::others_read;
  // clang-format off
  const Case cases[] = {
      {"all writable",            "QUEN-DAL.HEX", all, rw, all, "(no fatal error)"},
      {"no image yet",            "missing.hex",  all, rw, all, "(no fatal error)"},
      {"read-only folder",        "QUEN-DAL.HEX", rx,  rw, all, "Permission denied"},
      {"read-only image",         "QUEN-DAL.HEX", all, r,  all, "Permission denied"},
      {"link to read-only folder", "link.hex",    all, rw, rx,  "Permission denied"},
      {"link to writable folder", "link.hex",     all, rw, all, "(no fatal error)"},
  };
  // clang-format on
  fs::create_directory(dir.path / "work");
  fs::create_directory(dir.path / "other");
  dir.Write("work/QUEN-DAL.HEX", "x");
  dir.Write("other/QUEN-DAL.HEX", "x");
  // The file behind the link stays writable throughout, so the link rows depend on its folder
  // alone.
  fs::permissions(dir.path / "other/QUEN-DAL.HEX", rw);
  fs::create_symlink("../other/QUEN-DAL.HEX", dir.path / "work/link.hex");
  // Opened once, before the loop takes permissions away. The child inherits the descriptor, and
  // the check has to go by the permissions at the time of the call, not by the fact that the
  // folder is open.
  const int work = ::open((dir.path / "work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(work, 0);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    fs::permissions(dir.path / "work/QUEN-DAL.HEX", t.imageFile);
    fs::permissions(dir.path / "work", t.workFolder);
    fs::permissions(dir.path / "other", t.targetFolder);
    EXPECT_EQ(
        InChildProcess(AsOrdinaryUser(dir.path),
                       [&] { return FatalMessage([&] { CheckReplaceable(work, t.image); }); }),
        t.expected);
  }
  ::close(work);
  // Without write permission on the folders, an ordinary user could not remove the files in them
  // when the scratch directory is cleaned up.
  fs::permissions(dir.path / "work", all);
  fs::permissions(dir.path / "other", all);
}

TEST_F(FileTest, ReplaceFileWritesWhatTheWriterGivesOrLeavesTheTargetAlone) {
  dir.Write("QUEN-DAL.HEX", ":old\r\n");
  ReplaceFile(dir.fd, "QUEN-DAL.HEX", [](int fd) { WriteToDescriptor(fd, ":new\r\n"); });
  EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), ":new\r\n");
  // The writer fails after it has already written something. Its error must come through
  // unchanged, the target must keep the content of the first replace, and the half-written file
  // must be gone.
  EXPECT_EQ(FatalMessage([&] {
              ReplaceFile(dir.fd, "QUEN-DAL.HEX", [](int fd) {
                WriteToDescriptor(fd, ":partial");
                throw FatalError("Disk full");
              });
            }),
            "Disk full");
  EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), ":new\r\n");
  EXPECT_EQ(EntryNames(dir.path), (Lines{"QUEN-DAL.HEX"}));
}

// The replace of a loaded file looks again just before its rename: a file that another
// program rewrote while the new content was being written keeps that program's content.
TEST_F(FileTest, AReplaceRefusesAFileChangedWhileItWasWritten) {
  dir.Write("QUEN-DAL.HEX", ":old\r\n");
  // Taken after the old content is written, so it stands for the file as loaded. The name is known
  // to exist here, which is why the result is dereferenced without a test.
  const FileIdentity loaded = *IdentityOfName(dir.fd, "QUEN-DAL.HEX");
  EXPECT_EQ(FatalMessage([&] {
              // The writer plays the other program: it runs after the replace has begun and before
              // the rename, so a check made only at the start would miss the change.
              ReplaceFile(dir.fd, "QUEN-DAL.HEX", loaded, [&](int fd) {
                WriteToDescriptor(fd, ":new\r\n");
                dir.Write("QUEN-DAL.HEX", ":another program's\r\n");
              });
            }),
            "QUEN-DAL.HEX changed since it was loaded");
  EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), ":another program's\r\n");
  EXPECT_EQ(EntryNames(dir.path), (Lines{"QUEN-DAL.HEX"}));
}

// A user who may not give the file away but is in its group keeps the group.
TEST_F(FileTest, AReplaceByAMemberOfTheGroupKeepsTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the file and the user";
  constexpr gid_t Group = 4242;
  constexpr uid_t Nobody = 65534;
  dir.Write("QUEN-DAL.HEX", ":old\r\n");
  ASSERT_EQ(::chown((dir.path / "QUEN-DAL.HEX").c_str(), 0, Group), 0);
  ASSERT_EQ(::chmod((dir.path / "QUEN-DAL.HEX").c_str(), 0664), 0);
  // The user has to make a new file in this directory and rename it over the old one, which takes
  // write permission for others.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const std::string result = InChildProcess(
      [] {
        const gid_t groups[] = {Group};
        // The order matters: once setuid has given up root, setgroups and setgid would no longer
        // be allowed. The main group becomes 65534, so a new file does not get group 4242 unless
        // the replace sets it.
        return ::setgroups(1, groups) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
      },
      [&] {
        return FatalMessage([&] {
          ReplaceFile(dir.fd, "QUEN-DAL.HEX", [](int fd) { WriteToDescriptor(fd, ":new\r\n"); });
        });
      });
  EXPECT_EQ(result, "(no fatal error)");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "QUEN-DAL.HEX").c_str(), &st), 0);
  EXPECT_EQ(dir.Read("QUEN-DAL.HEX"), ":new\r\n");
  // The owner does change, because the file is a new one made by this user and only root may give
  // a file away.
  EXPECT_EQ(st.st_uid, Nobody);
  EXPECT_EQ(st.st_gid, Group);
  // The mask drops the file type and keeps the permission bits, including set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// The scratch file lives in TMPDIR without a name there: what it holds reads back, nothing
// is left to see, and a TMPDIR that is not there is the system's error, not another folder.
TEST_F(FileTest, ScratchFilesAreInTmpdirAndNamedNowhere) {
  const char* before = std::getenv("TMPDIR");
  // Copied at once, because setenv may invalidate the pointer that getenv returned. Afterwards the
  // pointer only tells whether the variable was set.
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", dir.path.c_str(), 1);
  {
    const FileDescriptor scratch = NewScratchFile();
    // The ten digits start at offset 4, so offset 8 holds "4" and five bytes from there are
    // "45678". The sixth byte of back stays zero and ends the text.
    ASSERT_EQ(WriteFullyAt(scratch.Get(), "0123456789", 10, 4), 0);
    char back[6] = {};
    EXPECT_EQ(ReadAt(scratch.Get(), back, 5, 8), 5);
    EXPECT_EQ(std::string(back), "45678");
    // Looked at while the descriptor is still open, so the file is in use and yet has no name.
    EXPECT_EQ(EntryNames(dir.path), Lines{});
  }
  ::setenv("TMPDIR", (dir.path / "missing").c_str(), 1);
  EXPECT_EQ(FatalMessage([] { NewScratchFile(); }), "File not found");
  // A variable that was not set is removed again, not left behind empty, so later tests find the
  // environment as it was.
  if (before)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace quendal::testing
