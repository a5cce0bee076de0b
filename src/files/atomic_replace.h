// Replacing a file at once and for good: the destination is at every moment its old or
// its complete new content, even if the process is killed or the machine stops.
#pragma once

#include <functional>
#include <string_view>

#include "files/paths.h"
#include "text/text.h"

namespace quendal {

// Replaces the file `destination` (relative to dirFd) with the bytes that `write` writes
// to the descriptor it is given. The new content goes to an unnamed file in the
// destination's directory that gets a name only for the instant of the final rename (a
// named temporary file where the file system has no unnamed ones, removed on every
// error), is flushed, and is renamed over the destination, then the directory is flushed.
// A symbolic link is followed and kept; the destination's permission bits are kept, and
// so are its owner and group where the process may set them. An existing destination
// must be a regular file this user may write (CheckReplaceable). The termination signals
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are held back while a named temporary file exists,
// so that no handler ends the program with it still there. Errors, and those `write`
// throws, leave the destination as it was: FatalError.
void ReplaceFile(int dirFd, const Text& destination, const std::function<void(int fd)>& write);

// The same, for a destination that must still be the very file described by `expected`
// (as loaded): checked before writing and again just before the rename. If another
// program replaced or rewrote it meanwhile, nothing is written: FatalError
// "<destination> changed since it was loaded".
void ReplaceFile(int dirFd, const Text& destination, const FileIdentity& expected,
                 const std::function<void(int fd)>& write);

// The refusal of an output whose name is a symbolic link.
inline constexpr std::string_view SymbolicLinkRefusal =
    "a symbolic link: an output is never written through one";

// An output (a file that a command line names to be written, not the image it reads):
// replaced as ReplaceFile does, but never through a symbolic link. A link at the name,
// dangling or not, is FatalError SymbolicLinkRefusal and nothing is written; a link put
// there later is replaced by the rename. A directory, a FIFO or a device there is refused
// without being opened (CheckReplaceable); the directories on the way may be links.
void ReplaceOutputFile(int dirFd, const Text& destination,
                       const std::function<void(int fd)>& write);
// The checks ReplaceOutputFile makes before writing, alone (for a dry run, or to check
// every destination first): FatalError as it would throw.
void CheckOutputReplaceable(int dirFd, const Text& destination);

// Writes every byte or throws FatalError with the system's text.
void WriteToDescriptor(int fd, std::string_view bytes);

}  // namespace quendal
