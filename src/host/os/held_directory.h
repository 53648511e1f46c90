#pragma once

#include <string>

#include "host/os/files.h"
#include "host/os/owned_descriptor.h"

namespace host {

// A directory held open: the changes made in it go through its descriptor
// (the *At calls of Files), so a rename of its path, or a link put in its
// place, never leads them anywhere else. It knows the host path it was opened
// by, which names it in messages and in the view's indexes. Closed by its
// destructor; it moves, it is not copied.
class HeldDirectory {
 public:
  // Opens the directory at a host path, letting go of the one held before.
  // 0 or the host's error (nothing is held then).
  int Open(Files& files, const std::string& path);
  // Opens the directory of that name inside one held open, never through a
  // link; its path is the parent's and the name.
  int OpenInside(const HeldDirectory& parent, const std::string& name);
  void Close();

  bool IsOpen() const { return fd_.IsOpen(); }
  int descriptor() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Whether it is on a network or FUSE file system (Files::OnSlowFileSystem),
  // asked once while it is held.
  bool OnSlowFileSystem() const;

 private:
  Files* files_ = nullptr;  // the host that holds it
  OwnedDescriptor fd_;
  std::string path_;
  enum class Kind { Unknown, Slow, Local };
  mutable Kind kind_ = Kind::Unknown;
};

}  // namespace host
