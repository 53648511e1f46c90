#include "fileservices/planned_copies.h"

#include <unordered_set>

#include "host/dosview/codepage.h"
#include "host/dosview/fnv1a.h"
#include "host/dosview/name83.h"

namespace tvx {

namespace {

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerWrite = 0200;

bool FoundOrMissing(const host::ResolvedPath& path) {
  return path.status == host::PathStatus::Found || path.status == host::PathStatus::Missing;
}

bool Ascii(unsigned char c) {
  return c < 0x80;
}

unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

// Plain ASCII, most names, is folded on the way; anything else through the
// view's own folding.
size_t PlannedCopies::Directory::FoldedHash::operator()(std::string_view name) const {
  uint64_t hash = host::kFnv1a64Start;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!Ascii(c)) return static_cast<size_t>(host::Fnv1a64(host::FoldHostName(name)));
    hash = host::Fnv1a64Step(hash, AsciiUpper(c));
  }
  return static_cast<size_t>(hash);
}

// A name with a character that has no code page 850 form is met only by
// itself, as the view meets it: folded, "x€" and "x₤" would be one name.
bool PlannedCopies::Directory::FoldedEqual::Folded(std::string_view a, std::string_view b) {
  const std::string foldedA = host::FoldHostName(a);
  const std::string foldedB = host::FoldHostName(b);
  if (foldedA.find(host::kNoCp850Form) != std::string::npos ||
      foldedB.find(host::kNoCp850Form) != std::string::npos) {
    return a == b;
  }
  return foldedA == foldedB;
}

bool PlannedCopies::Directory::FoldedEqual::operator()(std::string_view a,
                                                       std::string_view b) const {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (!Ascii(ca) || !Ascii(cb)) return Folded(a, b);
    // Folding keeps an ASCII start in place, so it differs where this does.
    if (AsciiUpper(ca) != AsciiUpper(cb)) return false;
  }
  if (a.size() == b.size()) return true;
  for (char c : a.size() > b.size() ? a.substr(common) : b.substr(common)) {
    if (!Ascii(static_cast<unsigned char>(c))) return Folded(a, b);
  }
  return false;
}

void PlannedCopies::Directory::Fill(const File& file, host::FileInfo& info) {
  // Resetting first keeps anything of an earlier answer from surviving; fields not set below, such
  // as device and inode, stay at their defaults.
  info = host::FileInfo{};
  info.type = host::FileType::Regular;
  info.permissions = file.permissions;
  info.ownerWritable = (file.permissions & kOwnerWrite) != 0;
  info.readable = file.readable;
  info.size = file.size;
  info.mtimeSeconds = file.mtimeSeconds;
  info.mtimeNanoseconds = file.mtimeNanoseconds;
}

void PlannedCopies::Directory::AddNewNames(host::NameList& listing) const {
  if (created_.empty()) return;
  std::vector<const std::string*> missing;
  {
    // The set holds views of the listing's names, so additions wait in missing until it is gone:
    // growing the listing could move what the views point to. Names are compared here byte for
    // byte, not folded.
    std::unordered_set<std::string_view> listed;
    listed.reserve(listing.size());
    for (size_t i = 0; i < listing.size(); ++i) listed.insert(listing[i]);
    for (const std::string* name : created_) {
      if (listed.count(*name) == 0) missing.push_back(name);
    }
  }
  for (const std::string* name : missing) listing.push_back(*name);
}

PlannedCopies::Directory::ByName::const_iterator PlannedCopies::Directory::Named(
    std::string_view hostName, host::HostNameMatch match) const {
  auto [from, to] = byName_.equal_range(hostName);
  auto best = byName_.end();
  for (auto it = from; it != to; ++it) {
    if (it->first == hostName) return it;
    if (match == host::HostNameMatch::ExactFirst &&
        (best == byName_.end() || it->first < best->first))
      best = it;
  }
  return best;
}

bool PlannedCopies::Directory::InfoOf(std::string_view hostName, host::FileInfo& info) const {
  auto planned = Named(hostName, host::HostNameMatch::ExactOnly);
  if (planned == byName_.end()) return false;
  Fill(planned->second, info);
  return true;
}

