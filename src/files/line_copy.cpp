#include "files/line_copy.h"

#include <fcntl.h>
#include <unistd.h>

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

namespace {

// Writeback of the output is started each time this much more has been written.
constexpr std::uint64_t WritebackStep = std::uint64_t{8} << 20;
constexpr std::uint64_t PageBytes = 4096;

class LineCopier {
 public:
  LineCopier(int in, int out, const WatchedLines& watched, const LineReplacer& replace,
             const LineCopyOptions& options)
      : in_(in),
        out_(out),
        watched_(watched.length),
        prefix_(watched.prefix),
        watchedLeft_(watched.count),
        replace_(replace),
        verbatimFrom_(options.verbatimFrom) {
    if (options.startWriteback && out >= 0) {
      const off_t at = ::lseek(out, 0, SEEK_CUR);
      if (at >= 0) writebackFrom_ = writebackTo_ = static_cast<std::uint64_t>(at);
      writeback_ = at >= 0;
    }
    const off_t at = ::lseek(in, 0, SEEK_CUR);
    readTo_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  }

  LineCopyResult Run() {
    bool any = false;
    for (;;) {
      std::size_t want = FileBufferBytes;
      if (verbatimFrom_ != NoOffset && verbatimFrom_ > 0 && verbatimFrom_ >= readTo_) {
        // Reads end at the verbatim offset, so that a line can begin there.
        const std::uint64_t left = verbatimFrom_ - readTo_;
        if (left == 0) {
          if (any && !inLine_ && !afterCr_) return CopyVerbatim();
          verbatimFrom_ = NoOffset;  // not where a line begins: copied line by line
        } else {
          want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
        }
      }
      const ssize_t n = ReadSome(in_, inBuffer_.get(), want);
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) break;
      any = true;
      bufferAt_ = readTo_;
      readTo_ += static_cast<std::uint64_t>(n);
      if (Buffer(inBuffer_.get(), inBuffer_.get() + n)) {
        ScanAfterCtrlZ();
        Flush();
        return result_;
      }
    }
    if (!any) throw FatalError("Input past end of file");
    if (afterCr_) {
      afterCr_ = false;
      NotPlain();
    }
    // A last line with no line end is not plain: its CR LF is added.
    const bool unended = inLine_;
    if (unended) EndLine();
    LineStartsAt(readTo_);
    if (unended) result_.plainFrom = NoOffset;
    Flush();
    return result_;
  }

