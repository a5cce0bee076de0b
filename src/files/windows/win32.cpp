#include "win32.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "files/hidden_names.h"
#include "files/standard_input.h"
#include "files/system_error.h"

namespace quendal::win32 {

int ErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      return EIO;
    default:
      // A code with no errno counterpart here is moved above the errno values:
      // ERROR_SHARING_VIOLATION, 32, becomes 0x10000 + 32 = 65568. PlatformErrorText takes the
      // base off again.
      return WindowsErrorBase + static_cast<int>(error);
  }
}

int LastError() {
  return ErrorNumber(::GetLastError());
}

std::wstring Wide(const std::string& utf8) {
  // The conversion call treats a length of 0 as an error, so an empty string is answered here.
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. The length is passed explicitly, so no
  // terminating NUL is counted.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  return utf8;
}

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// A name of its own drive or share: C:\..., \\server\..., \...
bool IsAbsolute(const std::wstring& name) {
  return (name.size() >= 3 && name[1] == L':' && IsSeparator(name[2])) ||
         (!name.empty() && IsSeparator(name[0]));
}

// The full name of a path as the system resolves it, "." and ".." taken out.
std::wstring FullName(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // The path goes on as it stands, and the call that uses it reports what is wrong.
    if (n == 0) return path;
    // On success n leaves out the final NUL; when the buffer is too small, n is the size needed
    // with it. A full name of 300 characters first gives 301, the buffer grows to 302, and the
    // second call gives 300.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// Guards the names noted below: the directories' and that of standard input.
std::mutex namesGuard;
std::map<int, std::wstring>& Directories() {
  static std::map<int, std::wstring> directories;
  return directories;
}

// The name of an open directory, without the long-path prefix: the name it was opened by,
// else the one the system gives for its handle.
std::wstring DirectoryName(int dirFd) {
  {
    const std::lock_guard<std::mutex> lock(namesGuard);
    const auto found = Directories().find(dirFd);
    if (found != Directories().end()) return found->second;
  }
  const HANDLE handle = HandleOf(dirFd);
  if (handle == INVALID_HANDLE_VALUE) return {};
  return FinalName(handle);
}

// A name as directories are noted: without the long-path prefix.
std::wstring WithoutLongPathPrefix(const std::wstring& name) {
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + name.substr(8);
  if (name.rfind(L"\\\\?\\", 0) == 0) return name.substr(4);
  return name;
}

// A full name with the prefix that lifts the limit of MAX_PATH characters; names that have
// a prefix are taken as they are, so only full names get it.
std::wstring WithLongPathPrefix(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.size() >= 3 && path[1] == L':') return L"\\\\?\\" + path;
  return path;
}

// The system's name of the file that stands for standard input; empty until there is one.
std::wstring standardInputPath;

}  // namespace

void NoteDirectory(int fd, const std::wstring& path) {
  const std::lock_guard<std::mutex> lock(namesGuard);
  Directories()[fd] = WithoutLongPathPrefix(path);
}

void ForgetDescriptor(int fd) {
  const std::lock_guard<std::mutex> lock(namesGuard);
  Directories().erase(fd);
}

std::wstring FinalName(HANDLE handle) {
  // The longest name the wide API takes: some systems (wine) answer a buffer too short
  // with a failure rather than the length needed.
  std::vector<wchar_t> buffer(32768);
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return {};
    if (n < buffer.size()) {
      return WithoutLongPathPrefix(std::wstring(buffer.data(), n));
    }
    buffer.resize(n + 1);
  }
}

void NoteStandardInput(const std::wstring& path) {
  const std::lock_guard<std::mutex> lock(namesGuard);
  standardInputPath = WithLongPathPrefix(path);
}

std::wstring SystemPath(int dirFd, const std::string& name) {
  if (name == StandardInputName) {
    const std::lock_guard<std::mutex> lock(namesGuard);
    if (!standardInputPath.empty()) return standardInputPath;
  }
  std::wstring wide = Wide(name);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  std::wstring path;
  if (dirFd == CurrentDirectoryFd || IsAbsolute(wide)) {
    path = FullName(wide);
  } else {
    const std::wstring directory = DirectoryName(dirFd);
    if (directory.empty()) return {};
    path = FullName(directory + L"\\" + wide);
  }
  return WithLongPathPrefix(path);
}

HANDLE HandleOf(int fd) {
  // The C runtime treats a negative descriptor as an invalid parameter, which can end the program.
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

FileDescriptor Adopt(HANDLE handle, int flags) {
  // In text mode the runtime would turn CR LF into LF and take Ctrl-Z for the end of the file
  // while reading.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return FileDescriptor(fd);
}

std::wstring TemporaryFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) ThrowSystemError(win32::LastError());
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

FileDescriptor NewFileGoneWhenClosed(int dirFd, const std::string& stem, std::wstring& path) {
  for (int attempt = 0;; ++attempt) {
    path = SystemPath(dirFd, stem + RandomSuffix());
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ShareAll, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      FileDescriptor fd = Adopt(handle, _O_RDWR);
      if (!fd.Valid()) ThrowSystemError(EMFILE);
      return fd;
    }
    const int error = LastError();
    if (error != EEXIST || attempt == 100) ThrowSystemError(error);
  }
}

HANDLE OpenPath(const std::wstring& path, DWORD access, bool followLinks) {
  // Callers can pass on SystemPath's result unchecked: an empty one fails like any other open,
  // with the last error set.
  if (path.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // OPEN_EXISTING never creates a file. Without FILE_FLAG_BACKUP_SEMANTICS a directory could not
  // be opened at all.
  return ::CreateFileW(
      path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool SameFileInfo(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
         (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber || a.dwVolumeSerialNumber == 0 ||
          b.dwVolumeSerialNumber == 0);
}

}  // namespace quendal::win32
