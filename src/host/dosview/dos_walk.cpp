#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/dosview/codepage.h"
#include "host/dosview/dos_path.h"
#include "host/dosview/dos_view_impl.h"
#include "host/dosview/host_path.h"
#include "host/os/link_rule.h"

// The walk from a DOS path to its answer: the drive, then each component in
// turn, then the last one.
namespace host {

namespace {

// Wildcards name no single entry, a zero byte would cut the host path short,
// and a character without a code page 850 form stands for no one character of
// the host: such a name matches nothing.
bool CannotBeAName(char c) {
  return c == '?' || c == '*' || c == '\0' || c == kNoCp850Form;
}

bool IsDots(std::string_view part) {
  return part == "." || part == "..";
}

// Where a new file of a DOS name goes: its lower-case host form, built in the
// answer's buffer. Printable ASCII, most names, is its own host form.
void AssignNewHostName(std::string& hostName, std::string_view dosName) {
  for (char c : dosName) {
    if (static_cast<unsigned char>(c) >= 0x7F) {
      hostName = Cp850ToUtf8(Cp850LowerCase(dosName));
      return;
    }
  }
  hostName.assign(dosName);
  for (char& c : hostName) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Where a part of a DOS path begins in it.
size_t OffsetIn(std::string_view dosPath, std::string_view part) {
  return static_cast<size_t>(part.data() - dosPath.data());
}

void Clear(ResolvedPath& resolved) {
  resolved.status = PathStatus::BadName;
  resolved.hostPath.clear();
  resolved.hostDirectory.clear();
  resolved.hostName.clear();
  resolved.info = FileInfo{};
}

void NoPath(ResolvedPath& resolved) {
  resolved.status = PathStatus::NoPath;
}

void TooLong(ResolvedPath& resolved) {
  Clear(resolved);
  resolved.status = PathStatus::TooLong;
}

// A walk that stopped at a directory on the way: it was not there, or its
// host path grew beyond the host's limit.
void Unreached(const Position& at, ResolvedPath& resolved) {
  if (at.path.size() > kLongestHostPath) {
    TooLong(resolved);
  } else {
    NoPath(resolved);
  }
}

// An answer whose host path is too long for the host is a bad name.
void LimitHostPath(ResolvedPath& resolved) {
  if (resolved.hostPath.size() > kLongestHostPath) TooLong(resolved);
}

// The last component of a path without a drive or a trailing separator.
// One look at each character also tells whether the part can be a name.
std::string_view LastPart(std::string_view rest, bool& canBeAName) {
  size_t from = rest.size();
  canBeAName = true;
  while (from > 0) {
    const char c = rest[from - 1];
    if (IsSeparator(c)) break;
    if (CannotBeAName(c)) canBeAName = false;
    --from;
  }
  return rest.substr(from);
}

// The components of a path without its drive, empty ones left out; false when
// one of them cannot be a name.
bool SplitComponents(std::string_view rest, std::vector<std::string_view>& parts) {
  size_t from = 0;
  while (from <= rest.size()) {
    size_t to = from;
    while (to < rest.size() && !IsSeparator(rest[to])) ++to;
    if (to > from) parts.push_back(rest.substr(from, to - from));
    from = to + 1;
  }
  for (std::string_view part : parts) {
    for (char c : part) {
      if (CannotBeAName(c)) return false;
    }
  }
  return true;
}

// Why a host path that the walk took for a directory could not be read as one:
// the host's error, ENOTDIR, or else EACCES.
int DirectoryError(System& system, const std::string& path) {
  FileInfo info;
  if (const int error = system.Stat(path, info); error != 0) return error;
  return info.type == FileType::Directory ? EACCES : ENOTDIR;
}

// What the host says of a path that the walk found missing.
int MissingError(System& system, const std::string& path) {
  FileInfo info;
  const int error = system.Stat(path, info);
  return error != 0 ? error : ENOENT;
}

}  // namespace

ResolvedPath DosView::Impl::Walk(std::string_view dosPath, bool emptyIsCurrent) {
  ResolvedPath resolved;
  WalkInto(dosPath, emptyIsCurrent, resolved);
  return resolved;
}

void DosView::Impl::WalkInto(std::string_view dosPath, bool emptyIsCurrent,
                             ResolvedPath& resolved) {
  drives.Load(system);
  Clear(resolved);
  if (DosPathTooLong(dosPath)) {
    TooLong(resolved);
    ReportStop(WalkStop::TooLong, {}, {});
    return;
  }
  int drive = DriveMap::kDriveC;
  std::string_view rest;
  if (!TakeDrive(dosPath, emptyIsCurrent, drive, rest, resolved)) return;
  if (report && dosPath.find_first_of("?*") != std::string_view::npos) {
    ReportStop(WalkStop::Wildcard, {}, {});
    return;
  }
  // Explain walks afresh: what was remembered may be what went wrong.
  if (!report && LookInWalkedDirectory(dosPath, rest, resolved)) return;
  std::vector<std::string_view> parts;
  Position at = StartOf(drive, rest);
  reportEntered = {};
  if (!SplitComponents(rest, parts)) {
    if (report) ReportSplitFailure(at, parts);
    return;
  }
  if (report && parts.empty()) {
    ReportStop(WalkStop::NoComponent, at.path, {});
    return;
  }
  if (parts.empty() || IsDots(parts.back())) {
    if (WalkDirectories(at, parts)) {
      ResolveDirectoryAt(at, resolved);
    } else {
      Unreached(at, resolved);
    }
    return;
  }
  const std::string_view last = parts.back();
  parts.pop_back();
  // Runs of lookups in one directory (the update pass) walk its path once.
  std::string key(dosPath.substr(0, OffsetIn(dosPath, last)));
  if (const Position* walked = report ? nullptr : walks.Find(key)) {
    at = *walked;
  } else if (const Position* parent = report ? nullptr : WalkedParent(dosPath, parts)) {
    // The walk to the directory's parent is known: only its last step is made.
    at = *parent;
    if (!EnterDirectory(at, parts.back())) {
      Unreached(at, resolved);
      return;
    }
    walks.Note(std::move(key), at);
  } else if (WalkDirectories(at, parts)) {
    walks.Note(std::move(key), at);
  } else {
    Unreached(at, resolved);
    return;
  }
  ReportAt(parts.size(), last);
  ResolveLast(at, last, IsSeparator(rest.back()), resolved);
}

// Where the walk to the directory before the last of parts led, when it is
// known and that last one is a name (not "." or "..").
const Position* DosView::Impl::WalkedParent(std::string_view dosPath,
                                            const std::vector<std::string_view>& parts) {
  if (parts.empty() || IsDots(parts.back())) return nullptr;
  return walks.Find(dosPath.substr(0, OffsetIn(dosPath, parts.back())));
}

// The drive a path names (C: when none) and the rest of the path after it.
// False, with the answer's status, for an empty path that names nothing and for
// a drive that does not exist.
bool DosView::Impl::TakeDrive(std::string_view dosPath, bool emptyIsCurrent, int& drive,
                              std::string_view& rest, ResolvedPath& resolved) {
  bool namedDrive = false;
  rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = DriveNumber(rest[0]);
    namedDrive = true;
    rest.remove_prefix(2);
  }
  if (rest.empty() && !namedDrive && !emptyIsCurrent) {
    ReportStop(WalkStop::NoComponent, {}, {});
    return false;
  }
  if (report && namedDrive) report->driveLetter = dosPath[0];
  if (!drives.Exists(drive)) {
    resolved.status = PathStatus::NoDrive;
    ReportStop(WalkStop::NoDrive, {}, {});
    return false;
  }
  return true;
}

// Another file in the directory of a recent walk: the components before it
// were checked and walked then. False when the path is not one of those.
bool DosView::Impl::LookInWalkedDirectory(std::string_view dosPath, std::string_view rest,
                                          ResolvedPath& resolved) {
  bool canBeAName = false;
  const std::string_view part = LastPart(rest, canBeAName);
  if (!canBeAName || part.empty() || IsDots(part)) return false;
  const Position* directory = walks.Find(dosPath.substr(0, OffsetIn(dosPath, part)));
  if (!directory) return false;
  ResolveLast(*directory, part, false, resolved);
  return true;
}

// Where a path without its drive starts: the drive's root, or for a relative
// path on C: the current directory.
Position DosView::Impl::StartOf(int drive, std::string_view rest) const {
  Position at;
  at.path = drives.Root(drive);
  if ((rest.empty() || !IsSeparator(rest.front())) && drive == DriveMap::kDriveC) {
    for (const std::string& part : drives.CurrentComponents()) at.Enter(part);
  }
  return at;
}

// "." stays and ".." steps back. Components found through the index are not
// stat'ed, so make sure "FILE\.." does not pass as a directory.
bool DosView::Impl::StepOverDots(Position& at, std::string_view dots) {
  FileInfo info;
  if (!at.starts.empty() && (system.Stat(at.path, info) != 0 || info.type != FileType::Directory)) {
    return false;
  }
  if (dots == "..") at.Leave();
  return true;
}

// The components before the last, or all of them when the last is "." or
// "..": each must be a directory that exists.
bool DosView::Impl::WalkDirectories(Position& at, const std::vector<std::string_view>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) {
    ReportAt(i, parts[i]);
    if (!IsDots(parts[i])) {
      if (!EnterDirectory(at, parts[i])) return false;
    } else if (!StepOverDots(at, parts[i])) {
      ReportStuck(at);
      return false;
    }
    if (report) {
      reportEntered = IsDots(parts[i]) ? std::string_view() : parts[i];
      reportEnteredAt = i;
    }
  }
  return true;
}

