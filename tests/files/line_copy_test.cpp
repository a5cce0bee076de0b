// The line copier against the numbered channels it stands in for: the same lines, the
// same watched lines handed over, the same bytes out, wherever the buffer boundaries fall,
// also when the plain rest of the file that a first reading found is copied as it stands.
#include "files/line_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "support/fakes.h"

namespace quendal::testing {
namespace {

// Inputs are sized from this constant so that a chosen byte lands just before or just after a
// buffer boundary, whatever the buffer size is. It must be at least 45, because one case below
// makes a string of B - 45 characters.
constexpr std::size_t B = FileBufferBytes;
// The length counts the line without its line end. The limit of eight is repeated as a literal in
// both helpers below, in the channel loop and in the list of replacements, so a change here must
// be made there too.
const WatchedLines Records{43, ":1042", 8};

// Gives back a marker text when nothing was thrown, so a missing error shows up as a readable
// mismatch. An exception of another type passes through to the test framework.
std::string FileFatalText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "(no fatal error)";
}

// The replacement of the n-th watched line: as long as the line, telling which it was.
std::string Replacement(int n) {
  // For n = 1 this is ":1042R1", 7 characters, filled up with 36 '#' to 43. The replacement keeps
  // the watched length and prefix, and the number makes a swapped or repeated replacement visible
  // in the output.
  std::string text = ":1042R" + std::to_string(n);
  return text + std::string(43 - text.size(), '#');
}

struct Copied {
  std::string out;
  std::uint64_t lines = 0;
  std::vector<std::uint64_t> watchedAt;  // line numbers of the watched lines, in order
};

// What a loop over the channels gives: ReadLine until AtEndOfFile, the first eight watched
// lines replaced, every line ended by CR LF.
Copied ThroughChannels(ScratchDir& dir, const std::string& bytes) {
  dir.Write("in", bytes);
  FileChannels files(dir.fd);
  files.OpenFile("in", 1);
  Copied copied;
  Text line;
  int replaced = 0;
  // The loop reads before it asks for the end, so the input must hold at least one line. Inputs
  // with nothing to read are tested apart, as a fatal error.
  do {
    files.ReadLine(1, line);
    ++copied.lines;
    // The count is checked last and raised only inside, so from the ninth match on the line goes
    // out as read and its number is not noted.
    if (line.size() == Records.length && line.starts_with(Records.prefix) && replaced < 8) {
      copied.watchedAt.push_back(copied.lines);
      line = Replacement(++replaced);
    }
    // The line end is written whatever ended the line in the input, so a last line without an end
    // gains a CR LF here, and the copier must do the same.
    copied.out += line;
    copied.out += "\r\n";
  } while (!files.AtEndOfFile(1));
  files.CloseAllFiles();
  return copied;
}

// The copy, in one pass, or in two as the image is loaded then written: a first reading
// that finds where the plain rest begins, then the copy that takes that rest as it stands.
Copied ThroughCopier(ScratchDir& dir, const std::string& bytes, bool verbatim,
                     LineCopyResult* result = nullptr) {
  dir.Write("in", bytes);
  LineCopyOptions options{.startWriteback = true};
  if (verbatim) {
    const int in = ::openat(dir.fd, "in", O_RDONLY | O_CLOEXEC);
    // With -1 as output and an empty callback this pass only reads. It serves to learn the two
    // offsets used below.
    const LineCopyResult first = CopyLines(in, -1, Records, {});
    ::close(in);
    // The plain rest may still hold watched lines, which have to be replaced, so copying as it
    // stands may start only after the last of them. For "ab", a record and "cd", all ended by CR
    // LF, plainFrom is 0 and watchedEnd is 49, so it starts at 49. With NoOffset the option keeps
    // its default.
    if (first.plainFrom != NoOffset)
      options.verbatimFrom = std::max(first.plainFrom, first.watchedEnd);
  }
  const int in = ::openat(dir.fd, "in", O_RDONLY | O_CLOEXEC);
  const int out = ::openat(dir.fd, "out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Copied copied;
  // The callback hands out views into these strings, so they are all built before the copy starts
  // and stay unchanged until it ends.
  std::vector<std::string> replacements;
  for (int n = 1; n <= 8; ++n) replacements.push_back(Replacement(n));
  const LineCopyResult r = CopyLines(
      in, out, Records,
      [&](std::uint64_t number, std::string_view line) -> std::optional<std::string_view> {
        EXPECT_EQ(line.size(), Records.length);
        EXPECT_TRUE(line.starts_with(Records.prefix));
        // The number is noted first, so the size is the one-based count of calls and size - 1
        // picks the replacement. A ninth call would make at() throw instead of going unnoticed.
        copied.watchedAt.push_back(number);
        return replacements.at(copied.watchedAt.size() - 1);
      },
      options);
  ::close(in);
  ::close(out);
  copied.lines = r.lines;
  copied.out = dir.Read("out");
  if (result) *result = r;
  return copied;
}

void ExpectSameAsChannels(ScratchDir& dir, const std::string& bytes) {
  const Copied expected = ThroughChannels(dir, bytes);
  for (bool verbatim : {false, true}) {
    SCOPED_TRACE(verbatim ? "plain rest as it stands" : "line by line");
    const Copied copied = ThroughCopier(dir, bytes, verbatim);
    // The line count is compared only for the copy made line by line. With the rest taken as it
    // stands, the watched line numbers and the output bytes must still agree.
    if (!verbatim) {
      EXPECT_EQ(copied.lines, expected.lines);
    }
    EXPECT_EQ(copied.watchedAt, expected.watchedAt);
    // Sizes are compared first, and the contents through a plain bool, so a failure does not print
    // texts that can be several buffers long.
    ASSERT_EQ(copied.out.size(), expected.out.size());
    EXPECT_TRUE(copied.out == expected.out);
  }
}

std::string RecordText(char fill) {
  return ":1042" + std::string(38, fill);
}

// Inputs whose line ends, record lines and NULs straddle the buffer boundary.
TEST(CopyLines, MatchesTheChannelsAtBufferBoundaries) {
  const std::string record = RecordText('A');
  // With B - 1 filler bytes the CR is the last byte before the boundary and the LF the first after
  // it. With B - 20, the record starts at B - 18 and is cut after 18 of its 43 characters. With B
  // - 45 it starts at B - 43 and ends exactly at B, leaving its line end to the next buffer. In
  // the NUL case the NUL itself stands at B - 1.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF split by the boundary", std::string(B - 1, 'x') + "\r\n" + record + "\r\n"},
      {"CR alone at the boundary", std::string(B - 1, 'x') + "\r" + record + "\r"},
      {"record split by the boundary", std::string(B - 20, 'x') + "\r\n" + record + "\r\n"},
      {"record ends at the boundary", std::string(B - 45, 'x') + "\r\n" + record + "\r\n" + record},
      {"NUL inside a record, split", std::string(B - 10, 'x') + "\n" + record.substr(0, 8) +
                                         std::string(1, '\0') + record.substr(8) + "\n"},
      {"line three buffers long, then records",
       std::string(3 * B + 7, 'y') + "\r\n" + record + "\r\n" + record + "\n" + record},
      {"record-long line with a record's prefix after a long line",
       std::string(2 * B, ':') + "\n" + RecordText('1')},
      {"ninth and later records copied as read",
       [&] {
         std::string s;
         for (int i = 0; i < 12; ++i) s += RecordText(char('a' + i)) + "\r\n";
         return s;
       }()},
      {"Ctrl-Z after the boundary",
       std::string(B + 5, 'x') + "\r\n" + record + "\x1a" + "ignored\r\n"},
      {"only line ends", "\r\n\n\r\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ExpectSameAsChannels(dir, c.bytes);
  }
}

TEST(CopyLines, MatchesTheChannelsOnRandomImages) {
  // The seed is fixed and the standard defines this generator's sequence, so a failing round comes
  // back on the next run.
  std::mt19937 random(20261225);
  const char* ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  ScratchDir dir;
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const std::size_t size = B + random() % (2 * B);
    while (bytes.size() < size) {
      // Of twenty kinds, three give a record and one a line that can outgrow the buffer. The rest
      // are short fillers, some of which may be 43 long and must not be taken for records, as they
      // lack the prefix.
      const unsigned kind = random() % 20;
      if (kind < 3)
        bytes += RecordText("0123456789ABCDEF"[random() % 16]);
      else if (kind == 3)
        bytes += std::string(random() % (B + 100), 'L');
      else
        bytes += std::string(random() % 60, 'x');
      if (random() % 50 == 0) bytes.insert(bytes.size() - random() % 8, 1, '\0');
      bytes += ends[random() % 5];
    }
    // Half the images end in a long plain run, as real ones do.
    if (round % 2 == 1)
      while (bytes.size() < size + B) bytes += std::string(random() % 60, 'p') + "\r\n";
    // Only even rounds get here, so the Ctrl-Z does not meet the plain run added in odd rounds. It
    // is followed by zero to two line feeds.
    if (round % 4 == 0) bytes.append("\x1a").append(round % 3, '\n');
    SCOPED_TRACE(round);
    ExpectSameAsChannels(dir, bytes);
  }
}

TEST(CopyLines, FindsWhereThePlainRestBegins) {
  const std::string r = RecordText('A') + "\r\n";  // 45 bytes
  const std::string big(2 * B, 'p');
  struct Case {
    const char* name;
    std::string bytes;
    // Both are byte offsets from the start of the file. A lone LF, a lone CR or a NUL moves
    // plainFrom past the line it is in: "ab\n" gives 3. A file whose last line lacks its end has
    // no plain rest, since the copy must add a CR LF there. watchedEnd lies after the line end of
    // the last watched line, and is 0 without one.
    std::uint64_t plainFrom, watchedEnd;
  } cases[] = {
      {"all plain", "ab\r\n" + r + "cd\r\n", 0, 4 + 45},
      {"after a lone LF", "ab\ncd\r\n" + r, 3, 3 + 4 + 45},
      {"after a lone CR", "ab\rcd\r\n", 3, 0},
      {"after a NUL", std::string("a\0b\r\n", 5) + big + "\r\n", 5, 0},
      {"after a CR LF split by the buffer end, plain", std::string(B - 1, 'x') + "\r\nz\r\n", 0, 0},
      {"after a lone CR at the buffer end", std::string(B - 1, 'x') + "\rz\r\n", B, 0},
      {"the last line has no line end", "ab\r\ncd", NoOffset, 0},
      {"the last line is a record with an LF", "ab\r\n" + r.substr(0, 43) + "\n", 4 + 44, 4 + 44},
      {"a Ctrl-Z at the end", "ab\r\n\x1a", NoOffset, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    LineCopyResult result;
    ThroughCopier(dir, c.bytes, false, &result);
    EXPECT_EQ(result.plainFrom, c.plainFrom);
    EXPECT_EQ(result.watchedEnd, c.watchedEnd);
    // The same input then goes through both ways of copying, which shows that the offsets found
    // can really be used.
    ExpectSameAsChannels(dir, c.bytes);
  }
}

TEST(CopyLines, TellsWhereACtrlZStandsAndWhetherAnythingFollows) {
  struct Case {
    const char* name;
    std::string bytes;
    // Line numbers start at 1, so 0 means no Ctrl-Z. One that follows the last line end belongs to
    // the line that would begin there: after two full lines it is 3, though only 2 lines are
    // counted.
    std::uint64_t lines, ctrlZLine;
    // Line ends after the Ctrl-Z do not count as something following, but any other text does. In
    // the last case the 'z' comes after 2 * B line feeds, so the search has to go on beyond the
    // current buffer.
    bool after;
  } cases[] = {
      {"none", "a\r\nb\r\n", 2, 0, false},
      {"ends the last line", "a\r\nb\x1a", 2, 2, false},
      {"after the last line end, line ends after it", "a\r\nb\r\n\x1a\r\n\n", 2, 3, false},
      {"before a line",
       "a\r\n\x1a"
       "b\r\n",
       1, 2, true},
      {"inside a line far past the buffer", std::string(B + 3, 'a') + "\x1a\r\nx", 1, 1, true},
      {"text only in the buffer after", "a\x1a" + std::string(2 * B, '\n') + "z", 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    LineCopyResult r;
    ThroughCopier(dir, c.bytes, false, &r);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.ctrlZLine, c.ctrlZLine);
    EXPECT_EQ(r.bytesAfterCtrlZ, c.after);
  }
}

TEST(CopyLines, NothingToReadAndReadErrorsAreFatal) {
  ScratchDir dir;
  for (const std::string& bytes : {std::string(), std::string("\x1a") + "a\r\n"}) {
    dir.Write("in", bytes);
    const int in = ::openat(dir.fd, "in", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(FileFatalText([&] { CopyLines(in, -1, Records, {}); }), "Input past end of file");
    ::close(in);
  }
  // A directory can be opened for reading, but read() on it fails, which gives a read error
  // without any special device.
  const int directory = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(FileFatalText([&] { CopyLines(directory, -1, Records, {}); }),
            "Path/File access error");
  ::close(directory);
}

}  // namespace
}  // namespace quendal::testing
