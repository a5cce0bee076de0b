#include "files/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/fatal_error.h"

namespace quendal {

namespace {

constexpr char CtrlZ = 26;
constexpr std::size_t CommandLimit = 124;
constexpr int SymlinkHopLimit = 40;

[[noreturn]] void ThrowSystemError(int error) {
  throw FatalError(SystemErrorText(error));
}
[[noreturn]] void ThrowIllegalCall() {
  throw FatalError("Illegal function call");
}

// A name the system can take: a NUL would cut it short.
bool UsableName(const Text& name) {
  return name.find('\0') == Text::npos;
}

// Owns a descriptor; closes it, ignoring errors, unless released first.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Writes all bytes; 0 on success, else the error number.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Closes a descriptor whose writes must be known to have landed; 0 or the error number.
int CloseChecked(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

bool IsLineByte(char c) {
  return c == '\0' || c == '\n' || c == '\r' || c == CtrlZ;
}

// The first line byte in [p, end), or end. Line bytes are all below 0x20, which text
// rarely holds, so eight bytes at a time are tested for any byte below 0x20 and only such
// a word is looked at byte by byte.
const char* FindLineByte(const char* p, const char* end) {
  constexpr std::uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - 0x20 * Ones) & ~word & HighBits) == 0) continue;
    for (int i = 0; i < 8; ++i)
      if (IsLineByte(p[i])) return p + i;
  }
  while (p != end && !IsLineByte(*p)) ++p;
  return p;
}

// Six characters of a name no other run is likely to pick at the same moment.
std::string RandomSuffix() {
  static constexpr std::string_view Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    auto seed = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 32) ^ ++counter;
    for (auto& b : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += Alphabet[b % Alphabet.size()];
  return suffix;
}

