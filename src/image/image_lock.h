// One update of an image at a time.
#pragma once

#include "files/descriptor.h"
#include "text/text.h"

namespace quendal {

// The update lock of an image, held from construction to destruction: every run that may
// write the image takes it before loading it and keeps it to the end; runs that only read
// need none. It is an exclusive lock on the image's own file (symbolic links followed),
// taken again on the new file when a finished run renamed one over the name meanwhile;
// runs on other images, in the same directory or not, never wait for it. No lock file is
// made, and the kernel releases the lock when the process ends: there is never a stale
// lock to remove by hand. Hidden temporary copies that killed runs left beside the image
// are removed once the lock is held.
class ImageLock {
 public:
  // An image that is missing or refused is the ImageError that loading it gives. Never
  // waits: a lock held by another run is ImageError (Busy) "QUEN-DAL.HEX is being
  // updated by another run" (with the image's name); a system error is
  // a FatalError with its message.
  ImageLock(int dirFd, const Text& imageName);

 private:
  FileDescriptor image_;
};

}  // namespace quendal
