#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/os/system.h"

namespace host {

// The drives of the DOS view: the host root of each letter that exists, and
// C:'s current directory. They are read from the host once, on first use, so
// that a test can set the host up after constructing the view.
class DriveMap {
 public:
  static constexpr int kDriveC = 2;
  static constexpr int kDriveCount = 32;

  // Reads the working directory and TOVRINAX_DRIVES, the first time only.
  void Load(System& system);
  // Drive numbers count from 0 for A.
  bool Exists(int drive) const {
    return drive >= 0 && drive < kDriveCount && !roots_[static_cast<size_t>(drive)].empty();
  }
  // The host directory of an existing drive's root.
  const std::string& Root(int drive) const { return roots_[static_cast<size_t>(drive)]; }
  // C:'s current directory, as the components below "/".
  const std::vector<std::string>& CurrentComponents() const { return currentComponents_; }
  // The entries of TOVRINAX_DRIVES that map nothing, as they stand, with
  // why. Empty entries are not among them.
  struct Ignored {
    std::string entry;
    std::string reason;
  };
  const std::vector<Ignored>& IgnoredEntries() const { return ignored_; }

 private:
  bool loaded_ = false;
  std::vector<Ignored> ignored_;
  std::array<std::string, kDriveCount> roots_;  // empty: not mapped
  std::vector<std::string> currentComponents_;
};

}  // namespace host
