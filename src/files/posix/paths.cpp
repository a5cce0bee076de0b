#include "files/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/system_error.h"
#include "posix_files.h"

namespace quendal {

namespace {

constexpr int SymlinkHopLimit = 40;

// The contents of a symbolic link, relative to dirFd.
std::string ReadLink(int dirFd, const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dirFd, path.c_str(), target.data(), target.size());
    if (n < 0) ThrowSystemError(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

namespace posix {

FileIdentity IdentityOfStatus(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

DirectoryListing::DirectoryListing(int dirFd) {
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  dir_ = ::fdopendir(fd);
  if (!dir_) ::close(fd);
}

DirectoryListing::~DirectoryListing() {
  if (dir_) ::closedir(dir_);
}

const char* DirectoryListing::Next() {
  while (dir_) {
    const dirent* entry = ::readdir(dir_);
    if (!entry) return nullptr;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      return entry->d_name;
  }
  return nullptr;
}

}  // namespace posix

bool UsableName(const Text& name) {
  return !name.empty() && name.find('\0') == Text::npos;
}

long LongestNameIn(int dirFd) {
  const long max = ::fpathconf(dirFd, _PC_NAME_MAX);
  return max > 0 ? max : 255;
}

ResolvedName ResolveName(int dirFd, const Text& name) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  std::string path = name;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ThrowSystemError(errno);
      break;  // created where the name points
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == SymlinkHopLimit) ThrowSystemError(ELOOP);
    std::string target = ReadLink(dirFd, path);
    if (target.empty()) ThrowSystemError(ENOENT);
    if (target.front() == '/') {
      path = target;
    } else {
      const auto slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  const auto slash = path.rfind('/');
  ResolvedName resolved{slash == std::string::npos ? "." : path.substr(0, slash + 1),
                        slash == std::string::npos ? path : path.substr(slash + 1)};
  if (resolved.base.empty() || resolved.base == "." || resolved.base == "..")
    ThrowSystemError(EISDIR);
  return resolved;
}

FileDescriptor OpenDirectory(int dirFd, const std::string& directory) {
  FileDescriptor dir(::openat(dirFd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) ThrowSystemError(errno);
  return dir;
}

FileIdentity IdentityOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowSystemError(errno);
  return posix::IdentityOfStatus(st);
}

bool SameOpenFile(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::optional<FileIdentity> IdentityOfName(int dirFd, const Text& name) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowSystemError(errno);
  }
  return posix::IdentityOfStatus(st);
}

FileDescriptor OpenRegularFile(int dirFd, const Text& name, int& error) {
  error = 0;
  if (!UsableName(name)) {
    error = ENOENT;
    return {};
  }
  // Looked at before it is opened, so that no device is ever opened; looked at again
  // after, in case the name was changed in between. No blocking open: a FIFO would wait
  // for a writer.
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
    error = errno;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    error = NotRegularFile;
    return {};
  }
  FileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) {
    error = errno;
    return {};
  }
  if (::fstat(fd.Get(), &st) != 0) {
    error = errno;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    error = NotRegularFile;
    return {};
  }
  // Reads of a regular file never block; the flag is dropped all the same.
  ::fcntl(fd.Get(), F_SETFL, 0);
  return fd;
}

void CheckReplaceable(int dirFd, const Text& name) {
  const ResolvedName resolved = ResolveName(dirFd, name);
  const FileDescriptor dir = OpenDirectory(dirFd, resolved.directory);
  struct stat st;
  if (::fstatat(dir.Get(), resolved.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a plain file is replaced; a directory or a device stays what it is.
    if (S_ISDIR(st.st_mode)) ThrowSystemError(EISDIR);
    if (!S_ISREG(st.st_mode)) ThrowSystemError(NotRegularFile);
    // A file the user may not write is not replaced either, though the directory allows
    // it; nor, even by root, a file with no write permission bit at all: it is read-only
    // to say that it is to stay as it is.
    if (::faccessat(dir.Get(), resolved.base.c_str(), W_OK, AT_EACCESS) != 0)
      ThrowSystemError(errno);
    if ((st.st_mode & 0222) == 0) ThrowSystemError(EACCES);
  } else if (errno != ENOENT) {
    ThrowSystemError(errno);
  }
  CheckWritableDirectory(dir.Get(), ".");
}

void CheckWritableDirectory(int dirFd, const std::string& directory) {
  if (::faccessat(dirFd, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) ThrowSystemError(errno);
}

EntryKind KindOfEntry(int dirFd, const Text& name, bool followLinks) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind::Missing;
    ThrowSystemError(errno);
  }
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return EntryKind::Device;
  return EntryKind::Other;
}

int RemoveName(int dirFd, const Text& name) {
  if (!UsableName(name)) return EINVAL;
  return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
}

int MakeDirectory(int dirFd, const Text& name) {
  if (!UsableName(name)) return EINVAL;
  return ::mkdirat(dirFd, name.c_str(), 0777) == 0 ? 0 : errno;
}

FileDescriptor OpenForReading(int dirFd, const Text& name, int& error) {
  error = 0;
  if (!UsableName(name)) {
    error = ENOENT;
    return {};
  }
  FileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) error = errno;
  return fd;
}

}  // namespace quendal
