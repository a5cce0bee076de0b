// Runs verbs in a scratch directory with their output, error output and input in memory
// files, and builds small images from the sample one.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_image.h"
#include "verbs/verbs.h"

namespace quendal::testing {

struct VerbRun {
  int code;
  std::string out, err;
};

// A scratch directory in which verbs run.
class VerbRig : public ScratchDir {
 public:
  struct stat Stat(const std::string& name) const {
    struct stat st {};
    ::stat((path / name).c_str(), &st);
    return st;
  }

  // Runs a verb with `input` on its standard input.
  VerbRun Run(const std::function<int(const VerbIo&)>& verb, const std::string& input = "") {
    const int in = MemoryFile(input), out = MemoryFile(""), err = MemoryFile("");
    const int code = verb(VerbIo{fd, in, out, err});
    VerbRun run{code, Contents(out), Contents(err)};
    ::close(in);
    ::close(out);
    ::close(err);
    return run;
  }

 private:
  static int MemoryFile(const std::string& bytes) {
    const int m = ::memfd_create("verb-io", MFD_CLOEXEC);
    if (m < 0 || ::write(m, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("memfd failed");
    ::lseek(m, 0, SEEK_SET);
    return m;
  }
  static std::string Contents(int m) {
    std::string text;
    char buffer[4096];
    ::lseek(m, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(m, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
};

// The image with one data-EEPROM byte replaced (slot 0 to 63) and its record's checksum
// made right again.
inline std::string WithSlot(std::string image, int slot, const std::string& digits) {
  std::size_t at = 0;
  int record = 0;
  for (std::size_t pos = 0; pos < image.size();) {
    const std::size_t end = image.find('\n', pos);
    const std::string line = image.substr(pos, end - pos);
    if (line.rfind(":1042", 0) == 0 && record++ == slot / 8) {
      at = pos;
      break;
    }
    pos = end + 1;
  }
  const std::size_t byte = at + 9 + 4 * (slot % 8);
  image.replace(byte, 2, digits);
  image.replace(at, 43, WithChecksum(image.substr(at, 41)));
  return image;
}

}  // namespace quendal::testing
