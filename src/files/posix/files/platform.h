// What the file layer's interface takes from POSIX: the name of the current directory as a
// directory descriptor, and the holding back of the termination signals.
#pragma once

#include <fcntl.h>
#include <signal.h>

#include <string_view>

namespace quendal {

// Names relative to this descriptor are relative to the current directory.
inline constexpr int CurrentDirectoryFd = AT_FDCWD;
// The characters that end a folder's part of a name.
inline constexpr std::string_view NameSeparators = "/";

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT for its lifetime; they are delivered
// when it ends.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace quendal
