#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dosview/drive_map.h"
#include "host/dosview/host_path.h"
#include "host/os/system.h"

// The DOS view of the host file system: drive letters, "\" and "/" separators,
// case-insensitive lookup of every component, 8.3 visibility of names.
namespace host {

struct FetchedStat;

enum class PathStatus {
  Found,    // the path names an existing entry
  Missing,  // its directory exists but the last component does not
  NoPath,   // a directory on the way does not exist (or is not a directory)
  NoDrive,  // the drive letter is not mapped
  BadName,  // not a valid path (empty, a component that cannot be a name)
  TooLong,  // longer than kLongestHostPath as its text or as the host path it leads to
};

struct ResolvedPath {
  PathStatus status = PathStatus::BadName;
  std::string hostPath;       // Found: the entry; Missing: where a new file of that name goes
  std::string hostDirectory;  // the containing directory on the host (Found and Missing)
  std::string hostName;       // the last component: as on the host, or as it would be created
  // Found: the entry as Stat sees it, links followed; a broken link is FileType::Other.
  FileInfo info;
};

// How a host name found in another directory is looked up: exact, else
// without regard to case; or exactly (a name that folds alike with another of
// its own directory must never meet the destination of the other).
enum class HostNameMatch { ExactFirst, ExactOnly };

// Where a walk from a DOS path stopped, and why (DosView::Explain).
enum class WalkStop {
  NoComponent,      // a drive, a root or nothing: there was no component to walk
  Reached,          // the last component names an entry: hostPath, info
  NoDrive,          // the drive (driveLetter) is not mapped
  TooLong,          // longer than kLongestHostPath as its text or as the host path it leads to
  Wildcard,         // "?" or "*" in the path
  BadName,          // a component that cannot be a name, in the directory hostPath
  Missing,          // hostPath is not there
  NotADirectory,    // hostPath, on the way or before a trailing separator, is no directory
  LinkNotFollowed,  // hostPath is a link that the link rule refused (link_rule.h)
  Unreadable,       // the directory hostPath could not be read
};

struct WalkReport {
  WalkStop stop = WalkStop::NoComponent;
  // The component it stopped at, counting from 0 the components after the
  // drive, empty ones left out: the one hostPath names, or the one to be
  // looked up in a directory reached otherwise (a drive's root, the current
  // directory, by "." or ".."); 0 when it stopped before the first (a drive,
  // the text too long, a wildcard).
  size_t component = 0;
  std::string componentName;  // as the DOS path has it
  char driveLetter = 0;       // the character before the colon; 0 for none
  // The path ends in a separator after its last component, so that it names a
  // directory whatever was asked for.
  bool directoryNamed = false;
  std::string hostPath;       // the entry or directory it stopped at
  std::string hostDirectory;  // the host directory it stood in then
  // The host's error for hostPath: that of a stat for Missing (ENOENT when it
  // has none), ENOTDIR for NotADirectory, that of the directory or EACCES for
  // Unreadable and BadName; for Reached, that of following a FileType::Other.
  int error = 0;
  FileInfo info;  // Reached: the entry as Resolve sees it
};

class DosView {
 public:
  explicit DosView(System& system);
  ~DosView();
  DosView(const DosView&) = delete;
  DosView& operator=(const DosView&) = delete;

  // Resolves a DOS path (code page 850 text). A new name (Missing) is given its
  // lower-case host form. "X:" alone, a drive root and paths ending in "." or
  // ".." name directories.
  ResolvedPath Resolve(std::string_view dosPath);
  // Resolve for questions that change nothing (existence, stamps): asking for
  // the same path again straight after gives the same answer without going to
  // the host. Every other call of the view forgets the answer, and so does
  // anything that reaches a file through the view. The answer stays valid
  // until the next call of the view.
  const ResolvedPath& Query(std::string_view dosPath);
  // Query for a host name, as the program found it in another directory, in
  // the directory that a DOS path names (empty: the current directory): the
  // entry of that host name (exact, else without regard to case, unless match
  // asks for it exactly), never one found by an alias; Missing gives the host
  // name itself as the new file's.
  const ResolvedPath& QueryHostName(std::string_view dosDirectory, const std::string& hostName,
                                    HostNameMatch match = HostNameMatch::ExactFirst);
  // Resolves the directory part of a search pattern: Found only for a directory.
  // An empty path is the current directory of the current drive.
  ResolvedPath ResolveDirectory(std::string_view dosPath);
  // Walks a DOS path as Resolve does, but afresh, without the walks it
  // remembers, and tells where and why the walk stopped. Meant for a path
  // that has failed: it asks the host more than Resolve does.
  WalkReport Explain(std::string_view dosPath);

