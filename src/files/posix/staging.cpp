#include "files/staging.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_lock.h"
#include "files/hidden_names.h"
#include "files/system_error.h"
#include "posix_files.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

// Removes the regular files in the folder open on fd (which stays open); anything else
// stays.
void RemoveFilesIn(int fd) {
  posix::DirectoryListing listing(fd);
  while (const char* name = listing.Next()) {
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(fd, name, 0);
  }
}

StagingTarget::Kind KindOf(mode_t mode) {
  using Kind = StagingTarget::Kind;
  if (S_ISLNK(mode)) return Kind::SymbolicLink;
  if (S_ISDIR(mode)) return Kind::Directory;
  if (S_ISFIFO(mode)) return Kind::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Kind::Device;
  return S_ISREG(mode) ? Kind::Regular : Kind::Other;
}

}  // namespace

StagingTarget LookAtTarget(int dirFd, const std::string& name) {
  StagingTarget target;
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) target.error = errno;
    return target;
  }
  using Kind = StagingTarget::Kind;
  target.kind = KindOf(st.st_mode);
  if (target.kind != Kind::Regular) return target;
  if ((st.st_mode & 0222) == 0 || ::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0) {
    target.error = EACCES;
    return target;
  }
  target.kept = {st.st_mode & 07777, st.st_uid, st.st_gid};
  target.identity = posix::IdentityOfStatus(st);
  return target;
}

StagingFolder::StagingFolder(int dirFd) : dirFd_(dirFd) {
  for (int attempt = 0;; ++attempt) {
    name_ = std::string(StagingStem) + RandomSuffix();
    if (::mkdirat(dirFd, name_.c_str(), 0700) != 0) {
      if (errno == EEXIST && attempt < 100) continue;
      ThrowSystemError(errno);
    }
    fd_ = FileDescriptor(
        ::openat(dirFd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.Valid()) {
      if (errno == ENOENT && attempt < 100) continue;
      ThrowSystemError(errno);
    }
    // Another run's clean-up may hold the lock of the new folder, or have removed it,
    // between the mkdir and the lock: then a new one is made.
    if (TryLockOpenFile(fd_.Get()) && NameLeadsTo(dirFd, name_, fd_.Get(), false)) return;
    if (attempt == 100) ThrowSystemError(EEXIST);
  }
}

StagingFolder::~StagingFolder() {
  RemoveFilesIn(fd_.Get());
  ::unlinkat(dirFd_, name_.c_str(), AT_REMOVEDIR);
}

FileDescriptor StagingFolder::Create(const std::string& name, const KeptOfFile* replacing) {
  FileDescriptor fd(::openat(fd_.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                             replacing ? 0600 : 0666));
  if (!fd.Valid()) ThrowSystemError(errno);
  return fd;
}

// Each file reaches its disk with all the others, by MakeDurable.
void StagingFolder::Finish(FileDescriptor fd, const KeptOfFile* replacing) {
  if (replacing) {
    // Owner and group first: changing them clears set-user-ID bits that fchmod then sets.
    if (::fchown(fd.Get(), replacing->uid, replacing->gid) != 0 && errno != EPERM &&
        ::fchown(fd.Get(), static_cast<uid_t>(-1), replacing->gid) != 0 && errno != EPERM)
      ThrowSystemError(errno);
    if (::fchmod(fd.Get(), replacing->mode) != 0) ThrowSystemError(errno);
  }
  if (int error = CloseChecked(fd.Release())) ThrowSystemError(error);
}

bool StagingFolder::SameAsTarget(int fd, const std::string& name) const {
  const FileDescriptor old(
      ::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  return old.Valid() && ::fstat(old.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
         SameBytes(fd, old.Get());
}

void StagingFolder::Discard(const std::string& name) {
  ::unlinkat(fd_.Get(), name.c_str(), 0);
}

FileDescriptor StagingFolder::Scratch() {
  FileDescriptor fd(::memfd_create("image", MFD_CLOEXEC));
  if (!fd.Valid()) ThrowSystemError(errno);
  return fd;
}

// One flush of the file system makes every file durable at once: far faster than one
// flush per file, at the price of flushing what other programs wrote there too.
int StagingFolder::MakeDurable() {
  return ::syncfs(fd_.Get()) == 0 ? 0 : errno;
}

void StagingFolder::MoveOut(const std::string& name) {
  if (::renameat(fd_.Get(), name.c_str(), dirFd_, name.c_str()) != 0) ThrowSystemError(errno);
}

void RemoveLeftoverStaging(int dirFd) {
  const uid_t self = ::geteuid();
  posix::DirectoryListing listing(dirFd);
  while (const char* name = listing.Next()) {
    if (!HasRandomSuffix(name, StagingStem)) continue;
    const FileDescriptor fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held;
    if (!fd.Valid() || ::fstat(fd.Get(), &held) != 0 || held.st_uid != self) continue;
    // A live run holds its folder's lock as long as the folder exists.
    try {
      if (!TryLockOpenFile(fd.Get()) || !NameLeadsTo(dirFd, name, fd.Get(), false)) continue;
    } catch (const FatalError&) {
      continue;  // not lockable here: left alone
    }
    // Nothing but regular files is expected inside; anything else keeps the folder.
    RemoveFilesIn(fd.Get());
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
  }
}

// A file system that cannot flush a directory says EINVAL; there is nothing more to do on
// it.
int FlushDirectory(int dirFd) {
  return ::fsync(dirFd) == 0 || errno == EINVAL ? 0 : errno;
}

// glibc gives freed memory above the trim threshold back to the system at once, to fault
// it in again at the next allocation.
void KeepFreedMemory(std::size_t bytes) {
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes));
}

}  // namespace quendal