 private:
  // The rest of the input as it stands, after the lines before it.
  LineCopyResult CopyVerbatim() {
    LineStartsAt(readTo_);
    // The kernel copies whole pages fastest: the bytes up to the next page boundary go
    // through the buffer.
    for (std::uint64_t upTo = (readTo_ + PageBytes - 1) / PageBytes * PageBytes; readTo_ < upTo;) {
      const ssize_t n = ReadSome(in_, inBuffer_.get(), static_cast<std::size_t>(upTo - readTo_));
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) break;
      readTo_ += static_cast<std::uint64_t>(n);
      Emit(inBuffer_.get(), static_cast<std::size_t>(n));
    }
    Flush();
    if (out_ >= 0)
      if (int error = CopyContentFrom(in_, static_cast<off_t>(readTo_), out_, writeback_))
        ThrowSystemError(error);
    return result_;
  }

  std::uint64_t OffsetOf(const char* p) const {
    return bufferAt_ + static_cast<std::uint64_t>(p - inBuffer_.get());
  }

  // A line begins at this input offset: the offsets noted for the line before are set.
  void LineStartsAt(std::uint64_t offset) {
    if (notPlain_) result_.plainFrom = offset;
    if (watchedJustEnded_) result_.watchedEnd = offset;
    notPlain_ = watchedJustEnded_ = false;
  }
  void NotPlain() { notPlain_ = true; }

  // Whether a complete line is handed over, and what to write for it.
  std::optional<std::string_view> Watch(std::string_view line) {
    if (watchedLeft_ == 0 || line.size() != watched_ || !line.starts_with(prefix_))
      return std::nullopt;
    --watchedLeft_;
    watchedJustEnded_ = true;
    return replace_ ? replace_(result_.lines, line) : std::nullopt;
  }

  // One buffer of input; true when a Ctrl-Z ended the file in it.
  bool Buffer(const char* p, const char* end) {
    if (afterCr_) {
      afterCr_ = false;
      if (*p == '\n')
        ++p;  // the LF of a CR LF whose CR ended the last buffer
      else
        NotPlain();
    }
    const char* run = p;  // bytes passed on unchanged, not yet emitted
    while (p != end) {
      if (!inLine_) {
        LineStartsAt(OffsetOf(p));
        // A whole line in this buffer ended by CR LF is the common case: it stays in the
        // run unless it is a watched line that gets replaced.
        const char* q = FindLineByte(p, end);
        if (q != end && *q == '\r' && q + 1 != end && q[1] == '\n') {
          ++result_.lines;
          if (auto replacement = Watch(std::string_view(p, static_cast<std::size_t>(q - p)))) {
            Emit(run, p);
            Emit(*replacement);
            Emit("\r\n", 2);
            run = q + 2;
          }
          p = q + 2;
          continue;
        }
        Emit(run, p);
        inLine_ = true;
        lineBytes_ = 0;
        held_.clear();
      }
      // Slow path: the line in pieces, until its end.
      const char* q = FindLineByte(p, end);
      Piece(p, q);
      p = q;
      if (p == end) break;
      const char c = *p++;
      if (c == '\0') {
        open_ = true;
        NotPlain();
        continue;
      }
      if (c == CtrlZ) {
        const bool endsALine = open_;
        if (endsALine) EndLine();
        EndAtCtrlZ(p, end, endsALine);
        return true;
      }
      EndLine();
      if (c == '\n') {
        NotPlain();
      } else if (p == end) {
        afterCr_ = true;
      } else if (*p == '\n') {
        ++p;
      } else {
        NotPlain();
      }
      run = p;
    }
    if (!inLine_) Emit(run, p);
    return false;
  }

  // Bytes of the line in the slow path: held while it may still be a watched line.
  void Piece(const char* p, const char* q) {
    const auto n = static_cast<std::size_t>(q - p);
    if (n == 0) return;
    open_ = true;
    if (holding_ && lineBytes_ + n <= watched_) {
      held_.append(p, n);
    } else {
      if (holding_) {
        Emit(held_.data(), held_.data() + held_.size());
        holding_ = false;
      }
      Emit(p, q);
    }
    lineBytes_ += n;
  }

  void EndLine() {
    ++result_.lines;
    if (holding_) {
      if (auto replacement = Watch(held_))
        Emit(*replacement);
      else
        Emit(held_.data(), held_.data() + held_.size());
    }
    Emit("\r\n", 2);
    inLine_ = false;
    open_ = false;
    holding_ = true;
    lineBytes_ = 0;
  }

  // The line the Ctrl-Z stands in is the one it ended, or the next when it began a line.
  void EndAtCtrlZ(const char* p, const char* end, bool endedALine) {
    if (result_.lines == 0) throw FatalError("Input past end of file");
    result_.ctrlZLine = endedALine ? result_.lines : result_.lines + 1;
    LineStartsAt(OffsetOf(p));
    result_.plainFrom = NoOffset;
    NoteAfterCtrlZ(p, end);
  }

  void NoteAfterCtrlZ(const char* p, const char* end) {
    for (; p != end && !result_.bytesAfterCtrlZ; ++p)
      if (*p != '\r' && *p != '\n') result_.bytesAfterCtrlZ = true;
  }

  void ScanAfterCtrlZ() {
    while (!result_.bytesAfterCtrlZ) {
      const ssize_t n = ReadSome(in_, inBuffer_.get(), FileBufferBytes);
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) return;
      NoteAfterCtrlZ(inBuffer_.get(), inBuffer_.get() + n);
    }
  }

  void Emit(std::string_view text) { Emit(text.data(), text.data() + text.size()); }
  void Emit(const char* p, std::size_t n) { Emit(p, p + n); }
  void Emit(const char* p, const char* q) {
    if (out_ < 0 || p == q) return;
    auto n = static_cast<std::size_t>(q - p);
    if (outLength_ == 0 && n >= FileBufferBytes) {
      Write(p, n);
      return;
    }
    while (n > 0) {
      const std::size_t take = std::min(n, FileBufferBytes - outLength_);
      std::memcpy(outBuffer_.get() + outLength_, p, take);
      outLength_ += take;
      p += take;
      n -= take;
      if (outLength_ == FileBufferBytes) Flush();
    }
  }
  void Flush() {
    if (out_ < 0 || outLength_ == 0) return;
    Write(outBuffer_.get(), outLength_);
    outLength_ = 0;
  }
  void Write(const char* p, std::size_t n) {
    if (int error = WriteFully(out_, p, n)) ThrowSystemError(error);
    writebackTo_ += n;
    if (writeback_ && writebackTo_ - writebackFrom_ >= WritebackStep) {
      // A hint only: the flush that ends the file reports every error.
      ::sync_file_range(out_, static_cast<off_t>(writebackFrom_),
                        static_cast<off_t>(writebackTo_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
      writebackFrom_ = writebackTo_;
    }
  }

  int in_, out_;
  std::size_t watched_;
  std::string_view prefix_;
  std::uint64_t watchedLeft_;
  const LineReplacer& replace_;
  std::uint64_t verbatimFrom_;
  std::unique_ptr<char[]> inBuffer_ = std::make_unique_for_overwrite<char[]>(FileBufferBytes);
  std::unique_ptr<char[]> outBuffer_ = std::make_unique_for_overwrite<char[]>(FileBufferBytes);
  std::size_t outLength_ = 0;
  bool writeback_ = false;
  std::uint64_t writebackFrom_ = 0, writebackTo_ = 0;
  std::uint64_t bufferAt_ = 0;  // input offset of the buffer's first byte
  std::uint64_t readTo_ = 0;    // input offset past the last byte read

  // The line in the slow path.
  bool inLine_ = false;  // a line is being read in pieces
  bool holding_ = true;  // its bytes so far are in held_, not yet emitted
  bool open_ = false;    // a byte of it was read (a dropped NUL too)
  std::uint64_t lineBytes_ = 0;
  std::string held_;
  bool afterCr_ = false;
  // Noted for the line that ended, and set once the next begins.
  bool notPlain_ = false;
  bool watchedJustEnded_ = false;
  LineCopyResult result_;
};

}  // namespace

LineCopyResult CopyLines(int in, int out, const WatchedLines& watched, const LineReplacer& replace,
                         const LineCopyOptions& options) {
  return LineCopier(in, out, watched, replace, options).Run();
}

}  // namespace quendal