// The contents of a symbolic link, relative to dirFd.
std::string ReadLink(int dirFd, const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dirFd, path.c_str(), target.data(), target.size());
    if (n < 0) ThrowSystemError(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The file a name stands for once symbolic links are followed, so that replacing it keeps
// the link and changes its target. The result is relative to dirFd (or absolute).
std::string FollowLinks(int dirFd, std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return path;  // created where the name points
      ThrowSystemError(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (hops == SymlinkHopLimit) ThrowSystemError(ELOOP);
    std::string target = ReadLink(dirFd, path);
    if (target.empty()) ThrowSystemError(ENOENT);
    if (target.front() == '/') {
      path = target;
    } else {
      const auto slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
}

// Copies the rest of in to out; 0 or the error number. The kernel copies without a trip
// through this process where the file systems allow it, and each chunk is handed to the
// disk at once, so that the flush that follows has less left to wait for (a hint only:
// the flush reports every error). A buffer carries the bytes where the kernel cannot copy
// them, and reads on after it for a file that reports no length.
int CopyContent(int in, int out) {
  constexpr std::size_t KernelChunk = std::size_t{8} << 20;
  off_t copied = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, KernelChunk, 0);
    if (n > 0) {
      ::sync_file_range(out, copied, n, SYNC_FILE_RANGE_WRITE);
      copied += n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return errno;
  }
  auto buffer = std::make_unique<char[]>(FileBufferBytes);
  for (;;) {
    const ssize_t n = ReadSome(in, buffer.get(), FileBufferBytes);
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (int error = WriteAll(out, buffer.get(), static_cast<std::size_t>(n))) return error;
  }
}

// Removes the temporary file of a copy unless the copy was completed.
class TemporaryFile {
 public:
  TemporaryFile(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlinkat(dirFd_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Name() const { return name_; }
  void Keep() { kept_ = true; }

 private:
  int dirFd_;
  std::string name_;
  bool kept_ = false;
};

// Replaces the file `destination` with the content of `source`, both relative to dirFd.
void CopyReplacing(int dirFd, const std::string& source, const std::string& destination) {
  Descriptor in(::openat(dirFd, source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) ThrowSystemError(errno);
  struct stat sourceStat;
  if (::fstat(in.Get(), &sourceStat) != 0) ThrowSystemError(errno);
  if (S_ISDIR(sourceStat.st_mode)) ThrowSystemError(EISDIR);
  ReplaceFile(dirFd, destination, [&](int out) {
    if (int error = CopyContent(in.Get(), out)) ThrowSystemError(error);
  });
}

}  // namespace

void ReplaceFile(int dirFd, const Text& destination, const std::function<void(int fd)>& write) {
  if (!UsableName(destination)) ThrowSystemError(EINVAL);
  const std::string target = FollowLinks(dirFd, destination);
  const auto slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) ThrowSystemError(EISDIR);

  Descriptor dir(::openat(dirFd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) ThrowSystemError(errno);

  std::optional<mode_t> keptMode;
  struct stat targetStat;
  if (::fstatat(dir.Get(), base.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a plain file is replaced; a directory or a device stays what it is.
    if (S_ISDIR(targetStat.st_mode)) ThrowSystemError(EISDIR);
    if (!S_ISREG(targetStat.st_mode)) ThrowSystemError(EINVAL);
    keptMode = targetStat.st_mode & 07777;
  } else if (errno != ENOENT) {
    ThrowSystemError(errno);
  }

  // Private until complete when it replaces a file; a new file gets the usual permissions.
  const mode_t createMode = keptMode ? 0600 : 0666;
  const std::string stem = "." + base.substr(0, 200) + ".";
  std::optional<TemporaryFile> temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    std::string name = stem + RandomSuffix();
    fd = ::openat(dir.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd >= 0)
      temporary.emplace(dir.Get(), std::move(name));
    else if (errno != EEXIST || attempt == 100)
      ThrowSystemError(errno);
  }
  Descriptor out(fd);

  write(out.Get());
  if (keptMode && ::fchmod(out.Get(), *keptMode) != 0) ThrowSystemError(errno);
  if (::fsync(out.Get()) != 0) ThrowSystemError(errno);
  if (int error = CloseChecked(out.Release())) ThrowSystemError(error);
  if (::renameat(dir.Get(), temporary->Name().c_str(), dir.Get(), base.c_str()) != 0)
    ThrowSystemError(errno);
  temporary->Keep();
  // The rename itself reaches the disk with the directory. A file system that cannot
  // flush a directory says EINVAL; there is nothing more to do on it.
  if (::fsync(dir.Get()) != 0 && errno != EINVAL) ThrowSystemError(errno);
}

void CheckReplaceable(int dirFd, const Text& destination) {
  if (!UsableName(destination)) ThrowSystemError(EINVAL);
  const std::string target = FollowLinks(dirFd, destination);
  const auto slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  // The working files are made in dirFd, the temporary file beside the target.
  for (const std::string& folder : {std::string("."), directory})
    if (::faccessat(dirFd, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) ThrowSystemError(errno);
  if (::faccessat(dirFd, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    ThrowSystemError(errno);
}

void WriteToDescriptor(int fd, std::string_view bytes) {
  if (int error = WriteAll(fd, bytes.data(), bytes.size())) ThrowSystemError(error);
}

struct FileChannels::Channel {
  int fd = -1;
  FileMode mode = FileMode::Reading;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(FileBufferBytes);
  std::size_t position = 0;  // reading: next byte in buffer
  std::size_t length = 0;    // bytes held in buffer
  bool ended = false;        // reading: the end of the file or a Ctrl-Z was reached
  int error = 0;             // writing: the error already reported; the buffer is dropped

  // Reading: true when a byte is waiting at position, refilling the buffer if need be.
  bool HaveByte() {
    if (position < length) return true;
    if (ended) return false;
    const ssize_t n = ReadSome(fd, buffer.get(), FileBufferBytes);
    if (n < 0) ThrowSystemError(errno);
    position = 0;
    length = static_cast<std::size_t>(n);
    if (n == 0) ended = true;
    return n > 0;
  }
  char Next() const { return buffer[position]; }
  void StopAtCtrlZ() {
    ended = true;
    position = length;
  }

  // Writing: hands the buffer to the system; 0 or the error number.
  int Flush() {
    if (error == 0 && length > 0) error = WriteAll(fd, buffer.get(), length);
    length = 0;
    return error;
  }
  void Put(const char* data, std::size_t size) {
    while (size > 0) {
      if (length == FileBufferBytes)
        if (int e = Flush()) ThrowSystemError(e);
      const std::size_t n = std::min(size, FileBufferBytes - length);
      std::memcpy(buffer.get() + length, data, n);
      length += n;
      data += n;
      size -= n;
    }
  }
};

FileChannels::FileChannels(int directoryFd) : directoryFd_(directoryFd) {}

FileChannels::~FileChannels() {
  for (auto& channel : channels_) {
    if (!channel) continue;
    if (channel->mode == FileMode::Writing) channel->Flush();
    ::close(channel->fd);
  }
}

bool FileChannels::FileExists(const Text& name) {
  if (!UsableName(name)) return false;
  const int fd = ::openat(directoryFd_, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int FileChannels::FreeChannel() const {
  for (int channel = 1; channel <= ChannelCount; ++channel)
    if (!channels_[channel]) return channel;
  throw FatalError("Too many files");
}

void FileChannels::OpenFile(const Text& name, int channel, FileMode mode) {
  if (channel < 1 || channel > ChannelCount) ThrowIllegalCall();
  if (channels_[channel]) throw FatalError("File already open");
  if (!UsableName(name)) ThrowSystemError(EINVAL);
  const int flags = mode == FileMode::Reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  Descriptor fd(::openat(directoryFd_, name.c_str(), flags | O_CLOEXEC, 0666));
  if (fd.Get() < 0) ThrowSystemError(errno);
  if (mode == FileMode::Reading) {
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) ThrowSystemError(errno);
    if (S_ISDIR(st.st_mode)) ThrowSystemError(EISDIR);
  }
  auto opened = std::make_unique<Channel>();
  opened->mode = mode;
  opened->fd = fd.Release();
  channels_[channel] = std::move(opened);
}

namespace {
FileChannels::Channel& OpenChannel(
    std::array<std::unique_ptr<FileChannels::Channel>, ChannelCount + 1>& channels, int channel,
    FileMode mode) {
  if (channel < 1 || channel > ChannelCount || !channels[channel] ||
      channels[channel]->mode != mode)
    ThrowIllegalCall();
  return *channels[channel];
}
}  // namespace

Text FileChannels::ReadLine(int channel) {
  Text line;
  ReadLine(channel, line);
  return line;
}

void FileChannels::ReadLine(int channel, Text& line) {
  Channel& ch = OpenChannel(channels_, channel, FileMode::Reading);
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
        if (ch.HaveByte() && ch.Next() == '\n') ++ch.position;
        return;
    }
  }
  // The end of the file ends the last line.
}

void FileChannels::SkipToEndOfFile(int channel) {
  Channel& ch = OpenChannel(channels_, channel, FileMode::Reading);
  while (ch.HaveByte()) {
    if (std::memchr(ch.buffer.get() + ch.position, CtrlZ, ch.length - ch.position)) {
      ch.StopAtCtrlZ();
      return;
    }
    ch.position = ch.length;
  }
}

bool FileChannels::AtEndOfFile(int channel) {
  Channel& ch = OpenChannel(channels_, channel, FileMode::Reading);
  return !ch.HaveByte() || ch.Next() == CtrlZ;
}

void FileChannels::WriteFileLine(int channel, const Text& text) {
  Channel& ch = OpenChannel(channels_, channel, FileMode::Writing);
  if (ch.error) ThrowSystemError(ch.error);
  ch.Put(text.data(), text.size());
  ch.Put("\r\n", 2);
}

void FileChannels::CloseFile(int channel) {
  if (channel < 1 || channel > ChannelCount) ThrowIllegalCall();
  const std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  if (!ch) return;
  // An error already reported is not reported again.
  const int earlier = ch->error;
  int error = ch->mode == FileMode::Writing ? ch->Flush() : 0;
  if (int closeError = CloseChecked(ch->fd); error == 0) error = closeError;
  if (error && error != earlier) ThrowSystemError(error);
}

void FileChannels::CloseAllFiles() {
  std::optional<FatalError> first;
  for (int channel = 1; channel <= ChannelCount; ++channel) {
    try {
      CloseFile(channel);
    } catch (const FatalError& error) {
      if (!first) first = error;
    }
  }
  if (first) throw *first;
}

void FileChannels::RunCommand(const Text& command) {
  static constexpr std::string_view CopyWord = "copy ", DeleteWord = "del ", ToNowhere = ">NUL";
  if (command.size() > CommandLimit) ThrowIllegalCall();
  const std::string_view text = command;
  // A name in a command line: not empty, no blank, no redirection, no NUL.
  const auto plainName = [](std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view(" <>|\0", 5)) == name.npos;
  };
  if (text.ends_with(ToNowhere)) {
    const std::string_view body = text.substr(0, text.size() - ToNowhere.size());
    if (body.starts_with(CopyWord)) {
      const std::string_view names = body.substr(CopyWord.size());
      const auto blank = names.find(' ');
      if (blank != names.npos) {
        const std::string_view source = names.substr(0, blank), target = names.substr(blank + 1);
        if (plainName(source) && plainName(target)) {
          CopyReplacing(directoryFd_, std::string(source), std::string(target));
          return;
        }
      }
    } else if (body.starts_with(DeleteWord)) {
      const std::string_view name = body.substr(DeleteWord.size());
      if (plainName(name)) {
        if (::unlinkat(directoryFd_, std::string(name).c_str(), 0) != 0) ThrowSystemError(errno);
        return;
      }
    }
  }
  ThrowIllegalCall();
}

Text SystemErrorText(int error) {
  switch (error) {
    case ENOENT:
      return "File not found";
    case EACCES:
    case EPERM:
      return "Permission denied";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case EIO:
      return "Device I/O error";
    case EISDIR:
    case ENOTDIR:
    case EROFS:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
    case ENOTEMPTY:
    case EXDEV:
    case EMLINK:
    case ENXIO:
    case ENODEV:
    case EINVAL:
      return "Path/File access error";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENOMEM:
      return "Out of memory";
    default:
      return std::strerror(error);
  }
}

}  // namespace quendal
