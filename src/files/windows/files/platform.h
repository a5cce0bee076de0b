// What the file layer's interface takes from the system on Windows: the name of the current
// directory as a directory descriptor, the holding back of the console's termination
// events, what a replaced file keeps, and the allocator's hint.
#pragma once

#include <cstddef>
#include <string_view>

namespace quendal {

// Names relative to this descriptor are relative to the current directory. Other directory
// descriptors are C runtime descriptors on a directory handle.
inline constexpr int CurrentDirectoryFd = -100;
// The characters that end a folder's part of a name.
inline constexpr std::string_view NameSeparators = "/\\";

// Holds back Ctrl-C, Ctrl-Break and the closing of the console for its lifetime: an event
// that comes meanwhile waits, and ends the program as usual when this ends.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
};

// True when a console event waits, held back.
bool TerminationPending();

// Windows ends no program for a write to a pipe that nobody reads: the write fails.
class BrokenPipeIgnored {};

// What a file put over another keeps of it: its hidden, system, archive and not-indexed
// attributes.
struct KeptOfFile {
  unsigned long attributes = 0;
};

// The allocator's hint: Windows' heap keeps freed memory on its own.
inline void KeepFreedMemory(std::size_t) {}

}  // namespace quendal
