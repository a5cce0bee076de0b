/*
 * A spent quota reads as "Disk full" in PlatformErrorText; SystemOwnText keeps strerror's wording.
 */
#include <cerrno>
#include <cstring>

#include "files/system_error.h"

namespace quendal {

Text PlatformErrorText(int error) {
  if (error == EDQUOT) return "Disk full";
  return std::strerror(error);
}

Text SystemOwnText(int error) {
  return std::strerror(error);
}

}  // namespace quendal
