// What the file layer's interface takes from POSIX: the name of the current directory as a
// directory descriptor, the holding back of the termination signals and of SIGPIPE, what a
// replaced file keeps, and the allocator's hint.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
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

// True when a termination signal waits, held back.
bool TerminationPending();

// For its lifetime a write to a pipe that nobody reads fails with EPIPE rather than ending
// the process with SIGPIPE: for work that goes on when its report cannot be given.
class BrokenPipeIgnored {
 public:
  BrokenPipeIgnored();
  ~BrokenPipeIgnored();
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  struct sigaction previous_;
};

// What a file put over another keeps of it: its permission bits, its owner and its group.
struct KeptOfFile {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Lets the allocator keep up to `bytes` of freed memory rather than give it back to the
// system: for a loop that takes and frees the same large buffers again and again.
void KeepFreedMemory(std::size_t bytes);

}  // namespace quendal
