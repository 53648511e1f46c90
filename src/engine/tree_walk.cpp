#include "engine/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>

#include "console/run_error.h"
#include "engine/directory_pattern.h"
#include "engine/failed_copies.h"
#include "engine/record_file.h"
#include "engine/run.h"
#include "engine/tree_events.h"
#include "engine/update_pass.h"
#include "fileservices/failure_detail.h"
#include "fileservices/listing_names.h"
#include "fileservices/search_template.h"
#include "host/dosview/codepage.h"
#include "host/dosview/name83.h"

namespace tvx {

// A level of the walk. The destination directory of the level at the bottom
// of the way down is held in the run's destinationDirectory, where its copies
// look for it; each level above keeps its own here meanwhile.
struct TreeWalk::Level {
  host::HeldDirectory source;
  host::HeldDirectory dest;
  std::string destName;     // its host name in the parent's destination directory
  std::string destDosName;  // what names it in a DOS path (see DestinationDosName)
  std::string destPath;     // where that is on the host
  uint32_t permissions = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  host::FileIdentity identity;
  bool destExists = false;
  // Under /C: why it could not be made; its files then fail without a try.
  std::optional<FailureDetail> failed;
  bool noted = false;  // a list-only run noted it as a directory it would make
  // The lengths of the run's place before this level's names were added.
  size_t sourceNames = 0;
  size_t destNames = 0;
  size_t sourceShown = 0;
  size_t destShown = 0;
};

namespace {

// How a subdirectory's name is added to the directories the run shows.
std::string ShownName(const std::string& hostName) {
  return host::Cp850UpperCase(host::Utf8ToCp850(hostName)) + "\\";
}

// Whether the program's text names the host name exactly. The view finds a
// subdirectory by the names of the DOS path that leads to it: any other is
// named there by its alias.
bool HasHostForm(const std::string& hostName) {
  if (hostName.find('\\') != std::string::npos) return false;
  return host::Cp850ToUtf8(host::Utf8ToCp850(hostName)) == hostName;
}

HiddenFiles HiddenOf(const Run& run) {
  return run.options.hidden == "Y" ? HiddenFiles::Found : HiddenFiles::Left;
}

// The alias under which the search shows the host name at position at of a
// listing, as the view then finds it; empty when it has none.
std::string AliasAt(const host::NameList& listing, size_t at, HiddenFiles hidden) {
  ListingNames names(hidden);
  names.Assign(listing, SearchTemplate("*.*"));
  std::string alias;
  if (!names.ShownAsAlias(at) || !names.NameOf(at, listing[at], alias)) alias.clear();
  return alias;
}

bool ExcludedDirectory(const Run& run, const std::string& hostName) {
  for (int i = 1; i <= run.exclusions.count; ++i) {
    if (DirectoryPatternMatches(run.exclusions.patterns[static_cast<size_t>(i)], hostName)) {
      return true;
    }
  }
  return false;
}

std::string JoinedPath(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// A subdirectory that cannot be read, or a destination subdirectory that
// cannot be made or is no directory (dest: where that destination is): the
// one place where the run decides what becomes of it. The run stops, or under
// /C it is reported, counted once as a failed copy and passed over (false).
bool SubdirectoryFailed(Run& run, RunError error, const FailureDetail& detail,
                        const std::string& dest) {
  NoteDirectoryFailed(run, dest, RecordErrorText(detail));
  if (!CarriesOn(run)) run.frame.ErrorStop(error, detail);
  RecordFailedCopy(run, detail);
  return false;
}

}  // namespace

TreeWalk::TreeWalk(Run& run, std::string_view spec) : run_(run), spec_(spec) {
  run_.treeWalk = this;
}

TreeWalk::~TreeWalk() {
  if (prefetch_ != nullptr) prefetch_->Clear();
  run_.treeWalk = nullptr;
  run_.place = TreePlace{};
  run_.destinationDirectory.Close();
}

int64_t TreeWalk::Walk() {
  Level root;
  const host::ResolvedPath source = run_.dos.ResolveDirectory(run_.sourceDir);
  const host::ResolvedPath dest = run_.dos.ResolveDirectory(run_.destDir);
  if (source.status == host::PathStatus::Found) {
    root.source.Open(run_.system, source.hostPath);
    root.identity = source.info.identity;
  }
  if (dest.status == host::PathStatus::Found) {
    run_.destinationDirectory.Open(run_.system, dest.hostPath);
    destinationRoot_ = dest.info.identity;
    root.destPath = dest.hostPath;
  }
  root.destExists = true;
  // A list-only run sees its planned copies in the listings: it reads them itself.
  if (source.status == host::PathStatus::Found && run_.options.listOnly != "Y") {
    prefetch_ = &run_.files.PrefetchFor(source, dest);
    if (!prefetch_->active()) prefetch_ = nullptr;
  }
  run_.place = TreePlace{{}, {}, run_.sourceDir, run_.destDir};
  chain_.push_back(&root);
  Visit(root);
  chain_.clear();
  return found_;
}

void TreeWalk::Visit(Level& level) {
  std::vector<Subdirectory> subdirectories;
  std::unique_ptr<host::PrefetchedDirectory> fetched;
  if (level.source.IsOpen() && !ListSubdirectories(level, subdirectories, fetched)) return;
  FetchAhead(level, subdirectories);
  // The search of the level's own files is the next to list it.
  if (fetched) run_.files.OfferPrefetched(std::move(fetched));
  found_ += SearchFileSpec(run_, spec_);
  for (const Subdirectory& sub : subdirectories) {
    run_.frame.CheckSignal();
    Level child;
    if (Enter(level, sub, child)) {
      Visit(child);
      Leave(level, child);
    }
  }
}

bool TreeWalk::ListSubdirectories(const Level& level, std::vector<Subdirectory>& found,
                                  std::unique_ptr<host::PrefetchedDirectory>& fetched) {
  host::NameList names;
  std::vector<host::ListedType> types;
  const std::string& path = level.source.path();
  if (prefetch_ != nullptr && chain_.size() > 1) {
    fetched = prefetch_->Take(path, run_.dos.ChangeCount());
  }
  if (fetched) {
    names = fetched->names;
    types = fetched->types;
  } else if (const int error = run_.system.ListDirectoryTyped(path, names, types); error != 0) {
    // The directive's own directory is searched as without a tree.
    if (chain_.size() == 1) return true;
    return SubdirectoryFailed(
        run_, RunErrorForHostError(error),
        HostFailure("read directory " + run_.sourceDir + run_.place.sourceNames, path, error),
        level.destPath);
  }
  const bool tell = TellsDirectoriesLeftOut(run_, path);
  std::unordered_map<std::string, int> folded;
  // Worked out only for a directory where some name needs its alias.
  std::optional<ListingNames> shown;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    ++folded[host::FoldHostName(name)];
    // What its listing tells is no directory nor link is none the tree holds,
    // and none whose leaving out is told; anything else is stat'ed.
    if (types[i] == host::ListedType::NoDirectory) continue;
    host::FileInfo info;
    // What was fetched of a name that is no link is its lstat.
    if (fetched && !fetched->entries[i].mayFollow) {
      if (fetched->entries[i].error != 0) continue;
      info = fetched->entries[i].info;
    } else if (run_.system.LstatAt(level.source.descriptor(), name, info) != 0) {
      continue;
    }
    if (!Admitted(level, name, info, tell)) continue;
    std::string dosName;
    if (HasHostForm(name)) {
      dosName = host::Utf8ToCp850(name);
    } else {
      if (!shown) {
        shown.emplace(HiddenOf(run_));
        shown->Assign(names, SearchTemplate("*.*"));
      }
      if (!shown->ShownAsAlias(i) || !shown->NameOf(i, names[i], dosName)) {
        if (tell) {
          NoteDirectoryLeftOut(run_, JoinedPath(path, name), DirectoryLeftOut::NoUniqueAlias);
        }
        continue;
      }
    }
    found.push_back(Subdirectory{name, std::move(dosName), info.permissions, info.owner, info.group,
                                 info.identity});
  }
  for (Subdirectory& sub : found) sub.foldsAlike = folded[host::FoldHostName(sub.name)] > 1;
  std::sort(found.begin(), found.end(),
            [](const Subdirectory& a, const Subdirectory& b) { return a.name < b.name; });
  return true;
}

void TreeWalk::FetchAhead(const Level& level, const std::vector<Subdirectory>& subdirectories) {
  if (prefetch_ == nullptr || subdirectories.empty()) return;
  std::vector<host::DirectoryPrefetch::Request> requests;
  requests.reserve(subdirectories.size());
  const bool counterparts = level.destExists && !level.destPath.empty();
  for (const Subdirectory& sub : subdirectories) {
    requests.push_back({JoinedPath(level.source.path(), sub.name),
                        counterparts ? JoinedPath(level.destPath, sub.name) : std::string()});
  }
  prefetch_->QueueNext(std::move(requests), run_.dos.ChangeCount());
}

bool TreeWalk::Admitted(const Level& level, const std::string& name, const host::FileInfo& info,
                        bool tell) {
  const std::string source = JoinedPath(level.source.path(), name);
  if (info.type != host::FileType::Directory) {
    // A link that the link rule refuses is one the search tells of.
    host::FileInfo target;
    bool refused = false;
    if (tell && info.type == host::FileType::Other &&
        host::StatFollowedAt(run_.system, level.source.descriptor(), name, target, &refused) == 0 &&
        !refused && target.type == host::FileType::Directory) {
      NoteDirectoryLeftOut(run_, source, DirectoryLeftOut::LinkToDirectory);
    }
    return false;
  }
  std::optional<DirectoryLeftOut> why;
  if (name[0] == '.' && run_.options.hidden != "Y") {
    why = DirectoryLeftOut::Hidden;
  } else if (ExcludedDirectory(run_, name)) {
    why = DirectoryLeftOut::Excluded;
  } else if (info.identity == destinationRoot_) {
    why = DirectoryLeftOut::TheDestination;
  } else if (std::any_of(chain_.begin(), chain_.end(),
                         [&](const Level* up) { return up->identity == info.identity; })) {
    why = DirectoryLeftOut::OnTheWayDown;
  }
  if (why && tell) NoteDirectoryLeftOut(run_, source, *why);
  return !why;
}

bool TreeWalk::Enter(Level& parent, const Subdirectory& sub, Level& child) {
  if (const int error = child.source.OpenInside(parent.source, sub.name); error != 0) {
    return SubdirectoryFailed(
        run_, RunErrorForHostError(error),
        HostFailure("read directory " + run_.sourceDir + run_.place.sourceNames + sub.name + "\\",
                    JoinedPath(parent.source.path(), sub.name), error),
        JoinedPath(parent.destPath, sub.name));
  }
  child.permissions = sub.permissions;
  child.owner = sub.owner;
  child.group = sub.group;
  child.identity = sub.identity;
  // The parent's destination directory waits on its level meanwhile.
  parent.dest = std::move(run_.destinationDirectory);
  if (!FindDestination(parent, sub, child)) {
    run_.destinationDirectory = std::move(parent.dest);
    return false;
  }
  TreePlace& place = run_.place;
  child.sourceNames = place.sourceNames.size();
  child.destNames = place.destNames.size();
  child.sourceShown = place.sourceShown.size();
  child.destShown = place.destShown.size();
  place.sourceNames += sub.dosName + "\\";
  place.destNames += child.destDosName + "\\";
  place.sourceShown += ShownName(sub.name);
  place.destShown += ShownName(child.destName);
  place.destMissing = !child.destExists;
  chain_.push_back(&child);
  if (run_.options.everyDirectory == "Y") MakeDestination();
  return true;
}

// The destination subdirectory of the same host name: exact, else without
// regard to case, except for a name that folds alike with another of its
// directory, which has exactly its own.
bool TreeWalk::FindDestination(const Level& parent, const Subdirectory& sub, Level& child) {
  child.destName = sub.name;
  child.destPath = JoinedPath(parent.destPath, sub.name);
  if (!parent.dest.IsOpen()) {
    child.destDosName = DestinationDosName(parent.dest, child.destName, true);
    return true;
  }
  const int fd = parent.dest.descriptor();
  host::FileInfo info;
  int error = run_.system.LstatAt(fd, sub.name, info);
  if (error == ENOENT && !sub.foldsAlike) {
    const host::ResolvedPath& other =
        run_.dos.QueryHostName(run_.destDir + run_.place.destNames, sub.name);
    if (other.status == host::PathStatus::Found) {
      child.destName = other.hostName;
      child.destPath = JoinedPath(parent.destPath, child.destName);
      error = run_.system.LstatAt(fd, child.destName, info);
    }
  }
  const std::string& path = child.destPath;
  const std::string what = "destination directory " + run_.destDir + run_.place.destNames +
                           host::Utf8ToCp850(child.destName) + "\\";
  if (error == ENOENT || error == 0) {
    child.destDosName = DestinationDosName(parent.dest, child.destName, error == ENOENT);
    if (child.destDosName.empty()) {
      return Blocked(child, RunError::PathFileAccessError,
                     FailureDetail{what, path, "no unique alias"});
    }
  }
  if (error == ENOENT) return true;
  if (error == 0 && info.type != host::FileType::Directory) {
    return Blocked(child, RunError::PathFileAccessError,
                   FailureDetail{what, path, "exists and is no directory"});
  }
  if (error == 0) error = run_.destinationDirectory.OpenInside(parent.dest, child.destName);
  if (error != 0)
    return Blocked(child, RunErrorForHostError(error), HostFailure(what, path, error));
  child.destExists = true;
  return true;
}

std::string TreeWalk::DestinationDosName(const host::HeldDirectory& parent, const std::string& name,
                                         bool made) {
  if (HasHostForm(name)) return host::Utf8ToCp850(name);
  host::NameList listing;
  if (parent.IsOpen() && run_.system.ListDirectory(parent.path(), listing) != 0) return {};
  size_t at = listing.size();
  for (size_t i = 0; i < listing.size(); ++i) {
    if (listing[i] == name) at = i;
  }
  if (at == listing.size()) {
    if (!made) return {};
    listing.push_back(name);
  }
  return AliasAt(listing, at, HiddenOf(run_));
}

// A destination subdirectory that is no directory or cannot be opened: under
// /C the walk enters its source all the same, and each copy into it fails
// without a try, as into one that cannot be made.
bool TreeWalk::Blocked(Level& child, RunError error, const FailureDetail& detail) {
  SubdirectoryFailed(run_, error, detail, child.destPath);
  child.failed = detail;
  return true;
}

void TreeWalk::Leave(Level& parent, Level& child) {
  chain_.pop_back();
  TreePlace& place = run_.place;
  place.sourceNames.resize(child.sourceNames);
  place.destNames.resize(child.destNames);
  place.sourceShown.resize(child.sourceShown);
  place.destShown.resize(child.destShown);
  place.destMissing = !parent.destExists;
  // Nothing of a directory done with is kept.
  run_.dos.LetGoOf(child.source.path());
  if (run_.destinationDirectory.IsOpen()) run_.dos.LetGoOf(run_.destinationDirectory.path());
  run_.destinationDirectory = std::move(parent.dest);
}

const std::string& TreeWalk::DestinationPath() const {
  return chain_.back()->destPath;
}

host::HeldDirectory& TreeWalk::DestinationOf(size_t depth) {
  return depth + 1 == chain_.size() ? run_.destinationDirectory : chain_[depth]->dest;
}

const FailureDetail* TreeWalk::MakeDestination() {
  for (size_t depth = 1; depth < chain_.size(); ++depth) {
    if (!chain_[depth]->destExists && !MakeOne(depth)) return FailureOnTheWay();
  }
  return nullptr;
}

const FailureDetail* TreeWalk::FailureOnTheWay() const {
  for (const Level* level : chain_) {
    if (level->failed) return &*level->failed;
  }
  return nullptr;
}

bool TreeWalk::MakeOne(size_t depth) {
  Level& level = *chain_[depth];
  // Reported once; the files after it fail without another try.
  if (level.failed) return false;
  const host::HeldDirectory& parent = DestinationOf(depth - 1);
  const std::string& path = level.destPath;
  std::string dosPath = run_.destDir;
  for (size_t up = 1; up <= depth; ++up) dosPath += host::Utf8ToCp850(chain_[up]->destName) + "\\";
  const std::string what = "make directory " + dosPath;
  if (run_.options.listOnly == "Y") {
    // What it can know in advance: a directory it may not write in fails the
    // making as the real run's would.
    if (const int error = parent.IsOpen() ? run_.system.MayWriteIn(parent.path()) : 0; error != 0) {
      level.failed = HostFailure(what, path, error);
      return SubdirectoryFailed(run_, RunErrorForHostError(error), *level.failed, path);
    }
    // Noted once per run: the walks of later specifications would find it made.
    if (!level.noted && run_.plannedTree.directories.insert(path).second) {
      NoteDirectoryWouldCreate(run_, path);
    }
    level.noted = true;
    return true;
  }
  int error = parent.IsOpen() ? run_.system.MakeDirectoryAt(parent.descriptor(), level.destName,
                                                            level.permissions)
                              : ENOENT;
  const bool made = error == 0;
  // One made meanwhile by someone else is used if it is a directory.
  if (error == EEXIST) error = 0;
  host::HeldDirectory& held = DestinationOf(depth);
  if (error == 0) error = held.OpenInside(parent, level.destName);
  if (error != 0) {
    level.failed = HostFailure(what, path, error);
    return SubdirectoryFailed(run_, RunErrorForHostError(error), *level.failed, path);
  }
  // A run that may give files away gives the directory its source's owner;
  // any other keeps it as made.
  if (made) run_.system.SetOwner(held.descriptor(), level.owner, level.group);
  run_.dos.NoteCreated(parent.path(), level.destName);
  // Its DOS name was worked out before it was made: an alias holds only if
  // the names beside it are still those it was worked out among.
  if (DestinationDosName(parent, level.destName, false) != level.destDosName) {
    level.failed = FailureDetail{what, path, "its alias changed as it was made"};
    return SubdirectoryFailed(run_, RunError::PathFileAccessError, *level.failed, path);
  }
  if (made) NoteDirectoryCreated(run_, path);
  level.destExists = true;
  if (depth + 1 == chain_.size()) run_.place.destMissing = false;
  return true;
}

void UpdateFileSpecInTree(Run& run, std::string_view spec) {
  int64_t found = 0;
  {
    TreeWalk walk(run, spec);
    found = walk.Walk();
  }
  if (found == 0) ReportMissingSpec(run, spec);
}

}  // namespace tvx
