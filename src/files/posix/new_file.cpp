#include "files/new_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "files/file_lock.h"
#include "files/hidden_names.h"
#include "files/system_error.h"
#include "posix_files.h"

namespace quendal {

namespace {

// Creates a hidden file of a fresh random name, locked as this run's for as long as it is
// open; returns its descriptor, sets name. Between the creation and the lock a clean-up
// of another run may take the file for a leftover: it is then given up for a new name.
FileDescriptor CreateNamed(int dirFd, const std::string& stem, mode_t mode, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = stem + RandomSuffix();
    FileDescriptor fd(
        ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Valid()) {
      if (TryLockOpenFile(fd.Get()) && NameLeadsTo(dirFd, name, fd.Get(), false)) return fd;
      continue;
    }
    if (errno != EEXIST || attempt == 100) ThrowSystemError(errno);
  }
}

// Lets go of the lock of a file that now has its final name: it is nobody's leftover, and
// a run that locks the file by that name must not find it held.
void Unlock(int fd) {
  ::flock(fd, LOCK_UN);
}

// An unnamed file gets its name through its /proc entry, which needs no privilege.
bool CanNameUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

BrokenPipeIgnored::BrokenPipeIgnored() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous_);
}

BrokenPipeIgnored::~BrokenPipeIgnored() {
  ::sigaction(SIGPIPE, &previous_, nullptr);
}

bool TerminationPending() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    if (sigismember(&pending, signal)) return true;
  return false;
}

NewFile::NewFile(int dirFd, const std::string& base, mode_t mode) : dirFd_(dirFd) {
  if (CanNameUnnamedFiles()) {
    fd_ = FileDescriptor(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    // Locked before it has any name, so that its hidden name is never taken for a leftover.
    if (fd_.Valid()) {
      TryLockOpenFile(fd_.Get());  // a file no other process can open yet
      return;
    }
    // File systems without unnamed files say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
      ThrowSystemError(errno);
  }
  held_.emplace();
  fd_ = CreateNamed(dirFd, TemporaryStem(base), mode, temporaryName_);
}

NewFile::~NewFile() {
  if (!temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
}

void NewFile::Name(const std::string& base) {
  if (temporaryName_.empty()) {
    // The name is given in two steps (a link to a fresh hidden name, then the rename over
    // base) because a link cannot replace an existing name; the signals are held back for
    // the instant the hidden name exists.
    const TerminationSignalsHeld held;
    std::string name;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    for (int attempt = 0;; ++attempt) {
      name = TemporaryStem(base) + RandomSuffix();
      if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || attempt == 100) ThrowSystemError(errno);
    }
    if (::renameat(dirFd_, name.c_str(), dirFd_, base.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dirFd_, name.c_str(), 0);
      ThrowSystemError(error);
    }
    Unlock(fd_.Get());
    return;
  }
  if (::renameat(dirFd_, temporaryName_.c_str(), dirFd_, base.c_str()) != 0)
    ThrowSystemError(errno);
  Unlock(fd_.Get());
  temporaryName_.clear();
  held_.reset();
}

void NewFile::NameOver(const std::string& base) {
  if (!temporaryName_.empty()) {
    Name(base);
    return;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
  // Another program may put something at the name between the removal and the link: it
  // is removed again, a few times, before giving up.
  for (int attempt = 0;; ++attempt) {
    if (::unlinkat(dirFd_, base.c_str(), 0) != 0 && errno != ENOENT) ThrowSystemError(errno);
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, base.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Unlock(fd_.Get());
      return;
    }
    if (errno != EEXIST || attempt == 10) ThrowSystemError(errno);
  }
}

void RemoveLeftoverTemporaries(int dirFd, const std::vector<std::string>& bases) {
  std::set<std::string, std::less<>> stems;
  for (const std::string& base : bases) stems.insert(TemporaryStem(base));
  const uid_t self = ::geteuid();
  posix::DirectoryListing listing(dirFd);
  while (const char* entry = listing.Next()) {
    const std::string_view name = entry;
    if (!EndsInRandomSuffix(name) ||
        !stems.contains(name.substr(0, name.size() - RandomSuffixLength)))
      continue;
    struct stat st;
    if (::fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != self)
      continue;
    // A live run holds the lock of its hidden file: only a file whose lock is free, and
    // that is still the file of that name, is a leftover.
    const FileDescriptor fd(
        ::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    try {
      if (fd.Valid() && TryLockOpenFile(fd.Get()) && NameLeadsTo(dirFd, entry, fd.Get(), false))
        ::unlinkat(dirFd, entry, 0);
    } catch (const FatalError&) {
      // Not lockable here: left alone.
    }
  }
}

FileDescriptor NewScratchFile() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.Valid()) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowSystemError(errno);
  // A file system without unnamed files: a fresh name, removed as soon as the file is open.
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) ThrowSystemError(errno);
  std::string name;
  fd = CreateNamed(dir.Get(), TemporaryStem("quendal-cfg-scratch"), 0600, name);
  ::unlinkat(dir.Get(), name.c_str(), 0);
  return fd;
}

}  // namespace quendal
