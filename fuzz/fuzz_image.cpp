// Fuzz target: arbitrary bytes as the firmware image. Loading must succeed or throw its
// error (a refused image, a fatal error), never crash or hang; when it loads, the
// working file the writer makes loads again with the same slots.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image_reader.h"
#include "image/image_writer.h"
#include "support/fakes.h"

using namespace quendal;

namespace {
bool Load(testing::ConsoleRig& rig, const Text& name, ParameterBlock& block) {
  try {
    LoadEepromBlock(rig.console.files, name, block);
    return true;
  } catch (const FatalError&) {  // a refused image, or a system error
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One scratch directory for the whole run, removed at the exit.
  static testing::ConsoleRig rig;
  rig.console.files.CloseAllFiles();
  rig.dir.Write("QUEN-DAL.HEX", std::string(reinterpret_cast<const char*>(data), size));
  ParameterBlock first{};
  if (!Load(rig, "QUEN-DAL.HEX", first)) return 0;
  try {
    SaveEepromBlock(rig.console.files, "QUEN-DAL.HEX", first);
  } catch (const FatalError& error) {
    std::fprintf(stderr, "saving a loaded image failed: %s\n", error.what());
    std::abort();
  }
  ParameterBlock second{};
  if (!Load(rig, WorkingFileName, second) || second != first) {
    std::fprintf(stderr, "the working file does not load with the same slots\n");
    std::abort();
  }
  return 0;
}
