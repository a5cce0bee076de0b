#include "files/standard_input.h"
#include "text/fatal_error.h"

namespace quendal {

// Standard input has no name that the Windows file layer opens: an image piped in is
// refused there for now.
void MakeStandardInputAFile(std::uint64_t) {
  throw FatalError("an image on standard input is not available in the Windows build yet");
}

}  // namespace quendal
