#include "image/image_lock.h"

#include "files/directory_lock.h"
#include "files/new_file.h"
#include "files/paths.h"
#include "image/image_error.h"
#include "image/image_reader.h"
#include "image/image_writer.h"

namespace quendal {

ImageLock::ImageLock(int dirFd, const Text& imageName) {
  // An image that cannot be used is refused as loading it would, before its directory is
  // looked for.
  OpenImage(dirFd, imageName);
  directory_ = TryLockDirectoryOf(dirFd, imageName);
  if (!directory_.Valid())
    throw ImageError(ImageError::Kind::Busy,
                     imageName + " is being updated by another run, program aborted!");
  // With the lock held no other run is naming a file here: a hidden copy left now is
  // what a killed run left behind.
  RemoveLeftoverTemporaries(directory_.Get(), ResolveName(dirFd, imageName).base);
  if (SameOpenFile(dirFd, directory_.Get()))
    RemoveLeftoverTemporaries(directory_.Get(), WorkingFileName);
}

}  // namespace quendal
