#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos_view.h"
#include "host/system.h"

namespace tvx {

// The copies that a list-only run decided on and did not make. The rest of the
// run sees each one as a real run sees its own copy: a regular file of the
// destination's name with its source's size and stamp, in the answers about
// that name and in the listing of a later search of its directory. Empty in
// every other run.
class PlannedCopies {
 public:
  explicit PlannedCopies(host::System& system);

  bool empty() const { return directories_.empty(); }

  // A copy of source (as the search found it) to destination (the view's answer
  // about it, planned copies included). A destination that is neither found nor
  // missing is not noted: the copy could not be made there.
  void Note(const host::ResolvedPath& destination, const host::ResolvedPath& source);

  // The answer about a path as the planned copies would have left it: the path
  // itself when none was planned for its name in its directory. The answer
  // stays valid until the next call.
  const host::ResolvedPath& Over(const host::ResolvedPath& path);

  // The planned files of one directory, as a search of it sees them.
  class Directory {
   public:
    // Adds the names of the new files planned here that the listing lacks, in
    // the order they were planned.
    void AddNewNames(host::NameList& listing) const;
    // What a planned file of that host name would be; null when none is.
    const host::FileInfo* InfoOf(std::string_view hostName) const;

   private:
    friend class PlannedCopies;
    struct File {
      std::string hostName;
      host::FileInfo info;
    };
    std::unordered_map<std::string, File> byFolded_;
    std::vector<std::string> created_;  // names where no file was before
  };
  // Null when nothing is planned in that host directory.
  const Directory* In(const std::string& hostDirectory);

 private:
  // One key for one directory however its path reached it (links, "..").
  const std::string& KeyOf(const std::string& hostDirectory);

  host::System& system_;
  uint32_t umask_ = 0;
  bool umaskKnown_ = false;
  std::unordered_map<std::string, Directory> directories_;
  std::unordered_map<std::string, std::string> keys_;
  std::string folded_;
  host::ResolvedPath answer_;
};

}  // namespace tvx
