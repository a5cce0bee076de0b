#include "files/atomic_replace.h"

#include "files/new_file.h"
#include "files/system_error.h"
#include "text/fatal_error.h"
#include "win32.h"

namespace quendal {

namespace {

void CheckUnchanged(int dirFd, const Text& destination, const FileIdentity* expected) {
  if (expected && IdentityOfName(dirFd, destination) != *expected)
    throw FatalError(destination + " changed since it was loaded");
}

// The new content goes to a hidden file beside the destination, is flushed to its disk and
// moved over the destination in one step (MoveFileExW, written through): the destination is
// at every moment the old or the complete new file. A replace through ReplaceFileW is not
// used: when it fails half way it can leave no file at the name at all.
void Replace(int dirFd, const Text& destination, const FileIdentity* expected,
             const std::function<void(int fd)>& write) {
  CheckReplaceable(dirFd, destination);
  CheckUnchanged(dirFd, destination, expected);
  const ResolvedName target = ResolveName(dirFd, destination);
  const FileDescriptor dir = OpenDirectory(dirFd, target.directory);
  const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(dir.Get(), target.base).c_str());

  NewFile file(dir.Get(), target.base, 0666);
  write(file.Fd());
  if (int error = FlushToDisk(file.Fd())) ThrowSystemError(error);
  // The attributes the destination had (hidden, archive, not indexed) are kept.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(win32::HandleOf(file.Fd()), FileBasicInfo, &basic, sizeof basic);
  }
  CheckUnchanged(dirFd, destination, expected);
  file.Name(target.base);
  if (int error = CloseChecked(file.TakeDescriptor().Release())) ThrowSystemError(error);
}

}  // namespace

void ReplaceFile(int dirFd, const Text& destination, const std::function<void(int fd)>& write) {
  Replace(dirFd, destination, nullptr, write);
}

void ReplaceFile(int dirFd, const Text& destination, const FileIdentity& expected,
                 const std::function<void(int fd)>& write) {
  Replace(dirFd, destination, &expected, write);
}

void CheckOutputReplaceable(int dirFd, const Text& destination) {
  const auto slash = destination.find_last_of("/\\");
  const FileDescriptor dir =
      OpenDirectory(dirFd, slash == Text::npos ? Text(".") : destination.substr(0, slash + 1));
  const Text base = slash == Text::npos ? destination : destination.substr(slash + 1);
  // A link (or any reparse point) at the name is not written through.
  if (!base.empty() && KindOfEntry(dir.Get(), base, false) == EntryKind::Other) {
    const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(dir.Get(), base).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      throw FatalError(std::string(SymbolicLinkRefusal));
  }
  CheckReplaceable(dirFd, destination);
}

// Windows names are not followed through links (ResolveName takes them as they stand), so
// an output is replaced as its name stands.
void ReplaceOutputFile(int dirFd, const Text& destination,
                       const std::function<void(int fd)>& write) {
  CheckOutputReplaceable(dirFd, destination);
  Replace(dirFd, destination, nullptr, write);
}

void WriteToDescriptor(int fd, std::string_view bytes) {
  if (int error = WriteFully(fd, bytes.data(), bytes.size())) ThrowSystemError(error);
}

}  // namespace quendal
