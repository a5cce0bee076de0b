// A new file made beside the name it is to have, and named only when complete.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "files/platform.h"

namespace quendal {

// A file created in the directory open on dirFd (which must stay open as long as this
// lives), open for reading and writing, and locked (flock) by this run until it is named. It is
// unnamed where the file system allows it, so that nothing is left if the process dies; elsewhere
// it has a hidden random name beside `base` and the termination signals are held back until it is
// named or removed. Unless Name is called, a named temporary file is removed when this ends. Errors
// are FatalError.
class NewFile {
 public:
  NewFile(int dirFd, const std::string& base, mode_t mode);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int Fd() const { return fd_.Get(); }
  // Gives the file the name `base` in its directory, replacing at once whatever stood
  // there: a symbolic link or a FIFO of that name is replaced, never written through.
  void Name(const std::string& base);
  // Gives the file the name `base`, removing first whatever stands there (never writing
  // through it): for a file whose name need not pass from old to new content in one step.
  // An unnamed file then never has a hidden name, so a kill leaves nothing but `base`.
  void NameOver(const std::string& base);
  // The descriptor, which stays open after this ends.
  FileDescriptor TakeDescriptor() { return std::move(fd_); }

 private:
  int dirFd_;
  FileDescriptor fd_;
  std::string temporaryName_;  // empty for an unnamed file, and once named
  std::optional<TerminationSignalsHeld> held_;
};

// A file of the run's own in the user's temporary folder (TMPDIR on POSIX systems, else
// /tmp), open for reading and writing, that the system removes once it is closed or the
// process ends: for data too large to keep in memory. Errors are FatalError.
FileDescriptor NewScratchFile();

// Removes the hidden files that runs killed while naming a NewFile for `base` (or any of
// `bases`, in one pass over the directory) left in the directory open on dirFd: regular
// files of this user whose names NewFile makes. A NewFile holds the lock of its file for
// as long as it has a hidden name, so the file of a live run, in this or another process,
// is never removed: safe at any time, with any other run working in the directory.
void RemoveLeftoverTemporaries(int dirFd, const std::string& base);
void RemoveLeftoverTemporaries(int dirFd, const std::vector<std::string>& bases);
// The same for the file `name` (relative to dirFd) in its own directory, the last part of
// the name taken as it is; a directory that cannot be opened is left alone.
void RemoveLeftoverTemporariesBeside(int dirFd, const std::string& name);

}  // namespace quendal
