// The references of the update benchmark: the least that each way of writing the image's
// bytes durably can cost on this machine. Run in a directory holding QUEN-DAL.HEX:
//
//   quendal-floor cp              copy it into a new file, nothing flushed (as cp does)
//   quendal-floor durable-write   copy it into a new file and fsync that file
//   quendal-floor atomic-replace  copy it into a temporary file, fsync, rename over the
//                                 image, fsync the directory
//   quendal-floor working-file    what the dialogue's design cannot do without: copy the
//                                 image to actual.hex, copy that to a temporary file with
//                                 writeback started every 8 MiB, fsync, rename over the
//                                 image, fsync the directory, delete actual.hex
//   quendal-floor batch N         the least a durable batch of N board files can cost: the
//                                 image read once, written to N new files under temporary
//                                 names in a new folder boards, one syncfs, each renamed to
//                                 its name, the folder fsynced
//   quendal-floor batch-fsync N   the same with one fsync per file in place of the syncfs
//   quendal-floor batch-threads N the same with the files' fsyncs issued together from 16
//                                 threads (the file system may merge them into one commit)
//
// Copies go through copy_file_range, in the kernel, so that the reference holds no work
// of a user-space loop. Exit code 0 when done, 1 with a message on a failed call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* Image = "QUEN-DAL.HEX";
constexpr off_t WritebackStep = 8 << 20;

struct Failure {
  std::string call;
  int error;
};

int Check(int result, const std::string& call) {
  if (result < 0) throw Failure{call, errno};
  return result;
}

int OpenNew(const char* name) {
  return Check(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
               std::string("open ") + name);
}

// Copies the whole of in to out in the kernel; with writeback, starts writing each
// WritebackStep bytes to the disk as soon as they are copied.
void CopyAll(int in, int out, bool writeback) {
  off_t done = 0, flushedTo = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n < 0) throw Failure{"copy_file_range", errno};
    if (n == 0) break;
    done += n;
    while (writeback && done - flushedTo >= WritebackStep) {
      Check(::sync_file_range(out, flushedTo, WritebackStep, SYNC_FILE_RANGE_WRITE),
            "sync_file_range");
      flushedTo += WritebackStep;
    }
  }
}

void CopyFile(const char* from, const char* to, bool writeback, bool durable) {
  const int in = Check(::open(from, O_RDONLY | O_CLOEXEC), std::string("open ") + from);
  const int out = OpenNew(to);
  CopyAll(in, out, writeback);
  if (durable) Check(::fsync(out), "fsync");
  Check(::close(out), "close");
  ::close(in);
}

void SyncDirectory() {
  const int dir = Check(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open .");
  Check(::fsync(dir), "fsync .");
  ::close(dir);
}

void ReplaceImage(const char* from, bool writeback) {
  const char* temporary = "QUEN-DAL.tmp";
  CopyFile(from, temporary, writeback, true);
  Check(::rename(temporary, Image), "rename");
  SyncDirectory();
}

// The whole image in memory.
std::string ReadWhole(const char* name) {
  const int in = Check(::open(name, O_RDONLY | O_CLOEXEC), std::string("open ") + name);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = Check(static_cast<int>(::read(in, buffer, sizeof buffer)), "read")) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(in);
  return bytes;
}

enum class BatchSync { FileSystem, EachFile, Threads };

void Batch(int count, BatchSync sync) {
  const std::string bytes = ReadWhole(Image);
  Check(::mkdir("boards", 0777), "mkdir boards");
  const int dir = Check(::open("boards", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open boards");
  std::vector<int> open;
  for (int i = 0; i < count; ++i) {
    const std::string temporary = ".b" + std::to_string(i) + ".tmp";
    const int fd = Check(
        ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), "openat");
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw Failure{"write", errno};
    if (sync == BatchSync::EachFile) Check(::fsync(fd), "fsync");
    if (sync == BatchSync::Threads)
      open.push_back(fd);
    else
      Check(::close(fd), "close");
  }
  if (sync == BatchSync::FileSystem) Check(::syncfs(dir), "syncfs");
  if (sync == BatchSync::Threads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t i = t; i < open.size(); i += 16) Check(::fsync(open[i]), "fsync");
      });
    for (auto& thread : threads) thread.join();
    for (int fd : open) Check(::close(fd), "close");
  }
  for (int i = 0; i < count; ++i) {
    const std::string temporary = ".b" + std::to_string(i) + ".tmp";
    const std::string name = "b" + std::to_string(i) + ".hex";
    Check(::renameat(dir, temporary.c_str(), dir, name.c_str()), "renameat");
  }
  Check(::fsync(dir), "fsync boards");
  ::close(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const int count = argc == 3 ? std::atoi(argv[2]) : 0;
  try {
    if (mode == "cp") {
      CopyFile(Image, "copy.hex", false, false);
    } else if (mode == "durable-write") {
      CopyFile(Image, "copy.hex", false, true);
    } else if (mode == "atomic-replace") {
      ReplaceImage(Image, false);
    } else if (mode == "working-file") {
      CopyFile(Image, "actual.hex", false, false);
      ReplaceImage("actual.hex", true);
      Check(::unlink("actual.hex"), "unlink actual.hex");
    } else if (mode == "batch" && count > 0) {
      Batch(count, BatchSync::FileSystem);
    } else if (mode == "batch-fsync" && count > 0) {
      Batch(count, BatchSync::EachFile);
    } else if (mode == "batch-threads" && count > 0) {
      Batch(count, BatchSync::Threads);
    } else {
      std::fprintf(stderr,
                   "usage: quendal-floor cp|durable-write|atomic-replace|working-file|"
                   "batch N|batch-fsync N|batch-threads N\n");
      return 2;
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "quendal-floor %s: %s: %s\n", mode.c_str(), failure.call.c_str(),
                 std::strerror(failure.error));
    return 1;
  }
  return 0;
}
