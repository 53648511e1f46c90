/*
 * Keeps up to two directories open in a pair of slots, where recent_ marks the slot used last and
 * a miss refills the other one.
 */
#include "host/dosview/held_directories.h"

namespace host {

HeldDirectories::HeldDirectories(Files& files) : files_(files) {
  files_.AddDescriptorHolder(this);
}

HeldDirectories::~HeldDirectories() {
  // Unregistered first, so that files_ keeps no pointer to an object being destroyed.
  files_.RemoveDescriptorHolder(this);
  LetGo();
}

bool HeldDirectories::LetGo() {
  bool any = false;
  for (Entry& entry : held_) {
    any = any || entry.fd.IsOpen();
    Release(entry);
  }
  return any;
}

// The descriptor stays owned by its slot, so the caller must not close it; a second miss after
// this call replaces it.
int HeldDirectories::Held(const std::string& directory) {
  for (size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].fd.IsOpen() && held_[i].path == directory) {
      recent_ = i;
      return held_[i].fd.get();
    }
  }
  recent_ = 1 - recent_;
  Entry& entry = held_[recent_];
  Release(entry);
  int fd = -1;
  if (files_.OpenDirectory(directory, fd) != 0) return -1;
  entry.fd = OwnedDescriptor(files_, fd);
  entry.path = directory;
  return fd;
}

void HeldDirectories::Forget(const std::string& directory) {
  for (Entry& entry : held_) {
    if (entry.path == directory) Release(entry);
  }
}

void HeldDirectories::Release(Entry& entry) {
  entry.fd.Reset();
  entry.path.clear();
}

}  // namespace host
