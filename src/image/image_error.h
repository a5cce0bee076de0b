// Why an image cannot be used. File errors of the system while reading or writing stay
// FatalError with the system's message; these are the image's own.
#pragma once

#include "text/fatal_error.h"

namespace quendal {

class ImageError : public FatalError {
 public:
  enum class Kind {
    Missing,  // the image cannot be opened
    Refused,  // it is not a regular file, or its content cannot be used
    Busy,     // another run holds its update lock
  };
  ImageError(Kind kind, const std::string& message) : FatalError(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace quendal
