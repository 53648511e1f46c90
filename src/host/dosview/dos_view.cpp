/*
 * Answers path questions by passing them to the walker in Impl and keeps its caches in step with
 * changes to the host. Query and QueryHostName share one memo holding a single answer, while
 * Resolve, ResolveDirectory and Explain call Forget and walk afresh. Directory indexes are keyed
 * by normalized host path, so calls that take a host directory normalize it before they touch an
 * index. The program has to report what it creates and removes through NoteCreated and
 * NoteRemoved, or the indexes go stale.
 */
#include "host/dosview/dos_view.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/dosview/dos_view_impl.h"
#include "host/dosview/host_path.h"
#include "host/dosview/temporary_name.h"

// The DOS view's calls, and the memo of its last query.
namespace host {

DosView::DosView(System& system) : system_(system), impl_(std::make_unique<Impl>(system)) {}

// Defaulted here because destroying impl_ needs the complete Impl type.
DosView::~DosView() = default;

ResolvedPath DosView::Resolve(std::string_view dosPath) {
  impl_->Forget();
  return impl_->Walk(dosPath, false);
}

// The reference points into the memo, so a later query may overwrite it; a caller that needs the
// answer longer must copy it.
const ResolvedPath& DosView::Query(std::string_view dosPath) {
  auto& last = impl_->lastQuery;
  // A non-empty hostName marks the memo as an answer of QueryHostName, which must not serve a
  // plain path even when dosPath is the same.
  if (!last.valid || !last.hostName.empty() || last.dosPath != dosPath) {
    // Cleared before the walk writes into the memo and set again only once the key is stored, so a
    // walk that ends in an exception leaves no half-written answer to be reused.
    last.valid = false;
    impl_->WalkInto(dosPath, false, last.resolved);
    last.dosPath.assign(dosPath);
    last.hostName.clear();
    last.valid = true;
  }
  return last.resolved;
}

const ResolvedPath& DosView::QueryHostName(std::string_view dosDirectory,
                                           const std::string& hostName, HostNameMatch match) {
  auto& last = impl_->lastQuery;
  // Directory, host name and match mode together form the key; a change in one of them means a new
  // walk.
  if (!last.valid || last.hostName.empty() || last.hostName != hostName || last.match != match ||
      last.dosPath != dosDirectory) {
    last.valid = false;
    impl_->WalkToHostName(dosDirectory, hostName, match, last.resolved);
    last.dosPath.assign(dosDirectory);
    last.hostName.assign(hostName);
    last.match = match;
    last.valid = true;
  }
  return last.resolved;
}

ResolvedPath DosView::ResolveDirectory(std::string_view dosPath) {
  impl_->Forget();
  impl_->directoryAsked = true;
  ResolvedPath resolved = impl_->Walk(dosPath, true);
  impl_->directoryAsked = false;
  // For a caller that wants a directory, a missing last component and an existing file both count
  // as a path that does not exist. The other fields keep what the walk found.
  if (resolved.status == PathStatus::Missing ||
      (resolved.status == PathStatus::Found && resolved.info.type != FileType::Directory)) {
    resolved.status = PathStatus::NoPath;
  }
  return resolved;
}

WalkReport DosView::Explain(std::string_view dosPath) {
  impl_->Forget();
  WalkReport report;
  // The walk tells only while this call asks, however it ends.
  struct Asking {
    Impl& impl;
    // Declared after the report, so it runs first on leaving and the walker never holds a pointer
    // to a report that is gone.
    ~Asking() { impl.report = nullptr; }
  } asking{*impl_};
  impl_->report = &report;
  ResolvedPath resolved;
  impl_->WalkInto(dosPath, false, resolved);
  return report;
}

bool DosView::DriveExists(int drive) {
  // The map is loaded before it is asked; DriveRoot gets this through its call to DriveExists.
  impl_->drives.Load(system_);
  return impl_->drives.Exists(drive);
}

std::string DosView::DriveRoot(int drive) {
  return DriveExists(drive) ? impl_->drives.Root(drive) : std::string();
}

const std::vector<DriveMap::Ignored>& DosView::IgnoredDriveEntries() {
  impl_->drives.Load(system_);
  return impl_->drives.IgnoredEntries();
}

int DosView::DriveNumber(char letter) {
  // The low five bits of an ASCII letter are its place in the alphabet in either case: "C" (43h)
  // and "c" (63h) both give 3, so drive 2, with A as 0. Other characters give numbers as well ("1"
  // gives 16), so the caller must already know it has a letter.
  return (static_cast<unsigned char>(letter) & 0x1F) - 1;
}

void DosView::OfferFetched(const std::string& hostDirectory, std::string_view hostName,
                           const FetchedStat& answer) {
  // One answer is held at a time; a second offer replaces the first.
  auto& offered = impl_->offered;
  offered.valid = true;
  offered.directory.assign(hostDirectory);
  offered.name.assign(hostName);
  offered.answer = answer;
}

int DosView::TemporaryNamesFor(const std::string& hostDirectory, const std::string& hostName,
                               std::vector<std::string>& names) {
  // Cleared first, so a failed listing returns its error with an empty list.
  names.clear();
  DirectoryIndex* index = nullptr;
  if (const int error = impl_->indexes.Get(system_, NormalizeHostDirectory(hostDirectory), index);
      error != 0) {
    return error;
  }
  // Keyed by the exact host name, so a name differing only in case has its own entry.
  if (auto kept = index->temporaries.find(hostName); kept != index->temporaries.end()) {
    names = kept->second;
  }
  // A temporary name too long for the host holds a cut of the name and its
  // hash; names of other files may share the hash.
  if (auto cut = index->temporaries.find(CutFormKeyFor(hostName));
      cut != index->temporaries.end()) {
    for (const std::string& name : cut->second) {
      // A cut name is filed both under the name it carries and under its key, so it may have been
      // copied above already; the search keeps it from appearing twice.
      if (IsTemporaryNameFor(name, hostName) &&
          std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  return 0;
}

int DosView::NamesWithTemporaries(const std::string& hostDirectory,
                                  std::vector<std::string>& names) {
  names.clear();
  DirectoryIndex* index = nullptr;
  if (const int error = impl_->indexes.Get(system_, NormalizeHostDirectory(hostDirectory), index);
      error != 0) {
    return error;
  }
  // The keys are returned as filed, so a cut form contributes its CutFormKey too. The order is
  // that of the hash map and must not be relied on.
  for (const auto& [name, temporaries] : index->temporaries) {
    if (!temporaries.empty()) names.push_back(name);
  }
  return 0;
}

void DosView::NoteCreated(const std::string& hostDirectory, const std::string& hostName) {
  ++impl_->changes;
  impl_->Forget();
  const std::string directory = NormalizeHostDirectory(hostDirectory);
  impl_->walks.ForgetWalksBelow(directory);
  // Only an existing index is updated. A directory not yet indexed needs nothing, as its first
  // listing will include the new name.
  if (DirectoryIndex* index = impl_->indexes.Find(directory)) index->Add(hostName);
}

void DosView::OnLinkPassedOver(std::function<void(const std::string& hostPath)> tell) {
  impl_->tellPassedOver = std::move(tell);
}

void DosView::NameAliasesBy(AliasNaming naming) {
  // Earlier answers may hold aliases from the previous naming, so they are dropped before it is
  // replaced.
  impl_->Forget();
  impl_->nameAliases = std::move(naming);
}

void DosView::NoteLinkPassedOver(const std::string& hostDirectory, const std::string& hostName) {
  impl_->NotePassedOver(hostDirectory, hostName);
}

void DosView::NoteChanged() {
  // Only the counter moves; the memo and the indexes stay as they are.
  ++impl_->changes;
}

uint64_t DosView::ChangeCount() const {
  return impl_->changes;
}

void DosView::LetGoOf(const std::string& hostDirectory) {
  impl_->Forget();
  // The next call that needs this directory lists it again. Pointers to its index are dead from
  // here on.
  impl_->indexes.Erase(NormalizeHostDirectory(hostDirectory));
}

size_t DosView::IndexedDirectoryCount() const {
  return impl_->indexes.size();
}

void DosView::TrustListings() {
  impl_->listingsTrusted = true;
}

bool DosView::AnswersFromEmptyListing(const std::string& hostDirectory) {
  if (!impl_->listingsTrusted) return false;
  NameList names;
  // Asks the system directly rather than the index. A failed listing gives false, so an error is
  // never taken for an empty directory.
  return system_.ListDirectory(hostDirectory, names) == 0 && names.empty();
}

void DosView::NoteRemoved(const std::string& hostDirectory, const std::string& hostName) {
  ++impl_->changes;
  impl_->Forget();
  const std::string directory = NormalizeHostDirectory(hostDirectory);
  impl_->walks.ForgetWalksBelow(directory);
  if (DirectoryIndex* index = impl_->indexes.Find(directory)) index->Remove(hostName);
  const std::string removed = JoinHostPath(directory, hostName);
  // The removed entry may have been a directory with an index of its own. Without this, a new
  // directory of the same name would be answered from the old one's names. For a file there is
  // nothing to erase.
  impl_->indexes.Erase(removed);
  impl_->held.Forget(removed);
}

}  // namespace host
