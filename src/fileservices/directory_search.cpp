#include "fileservices/directory_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fileservices/dos_entry.h"
#include "fileservices/file_services.h"
#include "fileservices/planned_copies.h"
#include "host/codepage.h"
#include "host/host_errors.h"
#include "host/name83.h"

namespace tvx {

namespace {

using Template = std::array<char, 11>;

// The 11-character template of the last component: name part and extension
// padded with blanks, upper case, "*" filling the rest of its part with "?".
Template TemplateOf(std::string_view component) {
  Template t;
  t.fill(' ');
  size_t at = 0;
  size_t k = 0;
  for (; at < component.size() && component[at] != '.'; ++at) {
    if (component[at] == '*') {
      for (; k < 8; ++k) t[k] = '?';
    } else if (k < 8) {
      t[k++] = static_cast<char>(host::Cp850Upper(static_cast<unsigned char>(component[at])));
    }
  }
  if (at < component.size()) ++at;
  k = 8;
  for (; at < component.size() && component[at] != '.'; ++at) {
    if (component[at] == '*') {
      for (; k < 11; ++k) t[k] = '?';
    } else if (k < 11) {
      t[k++] = static_cast<char>(host::Cp850Upper(static_cast<unsigned char>(component[at])));
    }
  }
  return t;
}

// A valid upper-case 8.3 name against the template, position by position.
bool Matches(const Template& t, std::string_view name) {
  Template padded;
  padded.fill(' ');
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::copy(base.begin(), base.end(), padded.begin());
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    std::copy(extension.begin(), extension.end(), padded.begin() + 8);
  }
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '?' && t[i] != padded[i]) return false;
  }
  return true;
}

// The search status of a directory that cannot be listed.
int16_t StatusOfListingError(int error) {
  if (host::IsNoSuchDirectory(error)) return kSearchPathNotFound;
  if (host::IsAccessDenied(error)) return kSearchAccessDenied;
  return kSearchGeneralFailure;
}

}  // namespace

