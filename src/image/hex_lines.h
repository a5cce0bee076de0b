// The lines of an image read in one pass through one buffer, each handed over with where
// its characters stand in the file, and optionally copied with CR LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quendal {

// An input offset that stands for none.
inline constexpr std::uint64_t NoInputOffset = std::numeric_limits<std::uint64_t>::max();

// The longest record: ":", 5 bytes of count, offset, type and checksum, 255 data bytes.
inline constexpr std::size_t MaxRecordChars = 11 + 2 * 255;

// A run of NUL bytes dropped before character `index` of a line.
struct NulRun {
  std::uint32_t index;
  std::uint64_t count;
};

// One line as read: CR, LF and CR LF end it, NUL bytes are dropped, a Ctrl-Z ends the file.
struct HexLine {
  std::uint64_t number = 0;    // from 1
  std::uint64_t rawStart = 0;  // input offset of its first byte
  std::uint64_t length = 0;    // its characters, NUL bytes not counted
  // The whole line when it has at most MaxRecordChars characters, else its first
  // MaxRecordChars + 1.
  std::string_view text;
  const std::vector<NulRun>* nuls = nullptr;  // in order; null when the line has none

  // Input offset of character `index` of text.
  std::uint64_t RawOffset(std::size_t index) const;
};

class HexLineVisitor {
 public:
  virtual ~HexLineVisitor() = default;
  // Each line once it has ended: for a copy, the text to write in its place (only lines of
  // at most MaxRecordChars characters are replaced), or nothing to copy it.
  virtual std::optional<std::string_view> Line(const HexLine& line) = 0;
};

struct HexLinesResult {
  std::uint64_t lines = 0;       // lines read (up to verbatimFrom)
  std::uint64_t ctrlZLine = 0;   // the line a Ctrl-Z ended or began, 0 when none
  bool bytesAfterCtrlZ = false;  // anything but line ends followed that Ctrl-Z
  // The input offset from which every line to the end is plain (its text, then CR LF, no
  // NUL, CR, LF or Ctrl-Z in it); NoInputOffset when the last line is not plain or a
  // Ctrl-Z ends the file.
  std::uint64_t plainFrom = 0;
  std::uint64_t size = 0;  // input bytes read
  // Line ends found (a Ctrl-Z that ends a line counts as none), and NUL bytes dropped.
  std::uint64_t crLf = 0, cr = 0, lf = 0, unended = 0, nulBytes = 0;
};

struct HexCopyOptions {
  int out = -1;  // where the copy goes; none when negative
  // A positive input offset where a line begins from which the input is copied as it
  // stands to its end, in the kernel where the file systems allow; no line from there on
  // is handed over.
  std::uint64_t verbatimFrom = NoInputOffset;
  bool startWriteback = false;  // ask the system to write the copy out every few MiB
  // Where every byte read goes as it was read (not with `out`); none when negative.
  int rawOut = -1;
};

class LineReader;

// The lines of a file handed over one buffer at a time, so that two files can be read side
// by side.
class HexLineStream {
 public:
  HexLineStream(int in, HexLineVisitor& visitor);
  ~HexLineStream();
  HexLineStream(const HexLineStream&) = delete;
  HexLineStream& operator=(const HexLineStream&) = delete;
  // Reads the next buffer and hands over the lines that end in it; false once the file has
  // ended (its last line handed over). Errors as ReadHexLines.
  bool Next();

 private:
  std::unique_ptr<LineReader> reader_;
};

// Reads the file open on `in` from its start and hands every line to the visitor; with
// an output, writes each line (or its replacement) followed by CR LF, and nothing from a
// Ctrl-Z on. An empty file, or one that begins with Ctrl-Z, is FatalError "Input past end
// of file"; system errors are FatalError with their message.
HexLinesResult ReadHexLines(int in, HexLineVisitor& visitor, const HexCopyOptions& options = {});

}  // namespace quendal
