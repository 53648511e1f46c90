#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/run_error.h"
#include "fileservices/failure_detail.h"
#include "host/concurrency/directory_prefetch.h"
#include "host/os/file_identity.h"
#include "host/os/held_directory.h"

namespace tvx {

struct Run;

// Applies a specification to the directive's source directory and then,
// depth first in byte order of host names, to every subdirectory the tree
// holds, against the destination's subdirectory of the same host name; the
// specification is missing only when it found no file anywhere.
void UpdateFileSpecInTree(Run& run, std::string_view spec);

// One specification's walk over the tree. Only the directories on the way
// down from the directive's source directory are held; nothing is kept of a
// directory once it is done.
class TreeWalk {
 public:
  TreeWalk(Run& run, std::string_view spec);
  ~TreeWalk();
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // The number of files the specification found in the whole tree.
  int64_t Walk();
  // Makes the destination directory of the search under way, and those above
  // it not made yet; a list-only run notes them as ones it would make. Under
  // /C, a directory that cannot be made is reported once and passed over:
  // what failed (nullptr when the directory is there).
  const FailureDetail* MakeDestination();
  // Where the destination directory of the search under way is on the host,
  // made or not.
  const std::string& DestinationPath() const;

 private:
  struct Level;
  struct Subdirectory {
    std::string name;
    std::string dosName;  // what names it in a DOS path: its host name or its alias
    uint32_t permissions = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    host::FileIdentity identity;
    bool foldsAlike = false;  // with another entry of its directory
  };

  void Visit(Level& level);
  // The subdirectories of a level that the tree holds, in byte order; what
  // was fetched ahead of the level, when it is still true, into fetched.
  bool ListSubdirectories(const Level& level, std::vector<Subdirectory>& found,
                          std::unique_ptr<host::PrefetchedDirectory>& fetched);
  // Has the subdirectories fetched ahead, as the walk comes to them next.
  void FetchAhead(const Level& level, const std::vector<Subdirectory>& subdirectories);
  // tell: whether the record is told of the ones left out.
  bool Admitted(const Level& level, const std::string& name, const host::FileInfo& info, bool tell);
  bool Enter(Level& parent, const Subdirectory& sub, Level& child);
  bool FindDestination(const Level& parent, const Subdirectory& sub, Level& child);
  // What names a destination subdirectory in a DOS path; empty when nothing
  // does. made: it is still to be made in its parent (whose listing gains it).
  std::string DestinationDosName(const host::HeldDirectory& parent, const std::string& name,
                                 bool made);
  bool Blocked(Level& child, RunError error, const FailureDetail& detail);
  void Leave(Level& parent, Level& child);
  bool MakeOne(size_t depth);
  // What made a level of the way down fail under /C, or nullptr.
  const FailureDetail* FailureOnTheWay() const;
  host::HeldDirectory& DestinationOf(size_t depth);

  Run& run_;
  std::string spec_;
  host::FileIdentity destinationRoot_;
  std::vector<Level*> chain_;                    // the levels on the way down, the root first
  host::DirectoryPrefetch* prefetch_ = nullptr;  // while the walk fetches ahead
  int64_t found_ = 0;
};

}  // namespace tvx
