// Names of files as the system resolves them, what a name leads to, and the checks made
// before a file is read or replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/descriptor.h"
#include "text/text.h"

namespace quendal {

// Where a name leads once symbolic links in its last part are followed: the directory
// that holds the file (relative to the same directory as the name, or absolute) and the
// file's name in it. A missing file resolves to where it would be created. Errors
// (a link loop, an unreadable link) are FatalError.
struct ResolvedName {
  std::string directory;
  std::string base;
};
ResolvedName ResolveName(int dirFd, const Text& name);

// Opens the directory of a resolved name for use as a dirFd; errors are FatalError.
FileDescriptor OpenDirectory(int dirFd, const std::string& directory);

// Which file and which version of it: compared to tell whether a file was replaced or
// rewritten between two moments.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of an open file; errors are FatalError.
FileIdentity IdentityOf(int fd);
// The identity of the file a name leads to (symbolic links followed); nothing when the
// name leads nowhere. Other errors are FatalError.
std::optional<FileIdentity> IdentityOfName(int dirFd, const Text& name);

// True when both descriptors are open on one file (or directory).
bool SameOpenFile(int a, int b);

// Error numbers of OpenRegularFile: the system's, or this one for a file that is not a
// regular file (a FIFO, a device, a directory, a socket).
inline constexpr int NotRegularFile = -1;
// Opens a regular file for reading without ever blocking or reading a device: nothing
// but a regular file (after symbolic links) is opened for use. On failure the descriptor
// is empty and `error` tells why (ENOENT, EACCES, ELOOP, ..., or NotRegularFile).
FileDescriptor OpenRegularFile(int dirFd, const Text& name, int& error);

// A file this user may replace: if the name leads to a file, that file must be a regular
// file the user may write and that has a write permission bit (root too is refused a file
// without any), and its directory one the user may write; else "Permission
// denied" (or the system's message) as a FatalError. Nothing is opened or changed.
void CheckReplaceable(int dirFd, const Text& name);

// A directory (relative to dirFd, "." for dirFd itself) where this user may make files;
// else "Permission denied" (or the system's message) as a FatalError.
void CheckWritableDirectory(int dirFd, const std::string& directory);

// The longest name a file may have in the directory open on dirFd, in bytes; 255 where the
// system does not tell.
long LongestNameIn(int dirFd);

// A name the system can take: no NUL in it.
bool UsableName(const Text& name);

// What stands at a name, as the checks before a file is read or made tell it apart.
// Other: a symbolic link (when links are not followed), a FIFO, a socket.
enum class EntryKind { Missing, Regular, Directory, Device, Other };
// System errors other than a missing file are FatalError.
EntryKind KindOfEntry(int dirFd, const Text& name, bool followLinks);
// Removes the name; 0 or the error number.
int RemoveName(int dirFd, const Text& name);
// Makes a directory; 0 or the error number (EEXIST when the name is taken).
int MakeDirectory(int dirFd, const Text& name);
// Opens a file to read it from its start (a profile, a table of boards): on failure the
// descriptor is empty and `error` tells why.
FileDescriptor OpenForReading(int dirFd, const Text& name, int& error);

}  // namespace quendal
