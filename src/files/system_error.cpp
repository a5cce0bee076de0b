/*
 * Words error numbers at several levels of detail. ThrowSystemError stores the number beside the
 * grouped message, and SystemReason uses it to get back the system's own text: ENOSPC is thrown as
 * "Disk full" but explained by strerror.
 */
#include "files/system_error.h"

#include <cerrno>
#include <cstring>

#include "files/paths.h"
#include "text/fatal_error.h"

namespace quendal {

Text SystemErrorText(int error) {
  switch (error) {
    case ENOENT:
      return "File not found";
    case EACCES:
    case EPERM:
      return "Permission denied";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case EIO:
      return "Device I/O error";
    case EISDIR:
    case ENOTDIR:
    case EROFS:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
    case ENOTEMPTY:
    case EXDEV:
    case EMLINK:
    case ENXIO:
    case ENODEV:
    case EINVAL:
    // This is -1 and no system number, so strerror has no text for it.
    case NotRegularFile:
      return "Path/File access error";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENOMEM:
      return "Out of memory";
    default:
      return std::strerror(error);
  }
}

Text OpenFailureText(int error) {
  // Both are picked out first, as SystemErrorText would call either a "Path/File access error".
  if (error == NotRegularFile) return "not a regular file";
  if (error == ELOOP) return "symbolic link loop";
  return SystemErrorText(error);
}

bool IsMissingFile(int error) {
  // ENOTDIR counts too: nothing can exist at "a/b" when "a" is a file.
  return error == ENOENT || error == ENOTDIR;
}

void ThrowSystemError(int error) {
  throw FatalError(SystemErrorText(error), error);
}

Text SystemReason(const FatalError& error) {
  if (error.SystemError() == NotRegularFile) return "not a regular file";
  return error.SystemError() ? Text(std::strerror(error.SystemError())) : Text(error.what());
}

}  // namespace quendal
