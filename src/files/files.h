// Numbered file channels over POSIX files, and the two command lines of the update path.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace quendal {

enum class FileMode { Reading, Writing };

inline constexpr int ChannelCount = 15;
// Bytes buffered per open channel, for reading and writing alike; memory does not grow
// with the size of a file.
inline constexpr std::size_t FileBufferBytes = 64 * 1024;

class FileChannels {
 public:
  // Names are taken relative to the directory open on directoryFd (AT_FDCWD: the current
  // directory). The descriptor stays the caller's.
  explicit FileChannels(int directoryFd);
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  int DirectoryFd() const { return directoryFd_; }

  // Opens for reading only, closes again at once; true when the open succeeded.
  bool FileExists(const Text& name);
  // Lowest free channel from 1.
  int FreeChannel() const;
  // Reading needs an existing file; writing creates or empties it. Errors are fatal.
  void OpenFile(const Text& name, int channel, FileMode mode);
  // Next line without its end: CR ends a line and takes one LF after it; an LF alone also
  // ends a line; NUL is dropped; Ctrl-Z ends the file. "Input past end of file" when
  // nothing is left.
  Text ReadLine(int channel);
  // The same into `line`, whose storage is reused: a loop over a large file then makes no
  // allocation per line.
  void ReadLine(int channel, Text& line);
  // Reads on to the end of the file or a Ctrl-Z and passes over what it reads, as a loop
  // of ReadLine would, read errors included, without cutting lines.
  void SkipToEndOfFile(int channel);
  // Nothing left, or the next byte is Ctrl-Z.
  bool AtEndOfFile(int channel);
  // The text and CR LF.
  void WriteFileLine(int channel, const Text& text);
  // A channel not open is passed over. Closing a written file reports a late write error.
  void CloseFile(int channel);
  void CloseAllFiles();

  // "copy A B>NUL": B receives the content of A atomically (temporary file beside B,
  // flushed, renamed over B, B's permission bits kept, a symbolic link B followed).
  // "del A>NUL": A is removed. Any other text is "Illegal function call"; a failure is fatal.
  void RunCommand(const Text& command);

  struct Channel;

 private:
  int directoryFd_;
  std::array<std::unique_ptr<Channel>, ChannelCount + 1> channels_;
};

// Replaces the file `destination` (relative to dirFd) with the bytes that `write` writes to
// the descriptor it is given: a temporary file beside the destination, flushed, renamed
// over it, the destination's permission bits kept, a symbolic link followed. The
// destination is at every moment its old or its complete new content, even if the machine
// stops. Errors, and those `write` throws, leave the destination as it was: FatalError.
void ReplaceFile(int dirFd, const Text& destination, const std::function<void(int fd)>& write);

// Throws the FatalError that replacing `destination` (relative to dirFd) and making a
// working file in dirFd would meet for want of permission (a directory or the file itself
// not writable by this user, a read-only file system), before any work is done.
void CheckReplaceable(int dirFd, const Text& destination);

// Writes every byte or throws FatalError with the system's text.
void WriteToDescriptor(int fd, std::string_view bytes);

// Message text for a system error number ("Permission denied", "Disk full", ...).
Text SystemErrorText(int error);

}  // namespace quendal
