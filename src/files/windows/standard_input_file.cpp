#include <cerrno>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "files/hidden_names.h"
#include "files/standard_input.h"
#include "files/system_error.h"
#include "win32.h"

namespace quendal {

namespace {

// The copy of standard input, open until the program ends: the system removes the file when
// its last handle closes. A plain number, so that nothing closes it while the program ends.
int copyFd = -1;

// The full name of the regular file open on the handle, when that name leads to the same
// file again; else empty.
std::wstring NameOfRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  const std::wstring name = win32::FinalName(handle);
  if (name.empty()) return {};
  const HANDLE again = win32::OpenPath(win32::SystemPath(CurrentDirectoryFd, win32::Utf8(name)), 0);
  if (again == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION againInfo;
  const bool same =
      ::GetFileInformationByHandle(again, &againInfo) && win32::SameFileInfo(info, againInfo);
  ::CloseHandle(again);
  return same ? name : std::wstring();
}

}  // namespace

void MakeStandardInputAFile(std::uint64_t limit) {
  const HANDLE in = win32::HandleOf(0);
  if (in == INVALID_HANDLE_VALUE) ThrowSystemError(EBADF);
  // A regular file is read by its own name, from its start, as often as the verbs need.
  if (const std::wstring name = NameOfRegularFile(in); !name.empty()) {
    win32::NoteStandardInput(name);
    return;
  }
  // A hidden name in the user's temporary folder.
  std::wstring path;
  FileDescriptor copy = win32::NewFileGoneWhenClosed(
      CurrentDirectoryFd,
      win32::Utf8(win32::TemporaryFolder()) + TemporaryStem("quendal-cfg-input"), path);
  CopyBounded(0, copy.Get(), limit);
  // An earlier copy (a second call) goes with its last handle.
  FileDescriptor(copyFd).Reset();
  copyFd = copy.Release();
  win32::NoteStandardInput(path);
}

}  // namespace quendal
