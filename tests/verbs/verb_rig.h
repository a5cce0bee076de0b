// Runs verbs in a scratch directory with their output, error output and input in memory
// files, and builds small images from the sample one.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "verbs/verbs.h"

namespace quendal::testing {

inline std::string ReadPath(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample image shipped with the sources: 4 phases 9 5 6 10, resolution 1.8, gear 1,
// delay 10, 9600 baud.
inline std::string SampleImage() {
  return ReadPath(std::filesystem::path(QUENDAL_SOURCE_DIR) / "data/QUEN-DAL.HEX");
}

struct VerbRun {
  int code;
  std::string out, err;
};

class VerbRig {
 public:
  VerbRig() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quendal-verbs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  }
  ~VerbRig() {
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  VerbRig(const VerbRig&) = delete;
  VerbRig& operator=(const VerbRig&) = delete;

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const { return ReadPath(path / name); }
  // The names in the scratch directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path / name); }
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

  std::filesystem::path path;
  int fd = -1;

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
  unsigned sum = 0;
  for (std::size_t p = at + 1; p < at + 41; p += 2)
    sum += static_cast<unsigned>(std::stoul(image.substr(p, 2), nullptr, 16));
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (256 - sum % 256) % 256);
  image.replace(at + 41, 2, checksum);
  return image;
}

}  // namespace quendal::testing
