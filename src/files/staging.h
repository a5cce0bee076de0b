// A private hidden folder in which a run makes many new files before putting them in place
// together, what stands at the names they are to take, and the removal of such folders that
// killed runs left.
#pragma once

#include <string>

#include "files/descriptor.h"
#include "files/paths.h"
#include "files/platform.h"

namespace quendal {

// What stands at a name where a file is to be moved out of a staging folder, as the move
// will find it: the last part of the name is never followed when it is a link.
struct StagingTarget {
  enum class Kind { Missing, Regular, SymbolicLink, Directory, Fifo, Device, Other };
  Kind kind = Kind::Missing;
  // The system's error looking at the name (kind is then Missing), or EACCES for a regular
  // file this user may not replace (or one without any write permission bit: it is to stay
  // as it is); 0 else.
  int error = 0;
  FileIdentity identity;  // of a regular file
  KeptOfFile kept;        // what a file moved over a regular file keeps of it
};
StagingTarget LookAtTarget(int dirFd, const std::string& name);

// A folder ".quendal-staging.XXXXXX" (six random letters and digits), hidden, and private
// to this user where folders have permissions (mode 0700), made in the directory open on
// dirFd (which must stay open as long as this lives). The run holds it (a lock, or a
// handle that shares no deletion) for as long as it lives, so that RemoveLeftoverStaging in
// another run never removes it; files made in it are moved out into dirFd's directory, on
// the same volume. When this ends, whatever is still in it is removed with it. Errors are
// FatalError.
class StagingFolder {
 public:
  explicit StagingFolder(int dirFd);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& Name() const { return name_; }

  // A new file `name` in the folder, never one that is there already, open for reading and
  // writing. One that is to replace a file (`replacing`: what it keeps of it) stays
  // private to this user until Finish gives it what it keeps.
  FileDescriptor Create(const std::string& name, const KeptOfFile* replacing);
  // Closes a file made by Create once written, its writes known to have landed: it gets
  // what it keeps of the file it replaces, and where files are made durable one by one it
  // is flushed to its disk first.
  void Finish(FileDescriptor fd, const KeptOfFile* replacing);
  // True when the file open on fd holds the same bytes as the regular file at `name` in
  // dirFd's directory (never read through a link or from a device).
  bool SameAsTarget(int fd, const std::string& name) const;
  // Removes a file made here that is not to be moved out.
  void Discard(const std::string& name);
  // A scratch file of the run's own, open for reading and writing and gone once closed:
  // in memory where the system has such files, else a hidden file in this folder.
  FileDescriptor Scratch();
  // Makes every file finished here durable: 0 or the error number.
  int MakeDurable();
  // Moves `name` out over the same name in dirFd's directory, replacing at once the file
  // there, never writing through what stands there. FatalError.
  void MoveOut(const std::string& name);

 private:
  int dirFd_;
  std::string name_;
  FileDescriptor fd_;
};

// Removes the staging folders that killed runs left in the directory open on dirFd: those
// of this user that no live run holds, with the regular files in them. Anything else in
// such a folder keeps it.
void RemoveLeftoverStaging(int dirFd);

// Makes the names made, moved or removed in the directory open on dirFd durable: 0 or the
// error number (none where the moves were written through, or the file system cannot
// flush a directory).
int FlushDirectory(int dirFd);

// True when the regular files open on a and b hold the same bytes (both read from their
// start at offsets; the descriptors' positions are not moved). A read error counts as a
// difference.
bool SameBytes(int a, int b);

}  // namespace quendal