PlannedCopies::PlannedCopies(host::System& system) : system_(system) {}

void PlannedCopies::Note(const host::ResolvedPath& destination, std::string_view sourceHostName,
                         const host::FileInfo& sourceInfo) {
  if (!FoundOrMissing(destination)) return;
  if (!umaskKnown_) {
    umask_ = system_.Umask();
    umaskKnown_ = true;
  }
  const bool found = destination.status == host::PathStatus::Found;
  Directory& directory = Make(destination.hostDirectory);
  // An existing entry keeps its host name; a new file takes its source's.
  const std::string_view hostName = found ? std::string_view(destination.hostName) : sourceHostName;
  auto known = directory.Named(hostName, host::HostNameMatch::ExactOnly);
  const bool first = known == directory.byName_.end();
  auto planned = first ? directory.byName_.emplace(std::string(hostName), Directory::File{})
                       : directory.byName_.find(hostName);
  // find gives any of the names that fold alike: take the exact one.
  if (!first) {
    while (planned->first != hostName) ++planned;
  }
  Directory::File& file = planned->second;
  // A file planned before keeps the name and mode it was given then.
  if (first) {
    // As the copy makes it: a regular file that replaces one keeps its
    // permission bits; any other gets its source's, masked by the umask.
    if (found && destination.info.type == host::FileType::Regular) {
      file.permissions = destination.info.permissions;
      file.readable = destination.info.readable;
    } else {
      file.permissions = sourceInfo.permissions & kPermissionBits & ~umask_;
      // This run could read the source; a new copy belongs to it.
      file.readable = sourceInfo.readable;
    }
    if (!found) directory.created_.push_back(&planned->first);
  }
  file.size = sourceInfo.size;
  file.mtimeSeconds = sourceInfo.mtimeSeconds;
  file.mtimeNanoseconds = sourceInfo.mtimeNanoseconds;
}

const host::ResolvedPath& PlannedCopies::Over(const host::ResolvedPath& path,
                                              host::HostNameMatch match) {
  if (!FoundOrMissing(path)) return path;
  const Directory* directory = Find(path.hostDirectory);
  if (directory == nullptr) return path;
  auto planned = directory->Named(path.hostName, match);
  if (planned == directory->byName_.end()) return path;
  answer_ = path;
  answer_.status = host::PathStatus::Found;
  answer_.hostName = planned->first;
  host::JoinHostPathInto(answer_.hostPath, answer_.hostDirectory, answer_.hostName);
  Directory::Fill(planned->second, answer_.info);
  return answer_;
}

const PlannedCopies::Directory* PlannedCopies::In(const std::string& hostDirectory) {
  return Find(hostDirectory);
}

PlannedCopies::Directory* PlannedCopies::Find(const std::string& hostDirectory) {
  // A remembered null counts as an answer too, so repeated questions about a directory without
  // plans skip both maps.
  if (lastKnown_ && lastDirectory_ == hostDirectory) return lastPlanned_;
  auto directory = directories_.find(KeyOf(hostDirectory));
  lastKnown_ = true;
  lastDirectory_ = hostDirectory;
  lastPlanned_ = directory == directories_.end() ? nullptr : &directory->second;
  return lastPlanned_;
}

PlannedCopies::Directory& PlannedCopies::Make(const std::string& hostDirectory) {
  if (Directory* directory = Find(hostDirectory)) return *directory;
  // Find has just remembered this directory as having no plans; replacing that null is what lets
  // the next Find see the new entry.
  lastPlanned_ = &directories_.try_emplace(KeyOf(hostDirectory), &arena_).first->second;
  return *lastPlanned_;
}

const std::string& PlannedCopies::KeyOf(const std::string& hostDirectory) {
  auto known = keys_.find(hostDirectory);
  if (known != keys_.end()) return known->second;
  host::FileInfo info;
  // Host paths begin with "/", so a path stands for its directory only where
  // the directory cannot be told by its identity.
  std::string key =
      system_.Stat(hostDirectory, info) == 0
          ? std::to_string(info.identity.device) + ':' + std::to_string(info.identity.inode)
          : hostDirectory;
  return keys_.emplace(hostDirectory, std::move(key)).first->second;
}

}  // namespace tvx
