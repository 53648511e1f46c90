/*
 * Keeps two directories open and hands out descriptors it still owns; a later Held, Forget or
 * LetGo may close them.
 */
#include "host/held_directories.h"

namespace host {

HeldDirectories::HeldDirectories(System& system) : system_(system) {
  system_.AddDescriptorHolder(this);
}

HeldDirectories::~HeldDirectories() {
  // Removed first, so that the host cannot ask a dying holder.
  system_.RemoveDescriptorHolder(this);
  LetGo();
}

bool HeldDirectories::LetGo() {
  bool any = false;
  for (Entry& entry : held_) {
    any = any || entry.fd >= 0;
    Release(entry);
  }
  return any;
}

int HeldDirectories::Held(const std::string& directory) {
  for (size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].fd >= 0 && held_[i].path == directory) {
      recent_ = i;
      return held_[i].fd;
    }
  }
  // With slot 0 used last, slot 1 gives way.
  recent_ = 1 - recent_;
  Entry& entry = held_[recent_];
  Release(entry);
  int fd = -1;
  // This call may itself bring on LetGo, so the entry is filled only afterwards.
  if (system_.OpenDirectory(directory, fd) != 0) return -1;
  entry.fd = fd;
  entry.path = directory;
  return fd;
}

void HeldDirectories::Forget(const std::string& directory) {
  for (Entry& entry : held_) {
    if (entry.path == directory) Release(entry);
  }
}

void HeldDirectories::Release(Entry& entry) {
  if (entry.fd >= 0) system_.Close(entry.fd);
  entry.fd = -1;
  entry.path.clear();
}

}  // namespace host
