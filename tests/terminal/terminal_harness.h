// What the terminal tests share: a pseudo-terminal played from its master side, the
// comparison of terminal modes, whole reads and writes of a descriptor, a key awaited.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "terminal/terminal.h"

namespace quendal::testing {

inline bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline void WriteBytes(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

inline std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

// The next key, polling as the field editor does; Escape after about 10 s without one.
inline Text AwaitKey(Console& c) {
  for (int i = 0; i < 200; ++i)
    if (Text key = PollKey(c); !key.empty()) return key;
  return "timeout";
}

// A pseudo-terminal of the given size; the test plays the terminal on the master side.
class Pty {
 public:
  explicit Pty(int columns = 80, int rows = 25) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave, TIOCSWINSZ, &ws);
    tcgetattr(slave, &before);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    ::close(master);
  }
  int master = -1;
  int slave = -1;
  termios before{};
};

}  // namespace quendal::testing
