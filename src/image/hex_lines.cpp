/*
 * Splits an input into lines, hands each to a HexLineVisitor, and can write a copy with CR LF line
 * ends, NULs dropped and the visitor's replacements put in. Buffer drives the scan: a line lying
 * whole in the buffer goes through Whole, any other is gathered by Piece and closed by EndLine.
 * inLine_, afterCr_ and nulsPending_ carry an unfinished state into the next buffer. Output passes
 * through Emit in input order, and counts gather in result_. Run reads everything in one call,
 * while Step takes one buffer at a time.
 */
#include "image/hex_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "files/channels.h"
#include "files/commands.h"
#include "files/descriptor.h"
#include "files/line_bytes.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

// Maps a character of the text back to its input offset by adding the NULs dropped before it. With
// rawStart 100 and a run of 2 NULs at index 3, index 2 gives 102 and index 3 gives 105. Piece adds
// runs in rising order of index, so the loop may stop at the first one beyond.
std::uint64_t HexLine::RawOffset(std::size_t index) const {
  std::uint64_t offset = rawStart + index;
  if (nuls)
    for (const NulRun& run : *nuls) {
      if (run.index > index) break;
      offset += run.count;
    }
  return offset;
}

namespace {

constexpr std::uint64_t PageBytes = 4096;
// One character over the limit is kept, so that a text too long for a record still shows as such
// without being held whole.
constexpr std::size_t HeldChars = MaxRecordChars + 1;

}  // namespace

class LineReader {
 public:
  LineReader(int in, HexLineVisitor& visitor, const HexCopyOptions& options)
      : in_(in),
        out_(options.out),
        rawOut_(options.rawOut),
        visitor_(visitor),
        verbatimFrom_(options.verbatimFrom),
        writeback_(options.startWriteback && options.out >= 0) {
    held_.reserve(HeldChars);
  }

  // One buffer read and its lines handed over; false once the file has ended.
  bool Step() {
    if (ended_) return false;
    const ssize_t n = ReadSome(in_, in_buffer_.get(), FileBufferBytes);
    if (n < 0) ThrowSystemError(errno);
    if (n > 0) {
      any_ = true;
      // OffsetOf counts from bufferAt_, so it has to be set before Buffer runs.
      bufferAt_ = readTo_;
      readTo_ += static_cast<std::uint64_t>(n);
      if (!Buffer(in_buffer_.get(), in_buffer_.get() + n)) return true;
      ScanAfterCtrlZ();
    } else {
      Finish();
    }
    ended_ = true;
    return false;
  }

