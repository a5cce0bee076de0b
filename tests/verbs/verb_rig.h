// Runs verbs in a scratch directory with their output, error output and input in
// temporary files, and builds small images from the sample one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "files/new_file.h"
#include "files/paths.h"
#include "support/scratch_dir.h"
#include "support/test_image.h"
#include "verbs/verbs.h"

namespace quendal::testing {

struct VerbRun {
  int code;
  std::string out, err;
};

// A temporary file that a verb reads or writes through its descriptor; it goes when
// this ends.
class IoFile {
 public:
  explicit IoFile(const std::string& bytes = "") : file_(NewScratchFile()) {
    // Written at its start without moving its position, so that a verb reads it whole.
    if (WriteFullyAt(Fd(), bytes.data(), bytes.size(), 0) != 0)
      throw std::runtime_error("a verb's input cannot be written");
  }
  int Fd() const { return file_.Get(); }
  std::string Contents() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ReadAt(Fd(), buffer, sizeof buffer, text.size())) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  FileDescriptor file_;
};

// A scratch directory in which verbs run.
class VerbRig : public ScratchDir {
 public:
  // Runs a verb with `input` on its standard input.
  VerbRun Run(const std::function<int(const VerbIo&)>& verb, const std::string& input = "") {
    const IoFile in(input), out, err;
    const int code = verb(VerbIo{fd, in.Fd(), out.Fd(), err.Fd()});
    return {code, out.Contents(), err.Contents()};
  }

  // Which file the name leads to and which version of it; nothing when it leads nowhere.
  std::optional<FileIdentity> Identity(const std::string& name) const {
    return IdentityOfName(fd, name);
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
