// batch in the Windows build: not yet there. Its writing (a staging folder, the boards
// renamed out of it together, each flushed) is made of POSIX calls that have no Windows
// counterpart in the file layer yet; the verb refuses rather than writing differently.
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

int BatchVerb(const VerbIo& io, const Text&, const std::string&, const BatchOptions&) {
  return WithErrorsReported(io, [&]() -> int {
    throw VerbError("batch: not available in the Windows build yet; run it on Linux");
  });
}

int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const std::string& outputDir, bool dryRun, const Wiring& wiring) {
  return BatchVerb(io, image, boards, BatchOptions{outputDir, dryRun, {}, wiring});
}

}  // namespace quendal
