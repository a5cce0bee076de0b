// An exclusive lock on the directory that holds a file.
#pragma once

#include "files/descriptor.h"
#include "text/text.h"

namespace quendal {

// Locks the directory that holds the file `name` leads to (symbolic links followed),
// without waiting: the returned descriptor holds the lock until it is closed, and the
// kernel releases it when the process ends, so no stale lock is ever left. The directory
// is locked, not the file, because replacing the file by rename would leave a lock on the
// file behind with the old file. An empty descriptor means that another process holds
// it. System errors are FatalError.
FileDescriptor TryLockDirectoryOf(int dirFd, const Text& name);

}  // namespace quendal
