#pragma once

#include <utility>

#include "host/os/files.h"

namespace host {

// A descriptor of the host's that is held for longer than one call: closed
// through the host that gave it (Files::Close) when it is destroyed or reset.
// It moves, it is not copied; a moved-from one holds nothing.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  // Takes fd over; a negative fd is nothing to hold.
  OwnedDescriptor(Files& files, int fd) : files_(&files), fd_(fd) {}
  ~OwnedDescriptor() { Reset(); }
  OwnedDescriptor(OwnedDescriptor&& other) noexcept
      : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      files_ = other.files_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it: the caller closes it now.
  int Release() { return std::exchange(fd_, -1); }
  // Closes it now: the host's error, 0 when nothing was held.
  int Reset() {
    if (fd_ < 0) return 0;
    return files_->Close(std::exchange(fd_, -1));
  }

 private:
  Files* files_ = nullptr;
  int fd_ = -1;
};

}  // namespace host
