#include "fileservices/directory_search.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "fileservices/dos_entry.h"
#include "fileservices/file_services.h"
#include "host/codepage.h"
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

int Errno(std::errc e) {
  return static_cast<int>(e);
}

// The search status of a directory that cannot be listed.
int16_t StatusOfListingError(int error) {
  if (error == Errno(std::errc::no_such_file_or_directory) ||
      error == Errno(std::errc::not_a_directory) ||
      error == Errno(std::errc::too_many_symbolic_link_levels) ||
      error == Errno(std::errc::filename_too_long)) {
    return kSearchPathNotFound;
  }
  if (error == Errno(std::errc::permission_denied) ||
      error == Errno(std::errc::operation_not_permitted)) {
    return 5;  // access denied
  }
  return 31;  // general failure
}

}  // namespace

// The names that matched at the first step, in the directory's own order, kept
// in one block of characters; each step stats the next one afresh.
struct DirectorySearch::State {
  std::string directory;
  std::string names;
  std::vector<uint32_t> ends;
  size_t next = 0;
  int16_t mask = 0;

  std::string_view NameAt(size_t i) const {
    size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(names).substr(from, ends[i] - from);
  }
};

DirectorySearch::DirectorySearch(host::DosView& dos) : dos_(dos) {}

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

  std::vector<std::string> listing;
  int error = dos_.system().ListDirectory(directory.hostPath, listing);
  if (error != 0) return StatusOfListingError(error);

  Template t = TemplateOf(component);
  struct Candidate {
    std::string folded;
    uint32_t at;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < listing.size(); ++i) {
    std::string folded = host::FoldHostName(listing[i]);
    if (!host::IsValid83Name(folded) || !Matches(t, folded)) continue;
    candidates.push_back({std::move(folded), static_cast<uint32_t>(i)});
  }
  // Host names that fold to the same name: only the first in byte order is seen.
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    return listing[a.at] < listing[b.at];
  });
  std::vector<bool> kept(listing.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i == 0 || candidates[i].folded != candidates[i - 1].folded) kept[candidates[i].at] = true;
  }
  candidates.clear();
  candidates.shrink_to_fit();

  auto state = std::make_unique<State>();
  state->directory = directory.hostPath;
  state->mask = mask;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (!kept[i]) continue;
    state->names += listing[i];
    state->ends.push_back(static_cast<uint32_t>(state->names.size()));
  }
  state->names.shrink_to_fit();
  state->ends.shrink_to_fit();
  state_ = std::move(state);

  int16_t status = Next();
  return status == kSearchNoMoreFiles ? kSearchFileNotFound : status;
}

int16_t DirectorySearch::Next() {
  if (!state_) return kSearchNoMoreFiles;
  State& s = *state_;
  constexpr int16_t kExcluding = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  while (s.next < s.ends.size()) {
    std::string_view hostName = s.NameAt(s.next++);
    std::string hostPath = host::JoinHostPath(s.directory, hostName);
    host::FileInfo info;
    // An entry that went away since the first step is passed over.
    if (host::StatEntry(dos_.system(), hostPath, info) != 0) continue;
    uint8_t attribute = AttributeOf(hostName, info);
    if ((attribute & kExcluding & ~s.mask) != 0) continue;
    PackedStamp stamp = StampOfHostTime(dos_.system(), info.mtimeSeconds);
    entry_.attribute = attribute;
    entry_.date = stamp.date;
    entry_.time = stamp.time;
    entry_.size = info.size;
    entry_.name = host::FoldHostName(hostName);
    entry_.hostPath = std::move(hostPath);
    return kSearchFound;
  }
  state_.reset();
  return kSearchNoMoreFiles;
}

}  // namespace tvx
