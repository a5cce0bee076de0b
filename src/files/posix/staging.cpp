#include "files/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "files/file_lock.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

constexpr std::string_view Stem = ".quendal-staging.";
constexpr std::string_view Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t SuffixLength = 6;

bool StagingName(std::string_view name) {
  return name.size() == Stem.size() + SuffixLength && name.starts_with(Stem) &&
         name.substr(Stem.size()).find_first_not_of(Alphabet) == std::string_view::npos;
}

std::string FreshName() {
  unsigned char bytes[SuffixLength];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    ThrowSystemError(errno);
  std::string name(Stem);
  for (unsigned char b : bytes) name += Alphabet[b % Alphabet.size()];
  return name;
}

// Removes every entry but folders from the folder open on fd (which stays open).
void Empty(int fd) {
  const int scan = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* dir = ::fdopendir(scan);
  if (!dir) {
    ::close(scan);
    return;
  }
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      ::unlinkat(fd, entry->d_name, 0);
  ::closedir(dir);
}

}  // namespace

StagingFolder::StagingFolder(int dirFd) : dirFd_(dirFd) {
  for (int attempt = 0;; ++attempt) {
    name_ = FreshName();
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
  Empty(fd_.Get());
  ::unlinkat(dirFd_, name_.c_str(), AT_REMOVEDIR);
}

void RemoveLeftoverStaging(int dirFd) {
  const int scan = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* dir = ::fdopendir(scan);
  if (!dir) {
    ::close(scan);
    return;
  }
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (!StagingName(entry->d_name)) continue;
    const FileDescriptor fd(
        ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held;
    if (!fd.Valid() || ::fstat(fd.Get(), &held) != 0 || held.st_uid != self) continue;
    // A live run holds its folder's lock as long as the folder exists.
    try {
      if (!TryLockOpenFile(fd.Get()) || !NameLeadsTo(dirFd, entry->d_name, fd.Get(), false))
        continue;
    } catch (const FatalError&) {
      continue;  // not lockable here: left alone
    }
    // Nothing but regular files is expected inside; a folder there keeps it.
    const int scanInner = ::openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanInner < 0) continue;
    DIR* inner = ::fdopendir(scanInner);
    if (!inner) {
      ::close(scanInner);
      continue;
    }
    while (const dirent* file = ::readdir(inner)) {
      struct stat st;
      if (::fstatat(fd.Get(), file->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(fd.Get(), file->d_name, 0);
    }
    ::closedir(inner);
    ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(dir);
}

bool SameBytes(int a, int b) {
  static char x[65536], y[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(a, x, sizeof x, at);
    if (n < 0) return false;
    ssize_t got = 0;
    while (got < n) {
      const ssize_t m = ::pread(b, y + got, static_cast<std::size_t>(n - got), at + got);
      if (m <= 0) return false;
      got += m;
    }
    if (std::memcmp(x, y, static_cast<std::size_t>(n)) != 0) return false;
    if (n == 0) {
      char extra;
      return ::pread(b, &extra, 1, at) == 0;
    }
    at += n;
  }
}

}  // namespace quendal
