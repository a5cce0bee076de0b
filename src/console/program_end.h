// The two ways a run ends: a fatal error (reported, then the end) and the end itself.
#pragma once

#include <stdexcept>
#include <string>

namespace quendal {

// Exit codes of the program.
namespace exit_code {
inline constexpr int Updated = 0;  // the update path finished
inline constexpr int Aborted = 1;  // the user left the dialogue (Escape, Ctrl-C, end of input)
inline constexpr int Failed = 2;   // missing or refused image, fatal error, unusable terminal
}  // namespace exit_code

// Raised by an operation that cannot go on; what() is the message shown to the user
// ("Illegal function call", "Disk full", ...). Caught once, by RunProgram, which reports it.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by EndProgram after files are closed and the tone is silenced; carries the exit
// code to main, which restores the terminal and returns it. Nothing else catches it.
struct ProgramEnd {
  int code;
};

}  // namespace quendal
