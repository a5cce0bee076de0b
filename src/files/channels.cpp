/*
 * Reads text files line by line through numbered channels, writes new files that get their name
 * only when complete, and runs delete and copy commands on them. A channel goes from OpenFile
 * through ReadLine and AtEndOfFile to CloseFile, with its buffer and position kept in between.
 * WriteNewFile leaves the finished file's descriptor in written_, where RunCommand looks first, so
 * a later copy or delete concerns that very file even if its name has since been reused.
 * RecordLoaded notes the identity a copy's target must still have; CloseAllFiles closes the
 * channels and forgets the written files.
 */
#include "files/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "files/atomic_replace.h"
#include "files/commands.h"
#include "files/line_bytes.h"
#include "files/new_file.h"
#include "files/system_error.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

[[noreturn]] void ThrowIllegalCall() {
  throw FatalError("Illegal function call");
}

// The directory part of a name ("." for none) and its last part.
std::pair<std::string, std::string> SplitName(const std::string& name) {
  // The slash stays with the directory, so "/a" gives "/" and "a", not an empty directory; "d/"
  // gives an empty last part, which StartNewFile refuses.
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return {".", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// A new file for `name`, relative to dirFd: its directory and the file, not yet named.
struct PendingFile {
  FileDescriptor dir;
  std::string base;
  // Declared after dir and so destroyed before it: the directory is still open while an unfinished
  // file is cleaned up.
  std::unique_ptr<NewFile> file;
};

PendingFile StartNewFile(int dirFd, const Text& name) {
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  auto [directory, base] = SplitName(name);
  if (base.empty()) ThrowSystemError(EISDIR);
  PendingFile pending{OpenDirectory(dirFd, directory), std::move(base), nullptr};
  // A symbolic link, a FIFO or a socket of that name is replaced when the file is named;
  // a directory or a device is refused now, before anything is written.
  struct stat st;
  if (::fstatat(pending.dir.Get(), pending.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) ThrowSystemError(EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ThrowSystemError(EINVAL);
  } else if (errno != ENOENT) {
    ThrowSystemError(errno);
  }
  pending.file = std::make_unique<NewFile>(pending.dir.Get(), pending.base, 0666);
  return pending;
}

}  // namespace

// One open file and its read buffer. position never passes length, and the bytes between them are
// still to be read.
struct FileChannels::Channel {
  FileDescriptor fd;
  Text name;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(FileBufferBytes);
  std::size_t position = 0;  // next byte in buffer
  std::size_t length = 0;    // bytes held in buffer
  bool ended = false;        // the end of the file or a Ctrl-Z was reached

  // True when a byte is waiting at position, refilling the buffer if need be.
  bool HaveByte() {
    // Buffered bytes come before the ended test, and once ended is set the file is not read again.
    if (position < length) return true;
    if (ended) return false;
    const ssize_t n = ReadSome(fd.Get(), buffer.get(), FileBufferBytes);
    if (n < 0) ThrowSystemError(errno);
    position = 0;
    length = static_cast<std::size_t>(n);
    if (n == 0) ended = true;
    return n > 0;
  }
  // Valid only after HaveByte has returned true; it does not move position.
  char Next() const { return buffer[position]; }
  void StopAtCtrlZ() {
    ended = true;
    // Drops what is buffered behind the Ctrl-Z, so HaveByte is false from here on.
    position = length;
  }
};

FileChannels::FileChannels(int directoryFd) : directoryFd_(directoryFd) {}

// Defined here because destroying the channels needs the complete Channel type.
FileChannels::~FileChannels() = default;

bool FileChannels::FileExists(const Text& name) {
  int error;
  return OpenRegularFile(directoryFd_, name, error).Valid();
}

int FileChannels::FreeChannel() const {
  for (int channel = 1; channel <= ChannelCount; ++channel)
    if (!channels_[channel]) return channel;
  throw FatalError("Too many files");
}

// The channel is filled last, so a failed open leaves it free for another try.
void FileChannels::OpenFile(const Text& name, int channel) {
  if (channel < 1 || channel > ChannelCount) ThrowIllegalCall();
  if (channels_[channel]) throw FatalError("File already open");
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  auto opened = std::make_unique<Channel>();
  int error;
  opened->fd = OpenRegularFile(directoryFd_, name, error);
  if (error == NotRegularFile) {
    struct stat st;
    // Flag 0 follows a symbolic link, so a link to a directory is reported as a directory too.
    ThrowSystemError(::fstatat(directoryFd_, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)
                         ? EISDIR
                         : EINVAL);
  }
  if (error) ThrowSystemError(error);
  opened->name = name;
  channels_[channel] = std::move(opened);
}

namespace {
FileChannels::Channel& OpenChannel(
    std::array<std::unique_ptr<FileChannels::Channel>, ChannelCount + 1>& channels, int channel) {
  if (channel < 1 || channel > ChannelCount || !channels[channel]) ThrowIllegalCall();
  return *channels[channel];
}
}  // namespace

Text FileChannels::ReadLine(int channel) {
  Text line;
  ReadLine(channel, line);
  return line;
}

// Line ends are LF, CR or CR LF, and none is stored: "AB\r\n\nC" reads as "AB", "" and "C", and a
// fourth call throws.
void FileChannels::ReadLine(int channel, Text& line) {
  Channel& ch = OpenChannel(channels_, channel);
  line.clear();
  if (!ch.HaveByte()) throw FatalError("Input past end of file");
  if (ch.Next() == CtrlZ) {
    ch.StopAtCtrlZ();
    throw FatalError("Input past end of file");
  }
  while (ch.HaveByte()) {
    const char* begin = ch.buffer.get() + ch.position;
    const char* end = ch.buffer.get() + ch.length;
    const char* p = FindLineByte(begin, end);
    line.append(begin, static_cast<std::size_t>(p - begin));
    ch.position += static_cast<std::size_t>(p - begin);
    // No special byte in the rest of the buffer: the loop refills it and the same line goes on, so
    // a line may be longer than the buffer.
    if (p == end) continue;
    ++ch.position;
    switch (*p) {
      case '\0':
        break;  // dropped
      case CtrlZ:
        ch.StopAtCtrlZ();
        return;
      case '\n':
        return;
      case '\r':
        // HaveByte may refill here, so a CR LF split across two buffers still counts as one line
        // end.
        if (ch.HaveByte() && ch.Next() == '\n') ++ch.position;
        return;
    }
  }
  // The end of the file ends the last line.
}

bool FileChannels::AtEndOfFile(int channel) {
  Channel& ch = OpenChannel(channels_, channel);
  // Looks without consuming, though it may fill the buffer. A Ctrl-Z counts as the end, matching
  // the case where ReadLine throws.
  return !ch.HaveByte() || ch.Next() == CtrlZ;
}

void FileChannels::CloseFile(int channel) {
  if (channel < 1 || channel > ChannelCount) ThrowIllegalCall();
  // Moved out first, so the channel is free even when closing fails. Closing a channel that is not
  // open does nothing.
  const std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  if (!ch) return;
  if (int error = CloseChecked(ch->fd.Release())) ThrowSystemError(error);
}

void FileChannels::CloseAllFiles() {
  // One failure does not stop the loop: the other channels are still closed, then the first error
  // is thrown.
  std::optional<FatalError> first;
  for (int channel = 1; channel <= ChannelCount; ++channel) {
    try {
      CloseFile(channel);
    } catch (const FatalError& error) {
      if (!first) first = error;
    }
  }
  written_.clear();
  if (first) throw *first;
}

void FileChannels::WriteNewFile(const Text& name, const std::function<void(int fd)>& write) {
  PendingFile pending = StartNewFile(directoryFd_, name);
  write(pending.file->Fd());
  // Reached only if write did not throw, so a failed write leaves whatever had this name in place.
  pending.file->NameOver(pending.base);
  KeepWritten(name, pending.file->TakeDescriptor());
}

void FileChannels::KeepWritten(const Text& name, FileDescriptor fd) {
  // Keyed by the name as spelled: "A" and "./A" are separate entries. Writing a name again
  // replaces its earlier descriptor.
  written_[name] = std::move(fd);
}

void FileChannels::RecordLoaded(const Text& name, const FileIdentity& identity,
                                std::uint64_t verbatimFrom) {
  loaded_[name] = {identity, verbatimFrom};
}

const FileIdentity* FileChannels::LoadedIdentity(const Text& name) const {
  const auto found = loaded_.find(name);
  return found == loaded_.end() ? nullptr : &found->second.identity;
}

std::uint64_t FileChannels::LoadedVerbatimFrom(const Text& name) const {
  const auto found = loaded_.find(name);
  // An unrecorded name gives the largest 64-bit value, not an error.
  return found == loaded_.end() ? std::numeric_limits<std::uint64_t>::max()
                                : found->second.verbatimFrom;
}

void FileChannels::RunCommand(const Text& command) {
  const std::optional<FileCommand> parsed = ParseFileCommand(command);
  if (!parsed) ThrowIllegalCall();
  const auto written = written_.find(parsed->source);
  if (parsed->kind == FileCommand::Kind::Delete) {
    if (written != written_.end()) {
      // Removed only while the name still leads to the file written: whatever another
      // program put in its place is not this run's to remove.
      struct stat byName;
      // Device and inode together identify a file. A symbolic link now at the name is compared as
      // itself, so it does not match.
      const bool ours =
          ::fstatat(directoryFd_, parsed->source.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
          IdentityOf(written->second.Get()).device == byName.st_dev &&
          IdentityOf(written->second.Get()).inode == byName.st_ino;
      // Erased only after the comparison, which needs the descriptor. A later delete of this name
      // goes by the name alone.
      written_.erase(written);
      if (!ours) return;
    }
    if (::unlinkat(directoryFd_, parsed->source.c_str(), 0) != 0) ThrowSystemError(errno);
    return;
  }
  // Declared outside the branch so that the descriptor behind in stays open until the copy is
  // done.
  FileDescriptor opened;
  int in;
  if (written != written_.end()) {
    in = written->second.Get();
  } else {
    int error;
    opened = OpenRegularFile(directoryFd_, parsed->source, error);
    if (error) ThrowSystemError(error);
    in = opened.Get();
  }
  const auto copy = [in](int out) {
    if (int error = CopyContent(in, out)) ThrowSystemError(error);
  };
  // With a recorded identity the copy is refused if the target changed since loading; other
  // targets are replaced without that check.
  if (const FileIdentity* loaded = LoadedIdentity(parsed->target))
    ReplaceFile(directoryFd_, parsed->target, *loaded, copy);
  else
    ReplaceFile(directoryFd_, parsed->target, copy);
}

}  // namespace quendal
