// The error of an operation that cannot go on.
#pragma once

#include <stdexcept>

namespace quendal {

// what() is the message shown to the user ("Illegal function call", "Disk full", ...).
// The dialogue reports it once, on its screen, and ends with exit code 2; the verbs print
// it as one line.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quendal
