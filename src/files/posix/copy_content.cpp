#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/commands.h"
#include "files/descriptor.h"

namespace quendal {

int CopyContentFrom(int in, std::uint64_t offset, int out, bool startWriteback) {
  auto from = static_cast<off_t>(offset);
  constexpr std::size_t KernelChunk = std::size_t{8} << 20;
  constexpr std::size_t BufferBytes = 64 * 1024;
  off_t written = ::lseek(out, 0, SEEK_CUR);
  if (written < 0) written = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, KernelChunk, 0);
    if (n > 0) {
      // A hint only: the flush that follows reports every error.
      if (startWriteback) ::sync_file_range(out, written, n, SYNC_FILE_RANGE_WRITE);
      written += n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Descriptors the kernel copy does not take (a pipe, a terminal, a file opened for
    // appending: EBADF) get the bytes through the buffer below.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF)
      break;
    return errno;
  }
  auto buffer = std::make_unique<char[]>(BufferBytes);
  for (;;) {
    ssize_t n;
    do {
      n = ::pread(in, buffer.get(), BufferBytes, from);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (n == 0) return 0;
    from += n;
    if (int error = WriteFully(out, buffer.get(), static_cast<std::size_t>(n))) return error;
  }
}

}  // namespace quendal
