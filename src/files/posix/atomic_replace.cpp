#include "files/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/new_file.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

void CheckUnchanged(int dirFd, const Text& destination, const FileIdentity* expected) {
  if (expected && IdentityOfName(dirFd, destination) != *expected)
    throw FatalError(destination + " changed since it was loaded");
}

// The directory and the file's name in it, the last part taken as it is.
ResolvedName SplitName(const Text& name) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  const auto slash = name.rfind('/');
  ResolvedName split{slash == Text::npos ? "." : name.substr(0, slash + 1),
                     slash == Text::npos ? name : name.substr(slash + 1)};
  if (split.base.empty() || split.base == "." || split.base == "..") ThrowSystemError(EISDIR);
  return split;
}

void Replace(int dirFd, const Text& destination, const FileIdentity* expected, bool followLink,
             const std::function<void(int fd)>& write) {
  if (!followLink) CheckOutputReplaceable(dirFd, destination);
  CheckReplaceable(dirFd, destination);
  CheckUnchanged(dirFd, destination, expected);
  // An output's name is replaced as it stands: a link put there since the check is
  // replaced by the rename, never followed.
  const ResolvedName target = followLink ? ResolveName(dirFd, destination) : SplitName(destination);
  const FileDescriptor dir = OpenDirectory(dirFd, target.directory);

  struct stat kept;
  const bool replacing = ::fstatat(dir.Get(), target.base.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) ThrowSystemError(errno);

  // Private until complete when it replaces a file; a new file gets the usual permissions.
  NewFile file(dir.Get(), target.base, replacing ? 0600 : 0666);
  write(file.Fd());
  if (replacing) {
    // Owner and group first: changing them clears set-user-ID bits that fchmod then sets.
    // Only a privileged process may give a file away; a user in the file's group keeps at
    // least the group. What cannot be kept is the user's own, as any file they write.
    if (::fchown(file.Fd(), kept.st_uid, kept.st_gid) != 0) {
      if (errno != EPERM) ThrowSystemError(errno);
      if (::fchown(file.Fd(), static_cast<uid_t>(-1), kept.st_gid) != 0 && errno != EPERM)
        ThrowSystemError(errno);
    }
    if (::fchmod(file.Fd(), kept.st_mode & 07777) != 0) ThrowSystemError(errno);
  }
  if (int error = FlushToDisk(file.Fd())) ThrowSystemError(error);
  CheckUnchanged(dirFd, destination, expected);
  file.Name(target.base);
  // The rename itself reaches the disk with the directory. A file system that cannot
  // flush a directory says EINVAL; there is nothing more to do on it.
  if (::fsync(dir.Get()) != 0 && errno != EINVAL) ThrowSystemError(errno);
  if (int error = CloseChecked(file.TakeDescriptor().Release())) ThrowSystemError(error);
}

}  // namespace

void ReplaceFile(int dirFd, const Text& destination, const std::function<void(int fd)>& write) {
  Replace(dirFd, destination, nullptr, true, write);
}

void ReplaceFile(int dirFd, const Text& destination, const FileIdentity& expected,
                 const std::function<void(int fd)>& write) {
  Replace(dirFd, destination, &expected, true, write);
}

void CheckOutputReplaceable(int dirFd, const Text& destination) {
  const ResolvedName split = SplitName(destination);
  struct stat st;
  const FileDescriptor dir = OpenDirectory(dirFd, split.directory);
  if (::fstatat(dir.Get(), split.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    throw FatalError(std::string(SymbolicLinkRefusal));
  CheckReplaceable(dirFd, destination);
}

void ReplaceOutputFile(int dirFd, const Text& destination,
                       const std::function<void(int fd)>& write) {
  Replace(dirFd, destination, nullptr, false, write);
}

void WriteToDescriptor(int fd, std::string_view bytes) {
  if (int error = WriteFully(fd, bytes.data(), bytes.size())) ThrowSystemError(error);
}

}  // namespace quendal
