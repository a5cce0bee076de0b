// The Windows side of the file layer: UTF-16 names at the system's boundary, the error
// numbers of Win32 errors, handles under C runtime descriptors.
#pragma once

#include <windows.h>
// The file layer has a ReplaceFile of its own.
#undef ReplaceFile

#include <string>

#include "files/descriptor.h"
#include "files/wide_text.h"
#include "text/text.h"

namespace quendal::win32 {

// Error numbers from this one up stand for the Win32 error (number - WindowsErrorBase),
// shown with the system's own text; the errors with a program message become errno values.
inline constexpr int WindowsErrorBase = 0x10000;
int ErrorNumber(DWORD error);
// The error number of GetLastError().
int LastError();

// The full name the system takes for `name` relative to the directory open on dirFd
// (CurrentDirectoryFd: the current directory), with the long-path prefix, so that names of
// any length are accepted. Empty when the directory's own name cannot be had.
std::wstring SystemPath(int dirFd, const std::string& name);

// The full name of what is open on a handle, without the long-path prefix; empty when the
// system gives none.
std::wstring FinalName(HANDLE handle);

// From now on SystemPath gives the file of this full name for StandardInputName.
void NoteStandardInput(const std::wstring& path);

// Notes the full name of a directory opened on fd, for the names taken relative to it;
// forgotten when the descriptor is closed.
void NoteDirectory(int fd, const std::wstring& path);
// Called before a descriptor is closed.
void ForgetDescriptor(int fd);

// The handle under a descriptor.
HANDLE HandleOf(int fd);
// A descriptor owning the handle (closed with it); on failure the handle is closed and the
// descriptor empty.
FileDescriptor Adopt(HANDLE handle, int flags);

// Sharing that never stands in the way of another program's reading, writing or the
// replacing of the file.
inline constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A new empty file, its name `stem` and a random suffix relative to the directory open on
// dirFd, which the system removes when its last handle closes; shared, so that it can be
// opened again by its full name, given in `path`.
FileDescriptor NewFileGoneWhenClosed(int dirFd, const std::string& stem, std::wstring& path);

// The folder of the user's temporary files, ended by a backslash.
std::wstring TemporaryFolder();

// Opens what stands at the path for the access given (0: only to look at it), directories
// included; links are followed unless told not to. INVALID_HANDLE_VALUE with the error.
HANDLE OpenPath(const std::wstring& path, DWORD access, bool followLinks = true);

// The same file: wine reports no volume for a file it made until it is opened again, so a
// volume of 0 matches any.
bool SameFileInfo(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// Moves the file at `source` over `target` in one step, written through, waiting briefly
// while another program holds the target open; errors are FatalError, naming the target
// as `shown`.
void MoveOver(const std::wstring& source, const std::wstring& target, const std::string& shown);

}  // namespace quendal::win32
