// Writing to a descriptor that may be a terminal, a pipe or a file.
#pragma once

#include <cstddef>
#include <string>

namespace quendal {

// Writes all bytes; false when the output has failed for good (a hung-up terminal, a
// closed pipe).
bool WriteAll(int fd, const char* data, std::size_t size);
bool WriteAll(int fd, const std::string& bytes);

// One line of the program's own on the error output: "quendal-cfg: " and the line.
void Report(int fd, const std::string& line);

}  // namespace quendal
