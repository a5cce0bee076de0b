// The one owner of a file descriptor, and the one loop that writes every byte.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "files/platform.h"

namespace quendal {

// Owns a descriptor and closes it (errors ignored) unless released first.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset();

 private:
  int fd_ = -1;
};

// Writes all bytes, retrying after signals; 0 on success, else the error number (ENOSPC
// for a write that makes no progress).
int WriteFully(int fd, const char* data, std::size_t size);
// The same at an offset of fd, its position left as it was.
int WriteFullyAt(int fd, const char* data, std::size_t size, std::uint64_t offset);
// One read, retried after signals; the byte count or -1 with errno set.
ssize_t ReadSome(int fd, char* data, std::size_t size);
// Closes a descriptor whose writes must be known to have landed; 0 or the error number.
int CloseChecked(int fd);
// Reads at the offset given without moving the descriptor's position, retried after
// signals; the byte count or -1 with errno set.
ssize_t ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset);
// Reads `size` bytes at the offset, fewer only where the file ends first; the byte count,
// or -1 with errno set.
inline ssize_t ReadFullyAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ReadAt(fd, data + got, size - got, offset + got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
// The descriptor's position, or -1 where it has none (a pipe).
std::int64_t CurrentOffset(int fd);
// A hint that the system may start writing the given bytes of the file to its disk now;
// the flush that completes the file reports every error.
void StartWriteback(int fd, std::uint64_t from, std::uint64_t length);
// Flushes the file's data to its disk; 0 or the error number.
int FlushToDisk(int fd);

}  // namespace quendal
