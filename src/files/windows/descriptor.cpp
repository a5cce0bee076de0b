#include "files/descriptor.h"

#include <io.h>

#include <algorithm>
#include <cerrno>

#include "win32.h"

namespace quendal {

namespace win32 {
// Called before a descriptor is closed: the image locks kept under a descriptor.
void ForgetLock(int fd);
}  // namespace win32

void FileDescriptor::Reset() {
  if (fd_ >= 0) {
    win32::ForgetLock(fd_);
    win32::ForgetDescriptor(fd_);
    ::_close(fd_);
  }
  fd_ = -1;
}

int WriteFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const int n = ::_write(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The C runtime says ENOSPC, EBADF or EINVAL; the system knows more.
      const DWORD error = ::GetLastError();
      return error != ERROR_SUCCESS && errno != ENOSPC ? win32::ErrorNumber(error) : errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteFullyAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  const HANDLE handle = win32::HandleOf(fd);
  // A write at an offset moves the position of a synchronous handle: it is put back.
  const std::int64_t position = ::_lseeki64(fd, 0, SEEK_CUR);
  int error = 0;
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n,
                     &at)) {
      error = win32::LastError();
      break;
    }
    if (n == 0) {
      error = ENOSPC;
      break;
    }
    data += n;
    size -= n;
    offset += n;
  }
  if (position >= 0) ::_lseeki64(fd, position, SEEK_SET);
  return error;
}

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  int n;
  do {
    n = ::_read(fd, data, chunk);
  } while (n < 0 && errno == EINTR);
  // A pipe whose writer has gone is the end of its input.
  if (n < 0 && ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  // A console has no end of its own: a line that begins with Ctrl+Z ends what is typed, as
  // the system's own commands take it (the console gives a line at a time).
  DWORD mode;
  if (n > 0 && data[0] == '\x1a' && ::GetConsoleMode(win32::HandleOf(fd), &mode)) return 0;
  return n;
}

int CloseChecked(int fd) {
  win32::ForgetLock(fd);
  win32::ForgetDescriptor(fd);
  if (::_close(fd) != 0) return errno;
  return 0;
}

ssize_t ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  const HANDLE handle = win32::HandleOf(fd);
  // A read at an offset moves the position of a synchronous handle: it is put back.
  const std::int64_t position = CurrentOffset(fd);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const BOOL ok =
      ::ReadFile(handle, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, &at);
  const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  if (position >= 0) ::_lseeki64(fd, position, SEEK_SET);
  if (!ok && error != ERROR_HANDLE_EOF) {
    errno = win32::ErrorNumber(error);
    return -1;
  }
  return static_cast<ssize_t>(n);
}

std::int64_t CurrentOffset(int fd) {
  if (::GetFileType(win32::HandleOf(fd)) != FILE_TYPE_DISK) return -1;
  return ::_lseeki64(fd, 0, SEEK_CUR);
}

void StartWriteback(int, std::uint64_t, std::uint64_t) {
  // Windows starts writing back on its own; the flush at the end waits for it.
}

int FlushToDisk(int fd) {
  return ::FlushFileBuffers(win32::HandleOf(fd)) ? 0 : win32::LastError();
}

}  // namespace quendal
