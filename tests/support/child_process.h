// Runs a test body in a child process, for what a test process must not do to itself:
// lower a resource limit, or give up root to meet permission bits as an ordinary user.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quendal::testing {

// Runs prepare, then body, in a child process and gives the text body returned, or a
// note that prepare failed, that body threw, or that the child did not end normally.
inline std::string InChildProcess(const std::function<bool()>& prepare,
                                  const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "(pipe failed)";
  const pid_t pid = ::fork();
  if (pid < 0) return "(fork failed)";
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string text = "(preparing the child failed)";
    if (prepare()) {
      try {
        text = body();
      } catch (...) {
        text = "(body threw)";
      }
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no destructors: the parent's objects are the parent's to clean up
  }
  ::close(pipeFds[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child ended abnormally)";
  return text;
}

// Files of the child may not grow beyond limit bytes; SIGXFSZ is ignored, as the program
// does, so that a write past the limit fails with EFBIG instead of ending the process.
inline std::function<bool()> FileSizeLimit(rlim_t limit) {
  return [limit] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limits{limit, limit};
    return ::setrlimit(RLIMIT_FSIZE, &limits) == 0;
  };
}

// The child runs as an ordinary user: permission bits do not stop root, so root becomes
// nobody, with the scratch directory opened to search.
inline std::function<bool()> AsOrdinaryUser(const std::filesystem::path& scratch) {
  return [scratch] {
    if (::geteuid() != 0) return true;
    constexpr uid_t Nobody = 65534;
    return ::chmod(scratch.c_str(), 0755) == 0 && ::setgroups(0, nullptr) == 0 &&
           ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
  };
}

}  // namespace quendal::testing
