#pragma once

#include <cstdint>

namespace host {

// What tells one file from another however it is reached: the device that
// holds it and its number there. Two names, descriptors or stats are of the
// same file exactly when their identities are equal.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace host
