#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

// A tmpfs mounted at a directory while it lives (a small disk that fills);
// why is set when it cannot be (mounting needs root).
namespace tvxtest {

struct MountedTmpfs {
  MountedTmpfs(const std::string& at, const char* options) {
    if (mount("tvxsmall", at.c_str(), "tmpfs", 0, options) == 0) {
      path = at;
    } else {
      why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
  }
  ~MountedTmpfs() {
    if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
  }
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;
  std::string path;
  std::string why;
};

}  // namespace tvxtest