// A directory on the way, found by its DOS name. One named through a link
// that the link rule refuses does not exist.
bool DosView::Impl::EnterDirectory(Position& at, std::string_view part) {
  Lookup found = Find(at.path, part, false);
  if (found.result == LookupResult::NotFound) FindByAlias(at.path, part, false, found);
  if (found.result != LookupResult::Found) {
    if (found.result == LookupResult::NoDirectory) {
      ReportStuck(at);
    } else {
      ReportMissing(at, part);
    }
    return false;
  }
  at.Enter(found.hostName);
  if (at.path.size() > kLongestHostPath) {
    ReportStop(WalkStop::TooLong, at.Parent(), {});
    return false;
  }
  if (found.info.type == FileType::Missing && checkedDirectories.count(at.path) == 0) {
    StatComponent(at.Parent(), found.hostName, found.info);
  }
  // Anything else that is not a directory fails the next step on the way.
  if (found.info.type == FileType::Other) {
    if (report) {
      reportEntered = part;
      reportEnteredAt = report->component;
    }
    ReportStuck(at);
    return false;
  }
  if (found.info.type == FileType::Directory) checkedDirectories.insert(at.path);
  return true;
}

// The last component, looked up in the directory at. A missing one is given
// its lower-case host form; "NAME\" (mustBeDirectory) names a directory, so a
// file, or nothing, of that name is no path.
void DosView::Impl::ResolveLast(const Position& at, std::string_view part, bool mustBeDirectory,
                                ResolvedPath& resolved) {
  Lookup found = Find(at.path, part, true);
  if (found.result == LookupResult::NotFound && (mustBeDirectory || directoryAsked)) {
    FindByAlias(at.path, part, true, found);
  }
  if (found.result == LookupResult::NoDirectory) {
    NoPath(resolved);
    ReportStuck(at);
    return;
  }
  resolved.hostDirectory = at.path;
  if (found.result == LookupResult::Found) {
    resolved.status = PathStatus::Found;
    resolved.hostName = std::move(found.hostName);
    resolved.info = found.info;
  } else {
    resolved.status = PathStatus::Missing;
    AssignNewHostName(resolved.hostName, part);
  }
  JoinHostPathInto(resolved.hostPath, resolved.hostDirectory, resolved.hostName);
  if (resolved.info.type == FileType::Directory) checkedDirectories.insert(resolved.hostPath);
  ReportLast(resolved, mustBeDirectory);
  if (mustBeDirectory &&
      (resolved.status == PathStatus::Missing || resolved.info.type != FileType::Directory)) {
    resolved = ResolvedPath{};
    NoPath(resolved);
  }
  LimitHostPath(resolved);
}

