// A fresh folder of a test's own in the temporary folder, for the Windows file tests: its
// files written, read and listed through the C++ library, and removed with it at the end,
// read-only ones included.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/files.h"

namespace quendal {

class WindowsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::UnitTest& test = *::testing::UnitTest::GetInstance();
    path_ = std::filesystem::temp_directory_path() /
            ("quendal-" + std::string(test.current_test_info()->test_suite_name()) + "-" +
             std::to_string(test.random_seed()) + "-" + test.current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    dir_ = OpenDirectory(CurrentDirectoryFd, path_.string());
  }
  void TearDown() override {
    dir_.Reset();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(path_, ignored);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  // A file of the folder, or any file by its full name.
  std::string Read(const std::filesystem::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  DWORD Attributes(const std::string& name) const {
    return ::GetFileAttributesW((path_ / name).c_str());
  }
  // The names in the folder (or one of its folders), sorted.
  std::vector<std::string> Names(const std::string& under = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_ / under))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path path_;
  FileDescriptor dir_;
};

}  // namespace quendal
