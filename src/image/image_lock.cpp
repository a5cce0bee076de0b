#include "image/image_lock.h"

#include "files/directory_lock.h"
#include "image/image_error.h"

namespace quendal {

ImageLock::ImageLock(int dirFd, const Text& imageName)
    : directory_(TryLockDirectoryOf(dirFd, imageName)) {
  if (!directory_.Valid())
    throw ImageError(ImageError::Kind::Busy,
                     imageName + " is being updated by another run, program aborted!");
}

}  // namespace quendal
