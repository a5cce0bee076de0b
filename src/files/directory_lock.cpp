/*
 * Resolves a name to its directory, opens that directory and takes a non-blocking flock on it.
 */
#include "files/directory_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "files/paths.h"
#include "files/system_error.h"

namespace quendal {

FileDescriptor TryLockDirectoryOf(int dirFd, const Text& name) {
  FileDescriptor dir = OpenDirectory(dirFd, ResolveName(dirFd, name).directory);
  while (::flock(dir.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Returning drops dir, which closes it; the caller gets an invalid descriptor.
    if (errno == EWOULDBLOCK) return {};
    ThrowSystemError(errno);
  }
  return dir;
}

}  // namespace quendal