  HexLinesResult Run() {
    bool& any = any_;
    for (;;) {
      std::size_t want = FileBufferBytes;
      if (verbatimFrom_ != NoInputOffset && verbatimFrom_ > 0 && verbatimFrom_ >= readTo_) {
        // Reads end at the verbatim offset, so that a line can begin there.
        const std::uint64_t left = verbatimFrom_ - readTo_;
        if (left == 0) {
          // Copying may start only between lines. After a CR at the end of a buffer, the next byte
          // may still be the LF that belongs to it.
          if (any && !inLine_ && !afterCr_) return CopyVerbatim();
          verbatimFrom_ = NoInputOffset;  // not where a line begins: read line by line
        } else {
          // With verbatimFrom_ at 10000 and 9000 bytes read, at most 1000 more are asked for.
          want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
        }
      }
      const ssize_t n = ReadSome(in_, in_buffer_.get(), want);
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) break;
      // The raw copy is written before the bytes are interpreted, so it keeps NULs and line ends
      // as they came.
      Raw(in_buffer_.get(), static_cast<std::size_t>(n));
      any = true;
      bufferAt_ = readTo_;
      readTo_ += static_cast<std::uint64_t>(n);
      if (Buffer(in_buffer_.get(), in_buffer_.get() + n)) {
        ScanAfterCtrlZ();
        Flush();
        result_.size = readTo_;
        return result_;
      }
    }
    Finish();
    Flush();
    result_.size = readTo_;
    return result_;
  }

 private:
  // The end of the file: its last line handed over.
  void Finish() {
    if (!any_) throw FatalError("Input past end of file");
    // The file ended in a CR, whose line EndLine has already handed over; only its kind was still
    // open.
    if (afterCr_) {
      afterCr_ = false;
      ++result_.cr;
      NotPlain();
    }
    // A last line with no line end is not plain: its CR LF is added.
    const bool unended = inLine_;
    if (unended) {
      EndLine(readTo_);
      ++result_.unended;
    }
    LineStartsAt(readTo_);
    // Comes after LineStartsAt, which may just have set plainFrom to the end of the file.
    if (unended) result_.plainFrom = NoInputOffset;
  }

  // Lines from here on are neither counted nor shown to the visitor.
  HexLinesResult CopyVerbatim() {
    LineStartsAt(readTo_);
    // The kernel copies whole pages fastest: the bytes up to the next page boundary go
    // through the buffer.
    for (std::uint64_t upTo = (readTo_ + PageBytes - 1) / PageBytes * PageBytes; readTo_ < upTo;) {
      // From readTo_ 5000 the target is 8192, so 3192 bytes go this way; from a multiple of 4096,
      // none do.
      const ssize_t n = ReadSome(in_, in_buffer_.get(), static_cast<std::size_t>(upTo - readTo_));
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) break;
      readTo_ += static_cast<std::uint64_t>(n);
      Emit(in_buffer_.get(), static_cast<std::size_t>(n));
    }
    // CopyContentFrom is given out_ itself, so whatever is still buffered has to be written first.
    Flush();
    if (out_ >= 0)
      if (int error = CopyContentFrom(in_, static_cast<off_t>(readTo_), out_, writeback_))
        ThrowSystemError(error);
    result_.size = readTo_;
    return result_;
  }

  // Holds only for pointers into in_buffer_.
  std::uint64_t OffsetOf(const char* p) const {
    return bufferAt_ + static_cast<std::uint64_t>(p - in_buffer_.get());
  }

  // Moves plainFrom past a line that was not plain. With lines at 0, 10 and 20, the second ended
  // by a bare LF, plainFrom becomes 20 and stays there while plain lines follow.
  void LineStartsAt(std::uint64_t offset) {
    if (notPlain_) result_.plainFrom = offset;
    notPlain_ = false;
  }
  void NotPlain() { notPlain_ = true; }

  // A line whose characters all lie in one piece of the buffer, ended by CR LF: handed
  // over in place.
  std::optional<std::string_view> Whole(const char* p, const char* q) {
    ++result_.lines;
    line_.number = result_.lines;
    line_.rawStart = OffsetOf(p);
    line_.length = static_cast<std::uint64_t>(q - p);
    // The text points into the input buffer, which the next read overwrites. It is cut to
    // HeldChars, while length keeps the full count.
    line_.text = std::string_view(p, std::min<std::size_t>(q - p, HeldChars));
    line_.nuls = nullptr;
    return visitor_.Line(line_);
  }

  // One buffer of input; true when a Ctrl-Z ended the file in it.
  bool Buffer(const char* p, const char* end) {
    if (afterCr_) {
      afterCr_ = false;
      // There is a byte to look at, since Buffer is called only after a read that returned some.
      if (*p == '\n') {
        ++p;  // the LF of a CR LF whose CR ended the last buffer
        ++result_.crLf;
      } else {
        ++result_.cr;
        NotPlain();
      }
    }
    const char* run = p;  // bytes copied unchanged, not yet emitted
    while (p != end) {
      if (!inLine_) {
        LineStartsAt(OffsetOf(p));
        const char* q = FindLineByte(p, end);
        // The quick way needs both CR and LF in this buffer; anything else is read in pieces
        // below.
        if (q != end && *q == '\r' && q + 1 != end && q[1] == '\n') {
          ++result_.crLf;
          if (auto replacement = Whole(p, q)) {
            // Unchanged lines pile up in run and go out in one block. A replacement first sends
            // what stands before its line, then run restarts behind the old line end.
            Emit(run, p);
            Emit(*replacement);
            Emit("\r\n", 2);
            run = q + 2;
          }
          p = q + 2;
          continue;
        }
        // The pieces are emitted by Piece and EndLine, so the run must be sent first to keep the
        // order.
        Emit(run, p);
        inLine_ = true;
        open_ = false;
        held_.clear();
        nuls_.clear();
        lineLength_ = 0;
        lineStart_ = OffsetOf(p);
        nulsPending_ = 0;
      }
      // The line in pieces, until its end.
      const char* q = FindLineByte(p, end);
      Piece(p, q);
      p = q;
      // The line goes on in the next buffer, with inLine_ still set.
      if (p == end) break;
      const char c = *p++;
      if (c == '\0') {
        open_ = true;
        ++nulsPending_;
        ++result_.nulBytes;
        NotPlain();
        continue;
      }
      if (c == CtrlZ) {
        // At the start of a line Ctrl-Z makes no line of its own; after any byte, even a dropped
        // NUL, it ends the line begun.
        const bool endsALine = open_;
        if (endsALine) {
          EndLine(OffsetOf(p - 1));
          ++result_.unended;
        }
        EndAtCtrlZ(p, end, endsALine);
        return true;
      }
      EndLine(OffsetOf(p - 1));
      if (c == '\n') {
        ++result_.lf;
        NotPlain();
      } else if (p == end) {
        // Whether this is a bare CR or half of a CR LF is settled by the next buffer, or by
        // Finish.
        afterCr_ = true;
      } else if (*p == '\n') {
        ++p;
        ++result_.crLf;
      } else {
        ++result_.cr;
        NotPlain();
      }
      run = p;
    }
    // Inside an unfinished line the bytes are in held_ or already sent, and emitting the run would
    // repeat them.
    if (!inLine_) Emit(run, p);
    return false;
  }

  void Piece(const char* p, const char* q) {
    const auto n = static_cast<std::size_t>(q - p);
    if (n == 0) return;
    open_ = true;
    // NULs are noted only once a character follows them: "AB", two NULs and "C" give one run at
    // index 2 with count 2.
    if (nulsPending_ != 0) {
      if (lineLength_ < HeldChars)
        nuls_.push_back({static_cast<std::uint32_t>(lineLength_), nulsPending_});
      nulsPending_ = 0;
    }
    if (lineLength_ < HeldChars) {
      const std::size_t take = std::min(n, HeldChars - static_cast<std::size_t>(lineLength_));
      held_.append(p, take);
      // Happens once in a line, as lineLength_ then reaches HeldChars and later pieces take the
      // other branch. The held start goes out before the rest.
      if (lineLength_ + n > MaxRecordChars) {
        // Too long for a record: never replaced, so copied as it comes.
        Emit(held_.data(), held_.size());
        Emit(p + take, q);
      }
    } else {
      Emit(p, q);
    }
    lineLength_ += n;
  }

  void EndLine(std::uint64_t) {
    ++result_.lines;
    line_.number = result_.lines;
    line_.rawStart = lineStart_;
    line_.length = lineLength_;
    line_.text = held_;
    line_.nuls = nuls_.empty() ? nullptr : &nuls_;
    const auto replacement = visitor_.Line(line_);
    // A longer line was already sent by Piece, so a replacement for it is ignored and only the
    // line end is added.
    if (lineLength_ <= MaxRecordChars) {
      if (replacement)
        Emit(*replacement);
      else
        Emit(held_.data(), held_.size());
    }
    Emit("\r\n", 2);
    inLine_ = false;
    open_ = false;
  }

  void EndAtCtrlZ(const char* p, const char* end, bool endedALine) {
    if (result_.lines == 0) throw FatalError("Input past end of file");
    // With 5 lines handed over, a Ctrl-Z that ended the fifth gives 5, and one at the start of the
    // next line gives 6.
    result_.ctrlZLine = endedALine ? result_.lines : result_.lines + 1;
    LineStartsAt(OffsetOf(p));
    result_.plainFrom = NoInputOffset;
    NoteAfterCtrlZ(p, end);
  }

  void NoteAfterCtrlZ(const char* p, const char* end) {
    for (; p != end && !result_.bytesAfterCtrlZ; ++p)
      if (*p != '\r' && *p != '\n') result_.bytesAfterCtrlZ = true;
  }

  // Reads on until a byte other than CR or LF turns up, or the file ends. The buffer is
  // overwritten without moving bufferAt_, so OffsetOf no longer applies.
  void ScanAfterCtrlZ() {
    while (!result_.bytesAfterCtrlZ) {
      const ssize_t n = ReadSome(in_, in_buffer_.get(), FileBufferBytes);
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) return;
      readTo_ += static_cast<std::uint64_t>(n);
      Raw(in_buffer_.get(), static_cast<std::size_t>(n));
      NoteAfterCtrlZ(in_buffer_.get(), in_buffer_.get() + n);
    }
  }

  void Raw(const char* p, std::size_t n) {
    if (rawOut_ >= 0)
      if (int error = WriteFully(rawOut_, p, n)) ThrowSystemError(error);
  }

  void Emit(std::string_view text) { Emit(text.data(), text.size()); }
  void Emit(const char* p, const char* q) { Emit(p, static_cast<std::size_t>(q - p)); }
  void Emit(const char* p, std::size_t n) {
    if (out_ < 0 || n == 0) return;
    // Large pieces skip the buffer, but only while it is empty, or they would overtake bytes still
    // waiting in it.
    if (outLength_ == 0 && n >= FileBufferBytes) {
      Write(p, n);
      return;
    }
    while (n > 0) {
      const std::size_t take = std::min(n, FileBufferBytes - outLength_);
      std::memcpy(out_buffer_.get() + outLength_, p, take);
      outLength_ += take;
      p += take;
      n -= take;
      if (outLength_ == FileBufferBytes) Flush();
    }
  }
  void Flush() {
    if (out_ < 0 || outLength_ == 0) return;
    Write(out_buffer_.get(), outLength_);
    outLength_ = 0;
  }
  void Write(const char* p, std::size_t n) {
    if (int error = WriteFully(out_, p, n)) ThrowSystemError(error);
  }

  // Declared ahead of out_buffer_, whose initializer reads out_: members are initialized in the
  // order of declaration.
  int in_, out_, rawOut_;
  bool any_ = false, ended_ = false;
  HexLineVisitor& visitor_;
  std::uint64_t verbatimFrom_;
  bool writeback_;
  std::unique_ptr<char[]> in_buffer_ = std::make_unique<char[]>(FileBufferBytes);
  // Only a copy needs one.
  std::unique_ptr<char[]> out_buffer_ =
      out_ >= 0 ? std::make_unique<char[]>(FileBufferBytes) : nullptr;
  std::size_t outLength_ = 0;
  // The input offset of the buffer's first byte, and the number of bytes read so far.
  std::uint64_t bufferAt_ = 0, readTo_ = 0;

  // The line read in pieces.
  bool inLine_ = false;
  bool open_ = false;  // a byte of it was read (a dropped NUL too)
  std::uint64_t lineLength_ = 0, lineStart_ = 0, nulsPending_ = 0;
  std::string held_;
  std::vector<NulRun> nuls_;
  bool afterCr_ = false;
  bool notPlain_ = false;
  HexLine line_;
  HexLinesResult result_;
};

// The reader keeps a reference to the visitor, which must therefore outlive the stream.
HexLineStream::HexLineStream(int in, HexLineVisitor& visitor)
    : reader_(std::make_unique<LineReader>(in, visitor, HexCopyOptions{})) {}
// Defined where LineReader is complete, as the unique_ptr needs that to delete it.
HexLineStream::~HexLineStream() = default;
bool HexLineStream::Next() {
  return reader_->Step();
}

HexLinesResult ReadHexLines(int in, HexLineVisitor& visitor, const HexCopyOptions& options) {
  return LineReader(in, visitor, options).Run();
}

}  // namespace quendal
