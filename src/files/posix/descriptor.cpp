#include "files/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quendal {

void FileDescriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Writes all of data by calls of writeSome(data, size, done), which write part of it after
// the first done bytes; 0 or the error number.
template <typename WriteSome>
int WriteAll(const char* data, std::size_t size, WriteSome writeSome) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = writeSome(data + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int WriteFullyAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  return WriteAll(data, size, [&](const char* part, std::size_t length, std::size_t done) {
    return ::pwrite(fd, part, length, static_cast<off_t>(offset + done));
  });
}

int WriteFully(int fd, const char* data, std::size_t size) {
  return WriteAll(data, size, [&](const char* part, std::size_t length, std::size_t) {
    return ::write(fd, part, length);
  });
}

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int CloseChecked(int fd) {
  // Linux closes the descriptor even when close is interrupted.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

ssize_t ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

std::int64_t CurrentOffset(int fd) {
  return ::lseek(fd, 0, SEEK_CUR);
}

void StartWriteback(int fd, std::uint64_t from, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

int FlushToDisk(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace quendal
