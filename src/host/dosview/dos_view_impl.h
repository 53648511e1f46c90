#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/concurrency/look_ahead.h"
#include "host/dosview/directory_index.h"
#include "host/dosview/dos_view.h"
#include "host/dosview/drive_map.h"
#include "host/dosview/held_directories.h"
#include "host/dosview/walk_cache.h"

// What the files of the DOS view share. Only dos_view.cpp, dos_walk.cpp and
// name_lookup.cpp include it.
namespace host {

enum class LookupResult { Found, NotFound, NoDirectory };

// One DOS name looked up in one host directory.
struct Lookup {
  LookupResult result = LookupResult::NotFound;
  std::string hostName;
  FileInfo info;
};

struct DosView::Impl {
  explicit Impl(System& host) : system(host), held(host) {}

  System& system;
  DriveMap drives;
  DirectoryIndexes indexes;
  WalkCache walks;
  HeldDirectories held;
  bool listingsTrusted = false;  // see TrustListings
  uint64_t changes = 0;          // see ChangeCount
  // The answer of the last Query or QueryHostName, while nothing else has
  // used the view.
  struct {
    bool valid = false;
    std::string dosPath;   // the directory of a host name asked for
    std::string hostName;  // empty for a DOS path
    HostNameMatch match = HostNameMatch::ExactFirst;
    ResolvedPath resolved;
  } lastQuery;
  std::string foldedName;  // reused by FoldedKey
  DosView::AliasNaming nameAliases;
  // The walk under way is for a directory (ResolveDirectory): its last
  // component may be an alias too.
  bool directoryAsked = false;
  // The links refused so far, each told of once.
  std::function<void(const std::string&)> tellPassedOver;
  std::unordered_set<std::string> passedOver;
  // Host paths that a stat by the link rule found to be directories: a walk
  // that meets one on its way has nothing more to ask of it.
  std::unordered_set<std::string> checkedDirectories;
  void NotePassedOver(const std::string& directory, const std::string& name);
  // The answer fetched ahead for the name the run is about to ask for.
  struct {
    bool valid = false;
    std::string directory;
    std::string name;
    FetchedStat answer;
  } offered;

  // Forgets what only holds until the view is used for something else.
  void Forget() {
    lastQuery.valid = false;
    offered.valid = false;
  }
  // The answer offered for a name in a directory, or null.
  const FetchedStat* Offered(const std::string& directory, const std::string& name) const {
    if (!offered.valid || offered.name != name || offered.directory != directory) return nullptr;
    return &offered.answer;
  }

  // While Explain walks: where the walk stopped, filled in as it goes, and
  // the component by which it entered the directory it stands in (empty for
  // its start and after "." or "..").
  WalkReport* report = nullptr;
  std::string_view reportEntered;
  size_t reportEnteredAt = 0;

  // The walk from a DOS path to its answer, step by step (dos_walk.cpp).
  ResolvedPath Walk(std::string_view dosPath, bool emptyIsCurrent);
  // Walk into an answer whose strings are reused, so that a run of queries
  // keeps its buffers.
  void WalkInto(std::string_view dosPath, bool emptyIsCurrent, ResolvedPath& resolved);
  bool TakeDrive(std::string_view dosPath, bool emptyIsCurrent, int& drive, std::string_view& rest,
                 ResolvedPath& resolved);
  bool LookInWalkedDirectory(std::string_view dosPath, std::string_view rest,
                             ResolvedPath& resolved);
  Position StartOf(int drive, std::string_view rest) const;
  const Position* WalkedParent(std::string_view dosPath,
                               const std::vector<std::string_view>& parts);
  bool WalkDirectories(Position& at, const std::vector<std::string_view>& parts);
  bool StepOverDots(Position& at, std::string_view dots);
  bool EnterDirectory(Position& at, std::string_view part);
  int StatComponent(const std::string& directory, const std::string& name, FileInfo& info);
  void ResolveLast(const Position& at, std::string_view part, bool mustBeDirectory,
                   ResolvedPath& resolved);
  void ResolveDirectoryAt(const Position& at, ResolvedPath& resolved);
  // What the walk tells Explain (dos_walk.cpp).
  void ReportAt(size_t component, std::string_view part);
  void ReportStop(WalkStop stop, std::string_view hostDirectory, std::string_view hostPath,
                  int error = 0);
  void ReportSplitFailure(Position& at, const std::vector<std::string_view>& parts);
  void ReportMissing(const Position& at, std::string_view part);
  void ReportStuck(const Position& at);
  void ReportLast(const ResolvedPath& resolved, bool mustBeDirectory);
  // A host name in the directory a DOS path names.
  void WalkToHostName(std::string_view dosDirectory, const std::string& hostName,
                      HostNameMatch match, ResolvedPath& resolved);

  // One name in one directory (name_lookup.cpp).
  Lookup Find(const std::string& directory, std::string_view dosName, bool last);
  LookupResult FindHostName(const std::string& directory, const std::string& hostName,
                            HostNameMatch match, std::string& foundName, FileInfo& info);
  // exact is the host name tried first; dosName, when not empty, the DOS name
  // it stands for. ExactOnly finds nothing but exact.
  LookupResult FindNamed(const std::string& directory, const std::string& exact,
                         std::string_view dosName, bool last, std::string& foundName,
                         FileInfo& info, HostNameMatch match = HostNameMatch::ExactFirst);
  // A directory that no host name matches, by its alias in the listing; false
  // when no name appears under it.
  bool FindByAlias(const std::string& directory, std::string_view dosName, bool last,
                   Lookup& found);
  const std::string& FoldedKey(const std::string& exact, std::string_view dosName);
  int ExactStat(const std::string& directory, const std::string& name, bool last, FileInfo& info);
  int StatName(const std::string& directory, const std::string& name, FileInfo& info);
};

}  // namespace host