// The whole listing of the first step and which of its names the search
// returns, in the directory's own order; each step stats the next one afresh,
// relative to the directory held open.
struct DirectorySearch::State {
  explicit State(host::System& host) : system(host) {}
  ~State() {
    if (fd >= 0) system.Close(fd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  host::System& system;
  std::string directory;
  int fd = -1;  // -1: the directory did not open, so names go by their paths
  host::NameList listing;
  std::vector<bool> kept;
  std::vector<bool> ownFolded;  // the host name is its own folded form
  size_t next = 0;
  int16_t mask = 0;
  const PlannedCopies::Directory* planned = nullptr;  // a list-only run's copies here

  int StatAt(const std::string& hostName, host::FileInfo& info) {
    if (fd >= 0) return host::StatEntryAt(system, fd, hostName, info);
    return host::StatEntry(system, host::JoinHostPath(directory, hostName), info);
  }
};

DirectorySearch::DirectorySearch(host::DosView& dos, PlannedCopies* planned)
    : dos_(dos), planned_(planned) {}

DirectorySearch::~DirectorySearch() = default;

int16_t DirectorySearch::First(std::string_view pattern, int16_t mask) {
  state_.reset();
  if (pattern.empty()) return kSearchFileNotFound;
  std::string name = NameBufferForm(pattern);

  std::string_view directoryPart;
  std::string_view component = name;
  size_t cut = name.find_last_of("\\/");
  if (cut != std::string::npos) {
    directoryPart = std::string_view(name).substr(0, cut + 1);
    component = std::string_view(name).substr(cut + 1);
  } else if (name.size() >= 2 && name[1] == ':') {
    directoryPart = std::string_view(name).substr(0, 2);
    component = std::string_view(name).substr(2);
  }
  host::ResolvedPath directory = dos_.ResolveDirectory(directoryPart);
  if (directory.status != host::PathStatus::Found) return kSearchPathNotFound;
  if (component.empty()) return kSearchFileNotFound;

  auto state = std::make_unique<State>(dos_.system());
  host::NameList& listing = state->listing;
  int error = dos_.system().ListDirectory(directory.hostPath, listing);
  if (error != 0) return StatusOfListingError(error);
  if (planned_ != nullptr && !planned_->empty()) {
    state->planned = planned_->In(directory.hostPath);
    if (state->planned != nullptr) state->planned->AddNewNames(listing);
  }
  listing.shrink_to_fit();

  Template t = TemplateOf(component);
  // A valid 8.3 name folds to at most 12 characters, so a candidate fits in
  // a fixed key and a big directory costs 16 bytes per name here.
  struct Candidate {
    std::array<char, 12> folded;
    uint32_t at;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(listing.size());
  // Two host names can only fold alike when one of them is not its own folded
  // form, so a listing without such names needs no sorting.
  bool mayCollide = false;
  std::string folded;
  state->ownFolded.assign(listing.size(), false);
  for (size_t i = 0; i < listing.size(); ++i) {
    host::FoldHostNameInto(folded, listing[i]);
    if (!host::IsValid83Name(folded) || !Matches(t, folded)) continue;
    if (folded != listing[i]) {
      mayCollide = true;
    } else {
      state->ownFolded[i] = true;
    }
    Candidate candidate{};
    std::copy(folded.begin(), folded.end(), candidate.folded.begin());
    candidate.at = static_cast<uint32_t>(i);
    candidates.push_back(candidate);
  }
  state->kept.assign(listing.size(), false);
  if (!mayCollide) {
    for (const Candidate& candidate : candidates) state->kept[candidate.at] = true;
  } else {
    auto sameKey = [](const Candidate& a, const Candidate& b) {
      return std::memcmp(a.folded.data(), b.folded.data(), a.folded.size()) == 0;
    };
    // Host names that fold to the same name: only the first in byte order is seen.
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
      if (int order = std::memcmp(a.folded.data(), b.folded.data(), a.folded.size()); order != 0) {
        return order < 0;
      }
      return listing[a.at] < listing[b.at];
    });
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (i == 0 || !sameKey(candidates[i], candidates[i - 1]))
        state->kept[candidates[i].at] = true;
    }
  }
  candidates = std::vector<Candidate>();

  state->directory = directory.hostPath;
  state->mask = mask;
  int fd = -1;
  if (dos_.system().OpenDirectory(state->directory, fd) == 0) state->fd = fd;
  state_ = std::move(state);

  int16_t status = Next();
  return status == kSearchNoMoreFiles ? kSearchFileNotFound : status;
}

const std::string& DirectorySearch::hostDirectory() const {
  static const std::string kNone;
  return state_ ? state_->directory : kNone;
}

int16_t DirectorySearch::Next() {
  if (!state_) return kSearchNoMoreFiles;
  State& s = *state_;
  constexpr int16_t kExcluding = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  std::string& hostName = entry_.hostName;
  host::FileInfo& info = entry_.info;
  while (s.next < s.listing.size()) {
    const size_t at = s.next++;
    if (!s.kept[at]) continue;
    hostName.assign(s.listing[at]);
    const host::FileInfo* planned = s.planned != nullptr ? s.planned->InfoOf(hostName) : nullptr;
    if (planned != nullptr) {
      info = *planned;
    } else if (s.StatAt(hostName, info) != 0) {
      // An entry that went away since the first step is passed over.
      continue;
    }
    uint8_t attribute = AttributeOf(hostName, info);
    if ((attribute & kExcluding & ~s.mask) != 0) continue;
    PackedStamp stamp = StampOfHostTime(dos_.system(), info.mtimeSeconds);
    entry_.attribute = attribute;
    entry_.date = stamp.date;
    entry_.time = stamp.time;
    entry_.size = info.size;
    if (s.ownFolded[at]) {
      entry_.name.assign(hostName);
    } else {
      host::FoldHostNameInto(entry_.name, hostName);
    }
    host::JoinHostPathInto(entry_.hostPath, s.directory, hostName);
    return kSearchFound;
  }
  state_.reset();
  return kSearchNoMoreFiles;
}

}  // namespace tvx
