#include "image/image_lock.h"

#include "files/file_lock.h"
#include "files/new_file.h"
#include "files/paths.h"
#include "image/image_error.h"
#include "image/image_reader.h"
#include "image/image_writer.h"

namespace quendal {

ImageLock::ImageLock(int dirFd, const Text& imageName) {
  // An image that cannot be used is refused as loading it would, before it is locked.
  OpenImage(dirFd, imageName);
  image_ = TryLockFile(dirFd, imageName);
  if (!image_.Valid())
    throw ImageError(ImageError::Kind::Busy, imageName + " is being updated by another run");
  // Hidden copies that killed runs left beside the image, and beside the working file
  // (the image name's directory), are removed; those of live runs are locked and kept.
  const ResolvedName resolved = ResolveName(dirFd, imageName);
  RemoveLeftoverTemporaries(OpenDirectory(dirFd, resolved.directory).Get(), resolved.base);
  const auto slash = imageName.rfind('/');
  RemoveLeftoverTemporaries(
      OpenDirectory(dirFd, slash == Text::npos ? Text(".") : imageName.substr(0, slash + 1)).Get(),
      WorkingFileName);
}

}  // namespace quendal
