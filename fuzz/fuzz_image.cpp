// Fuzz target: arbitrary bytes as the firmware image. Loading must succeed or throw its
// error (a refused image, a fatal error), never crash or hang. When it loads, both writers
// give an image that loads again: the dialogue's working file with the same slots, and the
// verbs' edit, which changes every slot, with the new values.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/hex_record.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "support/fakes.h"

using namespace quendal;

namespace {

bool Load(testing::ConsoleRig& rig, const Text& name, LoadedImage& image) {
  try {
    image = LoadImage(rig.console.files, name, {.detailed = true});
    return true;
  } catch (const FatalError&) {  // a refused image, or a system error
  }
  return false;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One scratch directory for the whole run, removed at the exit.
  static testing::ConsoleRig rig;
  rig.console.files.CloseAllFiles();
  rig.dir.Write("QUEN-DAL.HEX", std::string(reinterpret_cast<const char*>(data), size));
  LoadedImage first;
  if (!Load(rig, "QUEN-DAL.HEX", first)) return 0;
  try {
    SaveEepromBlock(rig.console.files, "QUEN-DAL.HEX", first.block);
  } catch (const FatalError& error) {
    std::fprintf(stderr, "saving a loaded image failed: %s\n", error.what());
    std::abort();
  }
  LoadedImage second;
  if (!Load(rig, WorkingFileName, second) || second.block != first.block)
    Fail("the working file does not load with the same slots");

  // Every slot found gets another value through the verbs' writer.
  ParameterBlock changed = first.block;
  for (int k = 0; k < RegionSlots; ++k)
    if (!changed[k].empty())
      changed[k] = HexDigits((HexByte(changed[k][0], changed[k][1]) + 1) & 0xFF);
  try {
    const ImageEdit edit = EditFor(first, changed);
    const std::string out = (rig.dir.path / "edited.hex").string();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot make edited.hex");
    WriteEditedImage(rig.console.files, "QUEN-DAL.HEX", edit, fd);
    ::close(fd);
  } catch (const FatalError& error) {
    std::fprintf(stderr, "editing a loaded image failed: %s\n", error.what());
    std::abort();
  }
  LoadedImage edited;
  if (!Load(rig, "edited.hex", edited)) Fail("the edited image does not load");
  for (int k = 0; k < RegionSlots; ++k) {
    const Text& a = edited.block[k];
    const Text& b = changed[k];
    if (a.size() != b.size() || (!a.empty() && HexByte(a[0], a[1]) != HexByte(b[0], b[1])))
      Fail("the edited image does not load with the new values");
  }
  if (edited.regionLines.size() != first.regionLines.size())
    Fail("the edited image has other data-EEPROM lines");
  for (std::size_t i = 0; i < edited.regionLines.size(); ++i)
    if (edited.regionLines[i].wrongChecksum) Fail("an edited line has a wrong checksum");
  return 0;
}