  // Drive numbers count from 0 for A. C always exists; other drives exist when
  // TOVRINAX_DRIVES maps them.
  bool DriveExists(int drive);
  // The host directory of an existing drive's root.
  std::string DriveRoot(int drive);
  // The entries of TOVRINAX_DRIVES that map no drive (see DriveMap).
  const std::vector<DriveMap::Ignored>& IgnoredDriveEntries();
  // The drive a character before a colon names: any character counts by its low
  // five bits, so "c" is C and "1" is Q. -1 for none.
  static int DriveNumber(char letter);

  // An answer about hostName in hostDirectory fetched ahead (look_ahead.h):
  // the lookups of that very name there take it instead of asking the host,
  // until any other call of the view than Query.
  void OfferFetched(const std::string& hostDirectory, std::string_view hostName,
                    const FetchedStat& answer);

  // The program's temporary names (temporary_name.h) for hostName in a host
  // directory, as the directory's index knows them: it is listed when it has
  // none yet. 0 or the error of the listing.
  int TemporaryNamesFor(const std::string& hostDirectory, const std::string& hostName,
                        std::vector<std::string>& names);
  // The names (or cut forms of names) that temporary names in a host
  // directory stand for, as its index knows them. 0 or the error of the
  // listing.
  int NamesWithTemporaries(const std::string& hostDirectory, std::vector<std::string>& names);

  // Keep the directory indexes true across the program's own changes.
  void NoteCreated(const std::string& hostDirectory, const std::string& hostName);
  void NoteRemoved(const std::string& hostDirectory, const std::string& hostName);
  // Any other change the program made to an entry (its contents, stamp,
  // bits or owner).
  void NoteChanged();
  // How many changes the program has noted so far: what was fetched ahead
  // while it stays the same was fetched after the program's last change.
  uint64_t ChangeCount() const;
  // Lets go of what is kept of a host directory the run is done with (its
  // index), so that a walk over many directories keeps no state per
  // directory; it is listed again if asked about.
  void LetGoOf(const std::string& hostDirectory);
  // How many directories have their indexes kept.
  size_t IndexedDirectoryCount() const;
  // For a run that changes nothing: a name that a directory's listing lacks is
  // missing, without a look at the host for it each time. What another program
  // makes there meanwhile such a run could not foresee anyway.
  void TrustListings();
  // Whether such a run answers every name asked for in a host directory from
  // its listing, which is empty: a look at each name there would be wasted.
  bool AnswersFromEmptyListing(const std::string& hostDirectory);

  // A link that the link rule refused (link_rule.h) counts as a system file;
  // tell hears of each, by its host path, once in a run. Only the run's own
  // thread notes them.
  void OnLinkPassedOver(std::function<void(const std::string& hostPath)> tell);
  void NoteLinkPassedOver(const std::string& hostDirectory, const std::string& hostName);

  // How the directory search names the entries of a listing: the host name
  // that appears there under an alias (with the hidden names the run finds),
  // or false. A directory named by a component that matches no host name
  // exactly or without regard to case is then looked for by its alias, as
  // the search shows it. Names of files are never looked up by alias: a
  // file's name found elsewhere must not meet another file's alias here.
  using AliasNaming =
      std::function<bool(const NameList& listing, std::string_view alias, std::string& hostName)>;
  void NameAliasesBy(AliasNaming naming);

  System& system() { return system_; }

 private:
  struct Impl;
  System& system_;
  std::unique_ptr<Impl> impl_;
};

// Stat with links followed by the link rule (link_rule.h), where a link that
// leads nowhere still exists, as FileType::Other, and so does a link that the
// rule refuses (refusedLink, when given, tells which). 0 or the error.
int StatEntry(System& system, const std::string& path, FileInfo& info, bool* refusedLink = nullptr);
// The same for a name inside a directory held open.
int StatEntryAt(System& system, int directory, const std::string& name, FileInfo& info,
                bool* refusedLink = nullptr);
// Stat by the link rule, where a link that leads nowhere is missing (ENOENT),
// as Stat says.
int StatFollowed(System& system, const std::string& path, FileInfo& info,
                 bool* refusedLink = nullptr);
int StatFollowedAt(System& system, int directory, const std::string& name, FileInfo& info,
                   bool* refusedLink = nullptr);

}  // namespace host
