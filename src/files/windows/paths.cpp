#include "files/paths.h"

#include <fcntl.h>

#include <cerrno>

#include "files/system_error.h"
#include "win32.h"

namespace quendal {

namespace {

using win32::LastError;
using win32::SystemPath;

std::string::size_type LastSeparator(const std::string& path) {
  return path.find_last_of(NameSeparators);
}

// The write time is a count of 100 ns units from 1601, split into seconds and nanoseconds:
// 25,000,000 units give 2 s and 500,000,000 ns. The epoch is not moved to 1970, so the times serve
// for comparing identities, not as Unix times.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const std::uint64_t written = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime;
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
          static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow),
          static_cast<std::int64_t>(written / 10'000'000),
          static_cast<std::int64_t>(written % 10'000'000 * 100)};
}

// What stands at an open handle.
EntryKind KindOfHandle(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return EntryKind::Device;
    case FILE_TYPE_DISK:
      break;
    // Pipes land here, as does FILE_TYPE_UNKNOWN, which GetFileType also returns when it fails.
    default:
      return EntryKind::Other;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return EntryKind::Other;
  // Tested before the reparse point: a directory link opened without following it carries both
  // attributes and counts as a directory.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Other;
  return EntryKind::Regular;
}

// Owns one Win32 handle and closes it at the end of the scope. It cannot be copied, so no handle
// is closed twice.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (Valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW reports failure by INVALID_HANDLE_VALUE and not by null, so that value marks the
  // empty state.
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  // Gives up ownership and leaves the object empty. Adopt closes the handle itself when it fails,
  // so the destructor must not do it again.
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

// Why a folder's name could not be opened, as an error number: when a part of the name is a
// file ("board.hex\", "board.hex\sub\"), which the system calls a malformed name or a
// missing path, not a directory, as other systems say.
int DirectoryOpenError(std::wstring path) {
  const DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_FILE_NOT_FOUND) {
    // The nearest part that is there tells.
    for (;;) {
      while (!path.empty() && path.back() == L'\\') path.pop_back();
      if (path.empty() || path.back() == L':') break;  // a drive is no part to look at
      const std::size_t cut = path.find_last_of(L'\\');
      const Handle part(win32::OpenPath(path, 0));
      if (part.Valid()) {
        if (KindOfHandle(part.Get()) != EntryKind::Directory) return ENOTDIR;
        break;
      }
      if (cut == std::wstring::npos || cut < 3) break;
      path.resize(cut);
    }
  }
  return win32::ErrorNumber(error);
}

// True when a part of the name is longer than the file system of the folder dirFd takes,
// which the system would take for a missing file.
bool NameTooLong(int dirFd, const Text& name) {
  const auto longest = static_cast<std::size_t>(LongestNameIn(dirFd));
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find_first_of(NameSeparators, start);
    if (win32::Wide(name.substr(start, end - start)).size() > longest) return true;
    if (end == Text::npos) return false;
    start = end + 1;
  }
}

// Opens what stands at the name for reading, shared for reading, writing and deletion, so
// that the tool's own handle on the image never stands in the way of replacing it. refusal
// gives the error number for what stands there (0: it is taken).
template <typename Refusal>
FileDescriptor OpenToRead(int dirFd, const Text& name, int& error, Refusal refusal) {
  error = 0;
  if (!UsableName(name)) {
    error = ENOENT;
    return {};
  }
  if (NameTooLong(dirFd, name)) {
    error = ENAMETOOLONG;
    return {};
  }
  Handle handle(win32::OpenPath(SystemPath(dirFd, name), GENERIC_READ));
  if (!handle.Valid()) {
    error = LastError();
    return {};
  }
  if ((error = refusal(KindOfHandle(handle.Get()))) != 0) return {};
  FileDescriptor fd = win32::Adopt(handle.Release(), _O_RDONLY);
  if (!fd.Valid()) error = errno;
  return fd;
}

}  // namespace

// The system calls take names by c_str(), so an embedded NUL would cut the name short and another
// entry would be acted on.
bool UsableName(const Text& name) {
  return !name.empty() && name.find('\0') == Text::npos;
}

// In UTF-16 units, which a name of ASCII characters has as many as bytes.
long LongestNameIn(int dirFd) {
  DWORD max = 0;
  if (!::GetVolumeInformationByHandleW(win32::HandleOf(dirFd), nullptr, 0, nullptr, &max, nullptr,
                                       nullptr, 0) ||
      max == 0)
    return 255;
  return static_cast<long>(max);
}

// Windows links are rare and followed by every open; a name is taken as it stands.
ResolvedName ResolveName(int, const Text& name) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  const auto slash = LastSeparator(name);
  // "sub/a.hex" gives "sub/" and "a.hex"; "a.hex" gives "." and "a.hex". The separator stays with
  // the directory because "C:\" is the root of the drive, while "C:" is its current directory.
  ResolvedName resolved{slash == std::string::npos ? "." : name.substr(0, slash + 1),
                        slash == std::string::npos ? name : name.substr(slash + 1)};
  // A trailing separator leaves an empty base: "sub/" names a directory, just as "." and ".." do.
  if (resolved.base.empty() || resolved.base == "." || resolved.base == "..")
    ThrowSystemError(EISDIR);
  return resolved;
}

