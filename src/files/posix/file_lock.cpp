#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/paths.h"
#include "files/system_error.h"

namespace quendal {

bool TryLockOpenFile(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    ThrowSystemError(errno);
  }
  return true;
}

bool NameLeadsTo(int dirFd, const Text& name, int fd, bool followLinks) {
  struct stat byName, open;
  return ::fstatat(dirFd, name.c_str(), &byName, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

FileDescriptor TryLockFile(int dirFd, const Text& name) {
  // Each new try follows a rename by a run that finished meanwhile; a name replaced this
  // often is given up.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int error;
    FileDescriptor fd = OpenRegularFile(dirFd, name, error);
    if (error) ThrowSystemError(error);
    if (!TryLockOpenFile(fd.Get())) return {};
    if (NameLeadsTo(dirFd, name, fd.Get(), true)) return fd;
  }
  ThrowSystemError(EBUSY);
}

}  // namespace quendal