// A path that names a directory by its drive, a root, "." or "..".
void DosView::Impl::ResolveDirectoryAt(const Position& at, ResolvedPath& resolved) {
  FileInfo info;
  if (system.Stat(at.path, info) != 0 || info.type != FileType::Directory) {
    NoPath(resolved);
    ReportStuck(at);
    return;
  }
  resolved.status = PathStatus::Found;
  resolved.hostPath = at.path;
  resolved.hostDirectory = at.Parent();
  resolved.hostName = at.LastName();
  resolved.info = info;
  ReportLast(resolved, false);
  LimitHostPath(resolved);
}

// A host name, as the program found it in another directory, in the directory
// that a DOS path names: its entry, looked up as any component is, or where a
// new file of that very name goes.
void DosView::Impl::WalkToHostName(std::string_view dosDirectory, const std::string& hostName,
                                   HostNameMatch match, ResolvedPath& resolved) {
  drives.Load(system);
  Clear(resolved);
  if (DosPathTooLong(dosDirectory)) {
    TooLong(resolved);
    return;
  }
  int drive = DriveMap::kDriveC;
  std::string_view rest;
  if (hostName.empty() || !TakeDrive(dosDirectory, true, drive, rest, resolved)) return;
  const Position* directory = walks.Find(dosDirectory);
  if (!directory) {
    std::vector<std::string_view> parts;
    if (!SplitComponents(rest, parts)) return;
    Position at = StartOf(drive, rest);
    if (!WalkDirectories(at, parts)) {
      Unreached(at, resolved);
      return;
    }
    walks.Note(std::string(dosDirectory), at);
    directory = walks.Find(dosDirectory);
  }
  switch (FindHostName(directory->path, hostName, match, resolved.hostName, resolved.info)) {
    case LookupResult::NoDirectory:
      NoPath(resolved);
      return;
    case LookupResult::Found:
      resolved.status = PathStatus::Found;
      break;
    case LookupResult::NotFound:
      resolved.status = PathStatus::Missing;
      resolved.hostName.assign(hostName);
      break;
  }
  resolved.hostDirectory.assign(directory->path);
  JoinHostPathInto(resolved.hostPath, resolved.hostDirectory, resolved.hostName);
  LimitHostPath(resolved);
}

