// The one owner of a file descriptor, and the one loop that writes every byte.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>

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

}  // namespace quendal
