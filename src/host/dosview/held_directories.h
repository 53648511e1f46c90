#pragma once

#include <array>
#include <string>

#include "host/os/files.h"
#include "host/os/owned_descriptor.h"

namespace host {

// Directories of files looked up, held open: a run of lookups in one
// directory then costs one stat each, relative to it. Two, since a copy
// alternates between a source and a destination directory; the one used less
// recently gives way.
// They are let go whenever the process runs short of descriptors.
class HeldDirectories : public DescriptorHolder {
 public:
  explicit HeldDirectories(Files& files);
  ~HeldDirectories();
  HeldDirectories(const HeldDirectories&) = delete;
  HeldDirectories& operator=(const HeldDirectories&) = delete;

  // The held descriptor of a directory, or -1 where it does not open.
  int Held(const std::string& directory);
  // Lets a directory go (it was removed).
  void Forget(const std::string& directory);
  bool LetGo() override;

 private:
  struct Entry {
    std::string path;
    OwnedDescriptor fd;
  };
  void Release(Entry& entry);

  Files& files_;
  std::array<Entry, 2> held_;
  size_t recent_ = 0;
};

}  // namespace host
