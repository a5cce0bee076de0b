// The layouts of tests/image/layouts.h where the tests cannot run the tools: made and decoded
// before the run (layouts.py prepare, by the build on its own system) into
// QUENDAL_LAYOUTS_DIR, whose file status says "made" or which tool was missing.
#include "image/layouts.h"
#include "support/scratch_dir.h"

namespace quendal::testing {

namespace fs = std::filesystem;

std::optional<fs::path> LayoutFolder(const fs::path&, std::string& missing) {
  const fs::path folder = QUENDAL_LAYOUTS_DIR;
  const std::string status = ReadPath(folder / "status");
  if (status == "made\n") return folder;
  missing = status.empty() ? "the layouts were not made (layouts.py prepare)" : status;
  while (!missing.empty() && missing.back() == '\n') missing.pop_back();
  return std::nullopt;
}

std::optional<Memory> DecodedLayout(const fs::path& folder, const std::string& name) {
  return MemoryOfDecoding(ReadPath(folder / (name + ".json")));
}

}  // namespace quendal::testing
