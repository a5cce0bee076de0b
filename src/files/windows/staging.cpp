#include "files/staging.h"

#include <fcntl.h>

#include <cerrno>

#include "files/hidden_names.h"
#include "files/system_error.h"
#include "text/fatal_error.h"
#include "win32.h"

namespace quendal {

namespace {

// A live run holds its folder open to add files, shared for reading and writing but not for
// deletion, for as long as the folder exists. A clean-up holds a folder open to list it,
// shared for reading alone: it cannot while a live run holds the folder, and while it holds
// it no run takes the folder.
constexpr DWORD LiveAccess = FILE_LIST_DIRECTORY | FILE_ADD_FILE;
constexpr DWORD LiveShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD CleanUpAccess = FILE_LIST_DIRECTORY;
constexpr DWORD CleanUpShare = FILE_SHARE_READ;

HANDLE OpenFolder(const std::wstring& path, DWORD access, DWORD share) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Removes the files in the folder of the full name given; folders and links in it stay.
void RemoveFilesIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::wstring path = folder + L"\\" + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path.c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// What stands at an open handle, links not followed.
StagingTarget::Kind KindOf(HANDLE handle, DWORD attributes) {
  using Kind = StagingTarget::Kind;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return Kind::Device;
    case FILE_TYPE_PIPE:
      return Kind::Fifo;
    case FILE_TYPE_DISK:
      break;
    default:
      return Kind::Other;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::SymbolicLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Directory;
  return Kind::Regular;
}

}  // namespace

StagingTarget LookAtTarget(int dirFd, const std::string& name) {
  StagingTarget target;
  const std::wstring path = win32::SystemPath(dirFd, name);
  const HANDLE handle = win32::OpenPath(path, 0, false);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = win32::LastError();
    if (!IsMissingFile(error)) target.error = error;
    return target;
  }
  const FileDescriptor fd = win32::Adopt(handle, _O_RDONLY);
  // The attributes alone: the file's identity asks for its volume too, which costs more.
  FILE_BASIC_INFO basic{};
  if (!fd.Valid() || !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    target.error = fd.Valid() ? win32::LastError() : EMFILE;
    return target;
  }
  const DWORD attributes = basic.FileAttributes;
  target.kind = KindOf(handle, attributes);
  if (target.kind != StagingTarget::Kind::Regular) return target;
  // A read-only file is to stay as it is, though its folder allows replacing it.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    target.error = EACCES;
    return target;
  }
  const HANDLE writable = win32::OpenPath(path, GENERIC_WRITE, false);
  if (writable == INVALID_HANDLE_VALUE) {
    target.error = win32::LastError();
    return target;
  }
  ::CloseHandle(writable);
  target.kept.attributes =
      attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  target.identity = IdentityOf(fd.Get());
  return target;
}

// The folder is hidden; files made in it have no permissions of their own to keep private
// (they take the folder's, as every file on Windows does).
StagingFolder::StagingFolder(int dirFd) : dirFd_(dirFd) {
  for (int attempt = 0;; ++attempt) {
    name_ = std::string(StagingStem) + RandomSuffix();
    const std::wstring path = win32::SystemPath(dirFd, name_);
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
      const int error = win32::LastError();
      if (error == EEXIST && attempt < 100) continue;
      ThrowSystemError(error);
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    const HANDLE handle = OpenFolder(path, LiveAccess, LiveShare);
    if (handle != INVALID_HANDLE_VALUE) {
      fd_ = win32::Adopt(handle, _O_RDONLY);
      if (!fd_.Valid()) ThrowSystemError(EMFILE);
      win32::NoteDirectory(fd_.Get(), path);
      return;
    }
    // Another run's clean-up holds the new folder, or removed it, before it was opened:
    // then a new one is made.
    const int error = win32::LastError();
    if (attempt == 100) ThrowSystemError(error);
  }
}

StagingFolder::~StagingFolder() {
  const std::wstring path = win32::SystemPath(dirFd_, name_);
  RemoveFilesIn(path);
  fd_.Reset();
  ::RemoveDirectoryW(path.c_str());
}

FileDescriptor StagingFolder::Create(const std::string& name, const KeptOfFile*) {
  const HANDLE handle = ::CreateFileW(win32::SystemPath(fd_.Get(), name).c_str(),
                                      GENERIC_READ | GENERIC_WRITE | DELETE, win32::ShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowSystemError(win32::LastError());
  FileDescriptor fd = win32::Adopt(handle, _O_RDWR);
  if (!fd.Valid()) ThrowSystemError(EMFILE);
  return fd;
}

// Windows flushes one file at a time: each is flushed here, with the attributes it keeps.
void StagingFolder::Finish(FileDescriptor fd, const KeptOfFile* replacing) {
  if (replacing && replacing->attributes != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = replacing->attributes;
    if (!::SetFileInformationByHandle(win32::HandleOf(fd.Get()), FileBasicInfo, &basic,
                                      sizeof basic))
      ThrowSystemError(win32::LastError());
  }
  if (int error = FlushToDisk(fd.Get())) ThrowSystemError(error);
  if (int error = CloseChecked(fd.Release())) ThrowSystemError(error);
}

bool StagingFolder::SameAsTarget(int fd, const std::string& name) const {
  const HANDLE handle = win32::OpenPath(win32::SystemPath(dirFd_, name), GENERIC_READ, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const FileDescriptor old = win32::Adopt(handle, _O_RDONLY);
  FILE_BASIC_INFO basic{};
  return old.Valid() &&
         ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
         KindOf(handle, basic.FileAttributes) == StagingTarget::Kind::Regular &&
         SameBytes(fd, old.Get());
}

void StagingFolder::Discard(const std::string& name) {
  ::DeleteFileW(win32::SystemPath(fd_.Get(), name).c_str());
}

// A hidden name no board takes (board names never start with a dot), deleted when closed.
FileDescriptor StagingFolder::Scratch() {
  for (int attempt = 0;; ++attempt) {
    const HANDLE handle = ::CreateFileW(
        win32::SystemPath(fd_.Get(), TemporaryStem("scratch") + RandomSuffix()).c_str(),
        GENERIC_READ | GENERIC_WRITE | DELETE, win32::ShareAll, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      FileDescriptor fd = win32::Adopt(handle, _O_RDWR);
      if (!fd.Valid()) ThrowSystemError(EMFILE);
      return fd;
    }
    const int error = win32::LastError();
    if (error != EEXIST || attempt == 100) ThrowSystemError(error);
  }
}

// Every file was flushed as it was finished.
int StagingFolder::MakeDurable() {
  return 0;
}

void StagingFolder::MoveOut(const std::string& name) {
  win32::MoveOver(win32::SystemPath(fd_.Get(), name), win32::SystemPath(dirFd_, name), name);
}

void RemoveLeftoverStaging(int dirFd) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      ::FindFirstFileW(win32::SystemPath(dirFd, std::string(StagingStem) + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = win32::Utf8(found.cFileName);
    if (!HasRandomSuffix(name, StagingStem)) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::wstring path = win32::SystemPath(dirFd, name);
    const HANDLE held = OpenFolder(path, CleanUpAccess, CleanUpShare);
    if (held == INVALID_HANDLE_VALUE) continue;
    RemoveFilesIn(path);
    ::CloseHandle(held);
    // Anything else left in it keeps it.
    ::RemoveDirectoryW(path.c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// The moves out of a staging folder are written through.
int FlushDirectory(int) {
  return 0;
}

}  // namespace quendal
