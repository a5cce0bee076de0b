// Numbered file channels over POSIX files: line reading as the image needs it, new files
// made whole and named at once, and the copy and delete commands.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "files/descriptor.h"
#include "files/paths.h"
#include "text/text.h"

namespace quendal {

inline constexpr int ChannelCount = 15;
// Bytes buffered per open channel; memory does not grow with the size of a file.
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

  // Opens for reading only, closes again at once; true when the open succeeded. Only a
  // regular file counts, and nothing that could block is opened.
  bool FileExists(const Text& name);
  // Lowest free channel from 1.
  int FreeChannel() const;
  // Opens an existing regular file for reading. Errors are fatal.
  void OpenFile(const Text& name, int channel);
  // Next line without its end: CR ends a line and takes one LF after it; an LF alone also
  // ends a line; NUL is dropped; Ctrl-Z ends the file. "Input past end of file" when
  // nothing is left.
  Text ReadLine(int channel);
  // The same into `line`, whose storage is reused: a loop over a large file then makes no
  // allocation per line.
  void ReadLine(int channel, Text& line);
  // Nothing left, or the next byte is Ctrl-Z.
  bool AtEndOfFile(int channel);
  // A channel not open is passed over.
  void CloseFile(int channel);
  void CloseAllFiles();

  // A new file `name` with the bytes `write` writes to the descriptor it is given. It takes
  // the name once written, replacing whatever stood there (a symbolic link, a FIFO), never
  // writing through it; a directory or a device of that name is refused first. When write
  // throws or the run ends first, nothing is left. Errors are fatal.
  void WriteNewFile(const Text& name, const std::function<void(int fd)>& write);

  // "copy A B>NUL": B receives the content of A atomically (ReplaceFile). When A is a file
  // these channels wrote, the very file written is copied, whatever has the name by then;
  // when B is a file these channels loaded (RecordLoaded), it must still be that file.
  // "del A>NUL": A is removed; a file these channels wrote only while the name still
  // leads to it. Any other text is "Illegal function call"; a failure is fatal.
  void RunCommand(const Text& command);

  // Notes the identity of a file as it was read, so that replacing it later by a copy
  // command refuses a file changed meanwhile; and the offset from which, as far as the
  // reader found, its bytes can be copied as they stand (NoOffset: nowhere).
  void RecordLoaded(const Text& name, const FileIdentity& identity,
                    std::uint64_t verbatimFrom = std::numeric_limits<std::uint64_t>::max());
  // What RecordLoaded noted for the name, if anything.
  const FileIdentity* LoadedIdentity(const Text& name) const;
  std::uint64_t LoadedVerbatimFrom(const Text& name) const;

  struct Channel;

 private:
  void KeepWritten(const Text& name, FileDescriptor fd);

  int directoryFd_;
  std::array<std::unique_ptr<Channel>, ChannelCount + 1> channels_;
  std::map<std::string, FileDescriptor> written_;
  struct LoadedFile {
    FileIdentity identity;
    std::uint64_t verbatimFrom;
  };
  std::map<std::string, LoadedFile> loaded_;
};

}  // namespace quendal
