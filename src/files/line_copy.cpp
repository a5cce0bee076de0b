#include "files/line_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "files/channels.h"
#include "files/descriptor.h"
#include "files/line_bytes.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

// Writeback of the output is started each time this much more has been written.
constexpr std::uint64_t WritebackStep = std::uint64_t{8} << 20;

class LineCopier {
 public:
  LineCopier(int in, int out, const WatchedLines& watched, const LineReplacer& replace,
             bool startWriteback)
      : in_(in), out_(out), watched_(watched.length), prefix_(watched.prefix), replace_(replace) {
    if (startWriteback && out >= 0) {
      const off_t at = ::lseek(out, 0, SEEK_CUR);
      if (at >= 0) writebackFrom_ = writebackTo_ = static_cast<std::uint64_t>(at);
      writeback_ = at >= 0;
    }
  }

  LineCopyResult Run() {
    bool any = false;
    for (;;) {
      const ssize_t n = ReadSome(in_, inBuffer_.get(), FileBufferBytes);
      if (n < 0) ThrowSystemError(errno);
      if (n == 0) break;
      any = true;
      if (Buffer(inBuffer_.get(), inBuffer_.get() + n)) {
        ScanAfterCtrlZ();
        break;
      }
    }
    if (!ended_) {
      if (!any) throw FatalError("Input past end of file");
      if (inLine_) EndLine();
    }
    Flush();
    return result_;
  }

 private:
  // One buffer of input; true when a Ctrl-Z ended the file in it (rest_ marks what follows).
  bool Buffer(const char* p, const char* end) {
    if (afterCr_) {
      afterCr_ = false;
      if (*p == '\n') ++p;  // the LF of a CR LF whose CR ended the last buffer
    }
    const char* run = p;  // bytes passed on unchanged, not yet emitted
    while (p != end) {
      if (!inLine_) {
        // A whole line in this buffer ended by CR LF is the common case: it stays in the
        // run unless it is a watched line that gets replaced.
        const char* q = FindLineByte(p, end);
        if (q != end && *q == '\r' && q + 1 != end && q[1] == '\n') {
          ++result_.lines;
          const auto length = static_cast<std::size_t>(q - p);
          if (length == watched_ && std::string_view(p, length).starts_with(prefix_)) {
            if (auto replacement = replace_(result_.lines, std::string_view(p, length))) {
              Emit(run, p);
              Emit(*replacement);
              Emit("\r\n", 2);
              run = q + 2;
            }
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
        continue;
      }
      if (c == CtrlZ) {
        const bool endsALine = open_;
        if (endsALine) EndLine();
        EndAtCtrlZ(p, end, endsALine);
        return true;
      }
      EndLine();
      if (c == '\r') {
        if (p == end)
          afterCr_ = true;
        else if (*p == '\n')
          ++p;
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
      std::optional<std::string_view> replacement;
      if (held_.size() == watched_ && std::string_view(held_).starts_with(prefix_))
        replacement = replace_(result_.lines, held_);
      if (replacement)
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
    ended_ = true;
    if (result_.lines == 0) throw FatalError("Input past end of file");
    result_.ctrlZLine = endedALine ? result_.lines : result_.lines + 1;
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
    if (int error = WriteAll(out_, p, n)) ThrowSystemError(error);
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
  const LineReplacer& replace_;
  std::unique_ptr<char[]> inBuffer_ = std::make_unique<char[]>(FileBufferBytes);
  std::unique_ptr<char[]> outBuffer_ = std::make_unique<char[]>(FileBufferBytes);
  std::size_t outLength_ = 0;
  bool writeback_ = false;
  std::uint64_t writebackFrom_ = 0, writebackTo_ = 0;

  // The line in the slow path.
  bool inLine_ = false;  // a line is being read in pieces
  bool holding_ = true;  // its bytes so far are in held_, not yet emitted
  bool open_ = false;    // a byte of it was read (a dropped NUL too)
  std::uint64_t lineBytes_ = 0;
  std::string held_;
  bool afterCr_ = false;
  bool ended_ = false;
  LineCopyResult result_;
};

}  // namespace

LineCopyResult CopyLines(int in, int out, const WatchedLines& watched, const LineReplacer& replace,
                         bool startWriteback) {
  return LineCopier(in, out, watched, replace, startWriteback).Run();
}

}  // namespace quendal