FileDescriptor OpenDirectory(int dirFd, const std::string& directory) {
  const std::wstring path = SystemPath(dirFd, directory);
  Handle handle(win32::OpenPath(path, FILE_LIST_DIRECTORY));
  if (!handle.Valid()) ThrowSystemError(DirectoryOpenError(path));
  if (KindOfHandle(handle.Get()) != EntryKind::Directory) ThrowSystemError(ENOTDIR);
  FileDescriptor fd = win32::Adopt(handle.Release(), _O_RDONLY);
  if (!fd.Valid()) ThrowSystemError(errno);
  win32::NoteDirectory(fd.Get(), path);
  return fd;
}

FileIdentity IdentityOf(int fd) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(win32::HandleOf(fd), &info)) ThrowSystemError(LastError());
  return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfName(int dirFd, const Text& name) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  // Access 0 asks for no right to the contents, so a file that may not be read can still be
  // identified.
  Handle handle(win32::OpenPath(SystemPath(dirFd, name), 0));
  if (!handle.Valid()) {
    const int error = LastError();
    if (IsMissingFile(error)) return std::nullopt;
    ThrowSystemError(error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.Get(), &info)) ThrowSystemError(LastError());
  return IdentityOf(info);
}

FileDescriptor OpenRegularFile(int dirFd, const Text& name, int& error) {
  return OpenToRead(dirFd, name, error,
                    [](EntryKind kind) { return kind == EntryKind::Regular ? 0 : NotRegularFile; });
}

void CheckReplaceable(int dirFd, const Text& name) {
  const ResolvedName resolved = ResolveName(dirFd, name);
  if (NameTooLong(dirFd, name)) ThrowSystemError(ENAMETOOLONG);
  const FileDescriptor dir = OpenDirectory(dirFd, resolved.directory);
  const std::wstring path = SystemPath(dir.Get(), resolved.base);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) ThrowSystemError(EISDIR);
    // A read-only file is to stay as it is, though its folder allows replacing it.
    if (attributes & FILE_ATTRIBUTE_READONLY) ThrowSystemError(EACCES);
    Handle file(win32::OpenPath(path, GENERIC_WRITE));
    if (!file.Valid()) ThrowSystemError(LastError());
    if (KindOfHandle(file.Get()) != EntryKind::Regular) ThrowSystemError(EINVAL);
  } else if (const int error = LastError(); !IsMissingFile(error)) {
    ThrowSystemError(error);
  }
  CheckWritableDirectory(dir.Get(), ".");
}

void CheckWritableDirectory(int dirFd, const std::string& directory) {
  // Asking for the right to add files makes the system check it at the open, with no trial file
  // created.
  Handle dir(win32::OpenPath(SystemPath(dirFd, directory), FILE_ADD_FILE));
  if (!dir.Valid()) ThrowSystemError(LastError());
}

// With followLinks false the link itself is judged, not its target. An absent entry is an answer,
// Missing, and not an exception.
EntryKind KindOfEntry(int dirFd, const Text& name, bool followLinks) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  Handle handle(win32::OpenPath(SystemPath(dirFd, name), 0, followLinks));
  if (!handle.Valid()) {
    const int error = LastError();
    if (IsMissingFile(error)) return EntryKind::Missing;
    ThrowSystemError(error);
  }
  return KindOfHandle(handle.Get());
}

bool SameOpenFile(int a, int b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  // The order matters: ia and ib are compared only after both queries have filled them. A negative
  // descriptor or a failed query gives false.
  return a >= 0 && b >= 0 && ::GetFileInformationByHandle(win32::HandleOf(a), &ia) &&
         ::GetFileInformationByHandle(win32::HandleOf(b), &ib) && win32::SameFileInfo(ia, ib);
}

int RemoveName(int dirFd, const Text& name) {
  if (!UsableName(name)) return EINVAL;
  // The temporary path lives to the end of the full expression, so LastError reads the code before
  // the path is freed.
  return ::DeleteFileW(SystemPath(dirFd, name).c_str()) ? 0 : LastError();
}

int MakeDirectory(int dirFd, const Text& name) {
  if (!UsableName(name)) return EINVAL;
  return ::CreateDirectoryW(SystemPath(dirFd, name).c_str(), nullptr) ? 0 : LastError();
}

FileDescriptor OpenForReading(int dirFd, const Text& name, int& error) {
  return OpenToRead(dirFd, name, error,
                    [](EntryKind kind) { return kind == EntryKind::Directory ? EISDIR : 0; });
}

}  // namespace quendal
