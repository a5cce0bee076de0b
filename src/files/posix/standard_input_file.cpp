#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/descriptor.h"
#include "files/standard_input.h"
#include "files/system_error.h"

namespace quendal {

void MakeStandardInputAFile(std::uint64_t limit) {
  struct stat st;
  if (::fstat(0, &st) != 0) ThrowSystemError(errno);
  if (S_ISREG(st.st_mode)) return;
  FileDescriptor copy(::memfd_create("standard input", MFD_CLOEXEC));
  if (!copy.Valid()) ThrowSystemError(errno);
  CopyBounded(0, copy.Get(), limit);
  if (::dup2(copy.Get(), 0) < 0) ThrowSystemError(errno);
}

}  // namespace quendal
