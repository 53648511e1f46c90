/*
 * Holds one directory open with its path; Open lets the former go first, so a failure leaves
 * nothing held.
 */
#include "host/held_directory.h"

namespace host {

int HeldDirectory::Open(Files& files, const std::string& path) {
  Close();
  int fd = -1;
  if (const int error = files.OpenDirectory(path, fd); error != 0) return error;
  fd_ = OwnedDescriptor(files, fd);
  path_ = path;
  return 0;
}

void HeldDirectory::Close() {
  fd_.Reset();
  path_.clear();
}

}  // namespace host
