// A fresh scratch directory for a test, with a descriptor on it, removed with the test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/paths.h"

namespace quendal::testing {

// The whole content of a file, "" when it cannot be read.
inline std::string ReadPath(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file name as the program takes it, in UTF-8, as a path of the system's (whose narrow
// names need not be UTF-8).
inline std::filesystem::path Utf8Path(const std::string& name) {
  return std::u8string(name.begin(), name.end());
}
inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

// The names in a directory in UTF-8, sorted.
inline std::vector<std::string> EntryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(Utf8Name(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class ScratchDir {
 public:
  ScratchDir() {
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
      path = std::filesystem::temp_directory_path() / ("quendal-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path)) break;
      if (attempt == 100) throw std::runtime_error("no scratch directory could be made");
    }
    directory = OpenDirectory(CurrentDirectoryFd, Utf8Name(path));
    fd = directory.Get();
  }
  ~ScratchDir() {
    directory.Reset();
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / Utf8Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const { return ReadPath(path / Utf8Path(name)); }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(path / Utf8Path(name));
  }
  std::vector<std::string> Names() const { return EntryNames(path); }

  std::filesystem::path path;
  FileDescriptor directory;
  // Borrowed from directory, so usable only as long as this object lives.
  int fd = -1;
};

}  // namespace quendal::testing
