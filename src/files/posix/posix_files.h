// What the POSIX side of the file layer shares within itself: a file's identity from its
// status, and the names in an open directory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include "files/paths.h"

namespace quendal::posix {

FileIdentity IdentityOfStatus(const struct stat& st);

// The names in the directory open on dirFd, "." and ".." left out, read through a
// descriptor of the listing's own (dirFd stays as it is); none when it cannot be listed.
class DirectoryListing {
 public:
  explicit DirectoryListing(int dirFd);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  // The next name, or nullptr after the last.
  const char* Next();

 private:
  DIR* dir_ = nullptr;
};

}  // namespace quendal::posix
