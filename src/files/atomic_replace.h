// Replacing a file at once and for good: the destination is at every moment its old or
// its complete new content, even if the process is killed or the machine stops.
#pragma once

#include <functional>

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

// Writes every byte or throws FatalError with the system's text.
void WriteToDescriptor(int fd, std::string_view bytes);

}  // namespace quendal
