#include "host/held_directory.h"

#include <cerrno>
#include <utility>

namespace host {

HeldDirectory::~HeldDirectory() {
  Close();
}

HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept
    : system_(other.system_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
  if (this != &other) {
    Close();
    system_ = other.system_;
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int HeldDirectory::Open(System& system, const std::string& path) {
  Close();
  int fd = -1;
  if (const int error = system.OpenDirectory(path, fd); error != 0) return error;
  system_ = &system;
  fd_ = fd;
  path_ = path;
  return 0;
}

int HeldDirectory::OpenInside(const HeldDirectory& parent, const std::string& name) {
  Close();
  if (!parent.IsOpen()) return EBADF;
  int fd = -1;
  if (const int error = parent.system_->OpenDirectoryAt(parent.fd_, name, fd); error != 0) {
    return error;
  }
  system_ = parent.system_;
  fd_ = fd;
  path_ = parent.path_;
  if (path_.empty() || path_.back() != '/') path_ += '/';
  path_ += name;
  return 0;
}

void HeldDirectory::Close() {
  if (fd_ >= 0) system_->Close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace host