// What the walk tells Explain, each only while Explain asks. The component
// the walk is at.
void DosView::Impl::ReportAt(size_t component, std::string_view part) {
  if (!report) return;
  report->component = component;
  report->componentName.assign(part);
}

void DosView::Impl::ReportStop(WalkStop stop, std::string_view hostDirectory,
                               std::string_view hostPath, int error) {
  if (!report) return;
  report->stop = stop;
  report->hostDirectory.assign(hostDirectory);
  report->hostPath.assign(hostPath);
  report->error = error;
}

// A path whose component cannot be a name: the components before it are
// walked, so that the first one that fails is told.
void DosView::Impl::ReportSplitFailure(Position& at, const std::vector<std::string_view>& parts) {
  const auto bad = std::find_if(parts.begin(), parts.end(), [](std::string_view part) {
    return std::any_of(part.begin(), part.end(), CannotBeAName);
  });
  if (!WalkDirectories(at, std::vector<std::string_view>(parts.begin(), bad))) return;
  FileInfo info;
  if (system.Stat(at.path, info) != 0 || info.type != FileType::Directory) {
    ReportStuck(at);
    return;
  }
  ReportAt(static_cast<size_t>(bad - parts.begin()), *bad);
  ReportStop(WalkStop::BadName, at.path, at.path, EACCES);
}

// A component that the directory at does not hold, where a new entry of its
// name would go.
void DosView::Impl::ReportMissing(const Position& at, std::string_view part) {
  if (!report) return;
  std::string name;
  AssignNewHostName(name, part);
  const std::string path = JoinHostPath(at.path, name);
  if (path.size() > kLongestHostPath) {
    ReportStop(WalkStop::TooLong, at.path, {});
  } else {
    ReportStop(WalkStop::Missing, at.path, path, MissingError(system, path));
  }
}

// The walk could not go on from at: an entry entered by name is told as it
// is (missing, a refused link, no directory), at its own component; else the
// directory itself.
void DosView::Impl::ReportStuck(const Position& at) {
  if (!report) return;
  const bool byName = !reportEntered.empty();
  if (byName) {
    ReportAt(reportEnteredAt, reportEntered);
    FileInfo info;
    bool refused = false;
    if (const int error = StatEntry(system, at.path, info, &refused); error != 0) {
      ReportStop(WalkStop::Missing, at.Parent(), at.path, error);
      return;
    }
    if (refused || info.type != FileType::Directory) {
      ReportStop(refused ? WalkStop::LinkNotFollowed : WalkStop::NotADirectory, at.Parent(),
                 at.path, refused ? 0 : ENOTDIR);
      return;
    }
  }
  const int error = DirectoryError(system, at.path);
  ReportStop(error == ENOTDIR ? WalkStop::NotADirectory : WalkStop::Unreadable,
             byName ? at.Parent() : at.path, at.path, error);
}

// The last component, looked up; "NAME\" (mustBeDirectory) names a directory.
void DosView::Impl::ReportLast(const ResolvedPath& resolved, bool mustBeDirectory) {
  if (!report) return;
  report->directoryNamed = mustBeDirectory;
  const std::string& path = resolved.hostPath;
  if (path.size() > kLongestHostPath) {
    ReportStop(WalkStop::TooLong, resolved.hostDirectory, {});
    return;
  }
  if (resolved.status == PathStatus::Missing) {
    ReportStop(WalkStop::Missing, resolved.hostDirectory, path, MissingError(system, path));
    return;
  }
  int error = 0;
  if (resolved.info.type == FileType::Other) {
    // A link that the rule refused, or one that leads nowhere, or a FIFO or
    // device (no error).
    FileInfo followed;
    bool refused = false;
    StatFollowed(system, path, followed, &refused);
    if (refused) {
      ReportStop(WalkStop::LinkNotFollowed, resolved.hostDirectory, path);
      return;
    }
    error = system.Stat(path, followed);
  }
  if (mustBeDirectory && resolved.info.type != FileType::Directory) {
    ReportStop(WalkStop::NotADirectory, resolved.hostDirectory, path, ENOTDIR);
    return;
  }
  ReportStop(WalkStop::Reached, resolved.hostDirectory, path, error);
  report->info = resolved.info;
}

}  // namespace host
