#pragma once

#include <string>
#include <string_view>

#include "host/system.h"

// The DOS view of the host file system: drive letters, "\" and "/" separators,
// case-insensitive lookup of every component, 8.3 visibility of names.
namespace host {

enum class PathStatus {
  Found,    // the path names an existing entry
  Missing,  // its directory exists but the last component does not
  NoPath,   // a directory on the way does not exist (or is not a directory)
  NoDrive,  // the drive letter is not mapped
  BadName,  // not a valid path (empty, a component that cannot be a name)
};

struct ResolvedPath {
  PathStatus status = PathStatus::BadName;
  std::string hostPath;       // Found: the entry; Missing: where a new file of that name goes
  std::string hostDirectory;  // the containing directory on the host (Found and Missing)
  std::string hostName;       // the last component: as on the host, or as it would be created
};

class DosView {
 public:
  explicit DosView(System& system);
  ~DosView();
  DosView(const DosView&) = delete;
  DosView& operator=(const DosView&) = delete;

  // Resolves a DOS path (code page 850 text). A new name (Missing) is given its
  // lower-case host form.
  ResolvedPath Resolve(std::string_view dosPath);

  // Keep the directory indexes true across the program's own changes.
  void NoteCreated(const std::string& hostDirectory, const std::string& hostName);
  void NoteRemoved(const std::string& hostDirectory, const std::string& hostName);

  System& system() { return system_; }

 private:
  struct Impl;
  System& system_;
  Impl* impl_;
};

}  // namespace host
