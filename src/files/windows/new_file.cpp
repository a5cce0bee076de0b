#include "files/new_file.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "files/file_lock.h"
#include "files/hidden_names.h"
#include "files/paths.h"
#include "files/system_error.h"
#include "text/fatal_error.h"
#include "win32.h"

namespace quendal {

namespace {

// How long a replace waits for another program to let go of the file it replaces.
constexpr auto BusyRetryFor = std::chrono::milliseconds(2000);
constexpr auto BusyRetryStep = std::chrono::milliseconds(50);

// The console events held back: while the count is above 0, the handler waits.
std::mutex heldGuard;
std::condition_variable heldEnded;
int heldCount = 0;

// Set once an event came while held: the run is to stop at its next step.
std::atomic<bool> eventWaiting{false};

BOOL WINAPI WaitWhileHeld(DWORD) {
  eventWaiting = true;
  std::unique_lock<std::mutex> lock(heldGuard);
  heldEnded.wait(lock, [] { return heldCount == 0; });
  return FALSE;  // then the next handler, in the end the system's, ends the program
}

}  // namespace

void win32::MoveOver(const std::wstring& source, const std::wstring& target,
                     const std::string& shown) {
  const auto until = std::chrono::steady_clock::now() + BusyRetryFor;
  for (;;) {
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    const DWORD error = ::GetLastError();
    const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      error == ERROR_ACCESS_DENIED;
    if (!busy) ThrowSystemError(ErrorNumber(error));
    if (std::chrono::steady_clock::now() >= until) {
      // Access is denied as well when the target is a read-only file or a directory.
      const DWORD attributes = ::GetFileAttributesW(target.c_str());
      if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        ThrowSystemError(EACCES);
      throw FatalError(shown + " is in use by another program and cannot be replaced: " +
                       PlatformErrorText(WindowsErrorBase + static_cast<int>(error)));
    }
    std::this_thread::sleep_for(BusyRetryStep);
  }
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  const std::lock_guard<std::mutex> lock(heldGuard);
  if (heldCount++ == 0) ::SetConsoleCtrlHandler(WaitWhileHeld, TRUE);
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  bool last;
  {
    const std::lock_guard<std::mutex> lock(heldGuard);
    last = --heldCount == 0;
  }
  heldEnded.notify_all();
  // Removed only when no event is waiting in it: a waiting one goes on to end the program.
  if (last) ::SetConsoleCtrlHandler(WaitWhileHeld, FALSE);
}

bool TerminationPending() {
  return eventWaiting;
}

// Windows has no unnamed files: the new file has a hidden random name until it is named,
// with the console's termination events held back meanwhile.
NewFile::NewFile(int dirFd, const std::string& base, mode_t) : dirFd_(dirFd) {
  held_.emplace();
  for (int attempt = 0;; ++attempt) {
    temporaryName_ = TemporaryStem(base) + RandomSuffix();
    const HANDLE handle = ::CreateFileW(win32::SystemPath(dirFd, temporaryName_).c_str(),
                                        GENERIC_READ | GENERIC_WRITE | DELETE, win32::ShareAll,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      fd_ = win32::Adopt(handle, _O_RDWR);
      if (!fd_.Valid()) ThrowSystemError(EMFILE);
      // Locked while it has its hidden name: no other run takes it for a leftover.
      TryLockOpenFile(fd_.Get());
      return;
    }
    const int error = win32::LastError();
    if (error != EEXIST || attempt == 100) {
      temporaryName_.clear();
      ThrowSystemError(error);
    }
  }
}

NewFile::~NewFile() {
  if (temporaryName_.empty()) return;
  fd_.Reset();
  ::DeleteFileW(win32::SystemPath(dirFd_, temporaryName_).c_str());
}

void NewFile::Name(const std::string& base) {
  win32::MoveOver(win32::SystemPath(dirFd_, temporaryName_), win32::SystemPath(dirFd_, base), base);
  temporaryName_.clear();
  held_.reset();
}

// A move replaces whatever file stands at the name, never writing through it.
void NewFile::NameOver(const std::string& base) {
  Name(base);
}

void RemoveLeftoverTemporaries(int dirFd, const std::vector<std::string>& bases) {
  for (const std::string& base : bases) {
    const std::string stem = TemporaryStem(base);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(win32::SystemPath(dirFd, stem + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string name = win32::Utf8(found.cFileName);
      if (!HasRandomSuffix(name, stem)) continue;
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      // A live run holds the lock of its hidden file: only a file whose lock is free is a
      // leftover.
      int error;
      FileDescriptor fd = OpenRegularFile(dirFd, name, error);
      try {
        if (!fd.Valid() || !TryLockOpenFile(fd.Get())) continue;
      } catch (const FatalError&) {
        continue;
      }
      fd.Reset();
      ::DeleteFileW(win32::SystemPath(dirFd, name).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
}

FileDescriptor NewScratchFile() {
  std::wstring path;
  return win32::NewFileGoneWhenClosed(
      CurrentDirectoryFd,
      win32::Utf8(win32::TemporaryFolder()) + TemporaryStem("quendal-cfg-scratch"), path);
}

}  // namespace quendal
