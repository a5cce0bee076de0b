// A private hidden folder in which a run makes many new files before putting them in place
// together, and the removal of such folders that killed runs left.
#pragma once

#include <string>

#include "files/descriptor.h"

namespace quendal {

// A folder ".quendal-staging.XXXXXX" (six random letters and digits), mode 0700, made in
// the directory open on dirFd (which must stay open as long as this lives). The run holds
// an exclusive lock on it for as long as it lives, so that RemoveLeftoverStaging in
// another run never removes it; files made in it are moved out by rename (same file
// system). When this ends, whatever is still in it is removed with it. Errors are
// FatalError.
class StagingFolder {
 public:
  explicit StagingFolder(int dirFd);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  int Fd() const { return fd_.Get(); }
  const std::string& Name() const { return name_; }

 private:
  int dirFd_;
  std::string name_;
  FileDescriptor fd_;
};

// Removes the staging folders that killed runs left in the directory open on dirFd: those
// of this user whose lock no live run holds, with the regular files in them. Anything
// else in such a folder keeps it.
void RemoveLeftoverStaging(int dirFd);

// True when the regular files open on a and b hold the same bytes (both read from their
// start with pread; the descriptors' offsets are not moved). A read error counts as a
// difference.
bool SameBytes(int a, int b);

}  // namespace quendal
