// One update of an image at a time.
#pragma once

#include "files/descriptor.h"
#include "text/text.h"

namespace quendal {

// The update lock of an image, held from construction to destruction: every run that may
// write the image takes it before loading it and keeps it to the end; runs that only read
// need none. It is an exclusive lock on the directory that holds the image (symbolic links
// followed), so a rename over the image does not lose it, and the kernel releases it when
// the process ends: there is never a stale lock to remove by hand. Hidden temporary copies
// that killed runs left beside the image are removed once the lock is held.
class ImageLock {
 public:
  // An image that is missing or refused is the ImageError that loading it gives. Never
  // waits: a lock held by another run is ImageError (Busy) "QUEN-DAL.HEX is being
  // updated by another run" (with the image's name); a system error is
  // a FatalError with its message.
  ImageLock(int dirFd, const Text& imageName);

 private:
  FileDescriptor directory_;
};

}  // namespace quendal
