#include "files/file_lock.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <set>

#include "files/paths.h"
#include "files/system_error.h"
#include "win32.h"

namespace quendal {

namespace win32 {

namespace {

// The lock of each descriptor TryLockFile gave out: a named mutex, released and closed
// when the descriptor is closed. The system abandons it when the process ends. Named by
// the file's full name, it stays with the name when a finished run moves a new file over
// it.
struct HeldLock {
  HANDLE mutex;
  std::wstring name;
};
std::mutex locksGuard;
std::map<int, HeldLock>& Locks() {
  static std::map<int, HeldLock> locks;
  return locks;
}
// A mutex is taken again by the thread that holds it: the names held in this process are
// kept too, so that a second lock of the same folder is refused here as well.
std::set<std::wstring>& HeldNames() {
  static std::set<std::wstring> names;
  return names;
}

// The file's full name, case folded, so that every run that names the file in any way
// finds the same lock.
std::wstring FoldedName(const std::wstring& path) {
  std::wstring folded = path;
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towupper(c));
  return folded;
}

std::wstring LockName(const std::wstring& folded, const wchar_t* space) {
  // FNV-1a of the name: a mutex name holds no backslash and is limited in length.
  std::uint64_t hash = 14695981039346656037ULL;
  for (wchar_t c : folded) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ULL;
  }
  wchar_t digits[17];
  swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return std::wstring(space) + L"\\quendal-cfg.image-lock." + digits;
}

}  // namespace

void ForgetLock(int fd) {
  HANDLE mutex = nullptr;
  {
    const std::lock_guard<std::mutex> guard(locksGuard);
    const auto found = Locks().find(fd);
    if (found == Locks().end()) return;
    mutex = found->second.mutex;
    HeldNames().erase(found->second.name);
    Locks().erase(found);
  }
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace win32

FileDescriptor TryLockFile(int dirFd, const Text& name) {
  int error;
  if (!OpenRegularFile(dirFd, name, error).Valid())
    ThrowSystemError(error == NotRegularFile ? NotRegularFile : error);
  // The descriptor that carries the lock is on the file's folder: a handle on the file
  // itself would stand in the way of moving the new file over it.
  FileDescriptor file = OpenDirectory(dirFd, ResolveName(dirFd, name).directory);
  const std::wstring folded = win32::FoldedName(win32::SystemPath(dirFd, name));
  std::wstring lockName = win32::LockName(folded, L"Global");
  const std::lock_guard<std::mutex> guard(win32::locksGuard);
  if (win32::HeldNames().count(lockName)) return {};
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, lockName.c_str());
  if (!mutex && ::GetLastError() == ERROR_ACCESS_DENIED) {
    lockName = win32::LockName(folded, L"Local");
    if (win32::HeldNames().count(lockName)) return {};
    mutex = ::CreateMutexW(nullptr, FALSE, lockName.c_str());
  }
  if (!mutex) ThrowSystemError(win32::LastError());
  const DWORD waited = ::WaitForSingleObject(mutex, 0);
  if (waited == WAIT_TIMEOUT) {
    ::CloseHandle(mutex);
    return {};
  }
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const int error = win32::LastError();
    ::CloseHandle(mutex);
    ThrowSystemError(error);
  }
  win32::HeldNames().insert(lockName);
  win32::Locks()[file.Get()] = {mutex, lockName};
  return file;
}

bool TryLockOpenFile(int fd) {
  // A byte far past any content: the lock keeps other runs' hands off the file, never its
  // readers and writers. Released when the handle is closed or the process ends.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (::LockFileEx(win32::HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                   0, &at))
    return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  ThrowSystemError(win32::ErrorNumber(error));
}

bool NameLeadsTo(int dirFd, const Text& name, int fd, bool followLinks) {
  if (!UsableName(name)) return false;
  const HANDLE handle = win32::OpenPath(win32::SystemPath(dirFd, name), 0, followLinks);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION byName, open;
  const bool same = ::GetFileInformationByHandle(handle, &byName) &&
                    ::GetFileInformationByHandle(win32::HandleOf(fd), &open) &&
                    win32::SameFileInfo(byName, open);
  ::CloseHandle(handle);
  return same;
}

}  // namespace quendal
