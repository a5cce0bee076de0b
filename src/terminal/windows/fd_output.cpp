/*
 * Writes strings and prefixed lines through one descriptor call, whose zero result becomes true.
 */
#include "terminal/fd_output.h"

#include "files/descriptor.h"

namespace quendal {

bool WriteAll(int fd, const char* data, std::size_t size) {
  return WriteFully(fd, data, size) == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

void Report(int fd, const std::string& line) {
  // The result is dropped, so callers never learn of failure.
  WriteAll(fd, "quendal-cfg: " + line + "\n");
}

}  // namespace quendal
