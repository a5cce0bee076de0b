// The error of an operation that cannot go on.
#pragma once

#include <stdexcept>
#include <string>

namespace quendal {

// what() is the message shown to the user ("Illegal function call", "Disk full", ...).
// The dialogue reports it once, on its screen, and ends with exit code 2; the verbs print
// it as one line. An error that a system call gave also carries its error number, so that
// the verbs can give the system's own reason.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message, int systemError = 0)
      : std::runtime_error(message), systemError_(systemError) {}
  // The system's error number, or 0 for an error of the program's own.
  int SystemError() const { return systemError_; }

 private:
  int systemError_;
};

}  // namespace quendal
