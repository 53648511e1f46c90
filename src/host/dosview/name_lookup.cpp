#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "host/dosview/alias83.h"
#include "host/dosview/codepage.h"
#include "host/dosview/dos_view_impl.h"
#include "host/dosview/host_path.h"
#include "host/dosview/name83.h"
#include "host/os/host_errors.h"

// One DOS name looked up in one host directory, without regard to case.
namespace host {

namespace {

// The host form of a DOS name; most names are plain ASCII, which is its own form.
std::string HostFormOf(std::string_view dosName) {
  for (char c : dosName) {
    if (static_cast<unsigned char>(c) >= 0x80) return Cp850ToUtf8(dosName);
  }
  return std::string(dosName);
}

}  // namespace

// Finds one DOS name in a host directory. An exact host name wins; otherwise
// the case-insensitive matches, the first in byte order.
Lookup DosView::Impl::Find(const std::string& directory, std::string_view dosName, bool last) {
  Lookup found;
  found.result =
      FindNamed(directory, HostFormOf(dosName), dosName, last, found.hostName, found.info);
  return found;
}

// The same for a host name, as the program found it in another directory,
// into strings whose buffers are reused.
LookupResult DosView::Impl::FindHostName(const std::string& directory, const std::string& hostName,
                                         HostNameMatch match, std::string& foundName,
                                         FileInfo& info) {
  return FindNamed(directory, hostName, std::string_view(), true, foundName, info, match);
}

// The folded form under which the index files the name: that of the DOS name,
// or of the host name itself when there is none.
const std::string& DosView::Impl::FoldedKey(const std::string& exact, std::string_view dosName) {
  if (dosName.empty()) {
    FoldHostNameInto(foldedName, exact);
  } else {
    foldedName.assign(dosName);
    for (char& c : foldedName) {
      const auto byte = static_cast<unsigned char>(c);
      // Only a-z have capitals in plain ASCII; the table serves the rest.
      if (byte >= 0x80) {
        c = static_cast<char>(Cp850Upper(byte));
      } else if (byte >= 'a' && byte <= 'z') {
        c = static_cast<char>(byte - 'a' + 'A');
      }
    }
  }
  return foldedName;
}

// Without an index the exact name is tried first, so directories reached by
// their exact names are never listed. Only the last component is stat'ed when
// the index answers.
LookupResult DosView::Impl::FindNamed(const std::string& directory, const std::string& exact,
                                      std::string_view dosName, bool last, std::string& foundName,
                                      FileInfo& info, HostNameMatch match) {
  const bool exactFirst = !indexes.Has(directory);
  if (exactFirst && ExactStat(directory, exact, last, info) == 0) {
    foundName.assign(exact);
    return LookupResult::Found;
  }
  DirectoryIndex* index = nullptr;
  if (int error = indexes.Get(system, directory, index); error != 0) {
    return IsNoSuchDirectory(error) ? LookupResult::NoDirectory : LookupResult::NotFound;
  }
  const std::string& key = FoldedKey(exact, dosName);
  const bool found = index->Find(key, exact, foundName);
  if (!found || (match == HostNameMatch::ExactOnly && foundName != exact)) {
    // The exact name may have been made by another program since the listing,
    // unless the listing is trusted; a name that no index holds is always
    // looked for.
    const bool listed = listingsTrusted && key.find(kNoCp850Form) == std::string::npos;
    if (exactFirst || listed || ExactStat(directory, exact, last, info) != 0) {
      return LookupResult::NotFound;
    }
    index->Add(exact);
    foundName.assign(exact);
    return LookupResult::Found;
  }
  if (!last) return LookupResult::Found;
  if (int error = StatName(directory, foundName, info); error != 0) {
    // Gone behind our back: forget it so that the index stays true.
    if (error == ENOENT) index->Remove(foundName);
    foundName.clear();
    info = FileInfo{};
    return LookupResult::NotFound;
  }
  return LookupResult::Found;
}

// Only a component of the shape of an alias can be one; the directory is
// listed whole, as the search lists it, since an alias depends on every name
// there.
bool DosView::Impl::FindByAlias(const std::string& directory, std::string_view dosName, bool last,
                                Lookup& found) {
  if (!nameAliases) return false;
  const std::string alias = FoldedKey(std::string(), dosName);
  if (!HasAliasShape(alias)) return false;
  NameList names;
  if (system.ListDirectory(directory, names) != 0) return false;
  std::string hostName;
  if (!nameAliases(names, alias, hostName)) return false;
  FileInfo info;
  if (last && StatName(directory, hostName, info) != 0) return false;
  found.result = LookupResult::Found;
  found.hostName = std::move(hostName);
  found.info = info;
  return true;
}

// Stat of the exact name, links followed by the link rule; a link that leads
// nowhere is left for the index to find.
int DosView::Impl::ExactStat(const std::string& directory, const std::string& name, bool last,
                             FileInfo& info) {
  bool refused = false;
  int error = 0;
  if (const FetchedStat* fetched = last ? Offered(directory, name) : nullptr) {
    error = fetched->Stat(info);
    refused = fetched->refusedLink;
  } else if (const int fd = last ? held.Held(directory) : -1; fd >= 0) {
    error = StatFollowedAt(system, fd, name, info, &refused);
  } else {
    error = StatFollowed(system, JoinHostPath(directory, name), info, &refused);
  }
  if (refused) NotePassedOver(directory, name);
  return error;
}

// Like StatEntry: a link that leads nowhere is FileType::Other.
int DosView::Impl::StatName(const std::string& directory, const std::string& name, FileInfo& info) {
  bool refused = false;
  int error = 0;
  if (const FetchedStat* fetched = Offered(directory, name)) {
    error = fetched->StatEntry(info);
    refused = fetched->refusedLink;
  } else if (const int fd = held.Held(directory); fd >= 0) {
    error = StatEntryAt(system, fd, name, info, &refused);
  } else {
    error = StatEntry(system, JoinHostPath(directory, name), info, &refused);
  }
  if (refused) NotePassedOver(directory, name);
  return error;
}

// A directory on the way that the index found without a stat.
int DosView::Impl::StatComponent(const std::string& directory, const std::string& name,
                                 FileInfo& info) {
  bool refused = false;
  const int error = StatFollowed(system, JoinHostPath(directory, name), info, &refused);
  if (refused) NotePassedOver(directory, name);
  return error;
}

void DosView::Impl::NotePassedOver(const std::string& directory, const std::string& name) {
  std::string path = JoinHostPath(directory, name);
  if (!tellPassedOver || !passedOver.insert(path).second) return;
  tellPassedOver(path);
}

}  // namespace host
