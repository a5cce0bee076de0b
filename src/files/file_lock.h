// Exclusive locks on files themselves: one update of an image at a time, and the hidden
// temporary files that a live run owns.
#pragma once

#include "files/descriptor.h"
#include "text/text.h"

namespace quendal {

// Locks the file `name` leads to (symbolic links followed), a regular file, without
// waiting: the returned descriptor holds the lock until it is closed, and the kernel
// releases it when the process ends, so no stale lock is ever left and no file is added
// beside the image for it. An update ends by renaming a new file over the name, which
// leaves a lock on the old file behind: once held, the lock is checked to be on the file
// the name leads to, and taken again on the new file if not. An empty descriptor means
// that another process holds it. A name that leads to no regular file, and system errors,
// are FatalError.
FileDescriptor TryLockFile(int dirFd, const Text& name);

// Takes the exclusive lock of an open file without waiting; false when another open file
// holds it. System errors are FatalError.
bool TryLockOpenFile(int fd);

// True when `name` (relative to dirFd, its last part not followed when it is a link) is
// the file open on fd.
bool NameLeadsTo(int dirFd, const Text& name, int fd, bool followLinks);

}  // namespace quendal
