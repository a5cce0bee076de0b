#include "files/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string_view>

#include "files/system_error.h"

namespace quendal {

namespace {

constexpr std::string_view SuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t SuffixLength = 6;

// Six characters of a name no other run is likely to pick at the same moment.
std::string RandomSuffix() {
  unsigned char bytes[SuffixLength];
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
  for (unsigned char b : bytes) suffix += SuffixAlphabet[b % SuffixAlphabet.size()];
  return suffix;
}

std::string TemporaryStem(const std::string& base) {
  std::string stem = ".";
  stem += base.substr(0, 200);
  stem += '.';
  return stem;
}

// Creates a hidden file of a fresh random name; returns its descriptor, sets name.
FileDescriptor CreateNamed(int dirFd, const std::string& stem, mode_t mode, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = stem + RandomSuffix();
    FileDescriptor fd(
        ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Valid()) return fd;
    if (errno != EEXIST || attempt == 100) ThrowSystemError(errno);
  }
}

// An unnamed file gets its name through its /proc entry, which needs no privilege.
bool CanNameUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

NewFile::NewFile(int dirFd, const std::string& base, mode_t mode) : dirFd_(dirFd) {
  if (CanNameUnnamedFiles()) {
    fd_ = FileDescriptor(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd_.Valid()) return;
    // File systems without unnamed files say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
      ThrowSystemError(errno);
  }
  held_.emplace();
  fd_ = CreateNamed(dirFd, TemporaryStem(base), mode, temporaryName_);
}

NewFile::~NewFile() {
  if (!temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
}

void NewFile::Name(const std::string& base) {
  if (temporaryName_.empty()) {
    // The name is given in two steps (a link to a fresh hidden name, then the rename over
    // base) because a link cannot replace an existing name; the signals are held back for
    // the instant the hidden name exists.
    const TerminationSignalsHeld held;
    std::string name;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    for (int attempt = 0;; ++attempt) {
      name = TemporaryStem(base) + RandomSuffix();
      if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || attempt == 100) ThrowSystemError(errno);
    }
    if (::renameat(dirFd_, name.c_str(), dirFd_, base.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dirFd_, name.c_str(), 0);
      ThrowSystemError(error);
    }
    return;
  }
  if (::renameat(dirFd_, temporaryName_.c_str(), dirFd_, base.c_str()) != 0)
    ThrowSystemError(errno);
  temporaryName_.clear();
  held_.reset();
}

void NewFile::NameOver(const std::string& base) {
  if (!temporaryName_.empty()) {
    Name(base);
    return;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
  // Another program may put something at the name between the removal and the link: it
  // is removed again, a few times, before giving up.
  for (int attempt = 0;; ++attempt) {
    if (::unlinkat(dirFd_, base.c_str(), 0) != 0 && errno != ENOENT) ThrowSystemError(errno);
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST || attempt == 10) ThrowSystemError(errno);
  }
}

void RemoveLeftoverTemporaries(int dirFd, const std::string& base) {
  const std::string stem = TemporaryStem(base);
  const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scanFd < 0) return;
  DIR* dir = ::fdopendir(scanFd);
  if (!dir) {
    ::close(scanFd);
    return;
  }
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != stem.size() + SuffixLength || !name.starts_with(stem) ||
        name.substr(stem.size()).find_first_not_of(SuffixAlphabet) != std::string_view::npos)
      continue;
    struct stat st;
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == self)
      ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace quendal
