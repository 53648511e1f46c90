/*
 * Holds one directory open together with its host, its path and a cached answer on its file
 * system's speed. Both ways of opening start with Close, so a failed one leaves nothing held.
 */
#include "host/os/held_directory.h"

#include <cerrno>
#include <utility>

namespace host {

int HeldDirectory::Open(Files& files, const std::string& path) {
  Close();
  int fd = -1;
  if (const int error = files.OpenDirectory(path, fd); error != 0) return error;
  files_ = &files;
  fd_ = OwnedDescriptor(files, fd);
  path_ = path;
  return 0;
}

int HeldDirectory::OpenInside(const HeldDirectory& parent, const std::string& name) {
  // A directory passed as its own parent is closed here and gives EBADF.
  Close();
  if (!parent.IsOpen()) return EBADF;
  int fd = -1;
  if (const int error = parent.files_->OpenDirectoryAt(parent.descriptor(), name, fd); error != 0) {
    return error;
  }
  files_ = parent.files_;
  fd_ = OwnedDescriptor(*files_, fd);
  path_ = parent.path_;
  // Parent / and name a give /a, not //a.
  if (path_.empty() || path_.back() != '/') path_ += '/';
  path_ += name;
  return 0;
}

void HeldDirectory::Close() {
  fd_.Reset();
  path_.clear();
  // The next directory may lie elsewhere, so it is asked about anew.
  kind_ = Kind::Unknown;
}

bool HeldDirectory::OnSlowFileSystem() const {
  // Asked by the path: the answer only tunes how changes are made, never
  // where they go.
  if (kind_ == Kind::Unknown && files_ != nullptr) {
    kind_ = files_->OnSlowFileSystem(path_) ? Kind::Slow : Kind::Local;
  }
  return kind_ == Kind::Slow;
}

}  // namespace host
