#include "fileservices/planned_copies.h"

#include <unordered_set>
#include <vector>

#include "host/name83.h"

namespace tvx {

namespace {

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerWrite = 0200;

bool FoundOrMissing(const host::ResolvedPath& path) {
  return path.status == host::PathStatus::Found || path.status == host::PathStatus::Missing;
}

}  // namespace

PlannedCopies::PlannedCopies(host::System& system) : system_(system) {}

void PlannedCopies::Note(const host::ResolvedPath& destination, const host::ResolvedPath& source) {
  if (!FoundOrMissing(destination)) return;
  if (!umaskKnown_) {
    umask_ = system_.Umask();
    umaskKnown_ = true;
  }
  const bool found = destination.status == host::PathStatus::Found;
  // As the copy makes it: a regular file that replaces one keeps its
  // permission bits; any other gets its source's, masked by the umask.
  const bool replacing = found && destination.info.type == host::FileType::Regular;
  // An existing entry keeps its host name; a new file takes its source's.
  const std::string& hostName = found ? destination.hostName : source.hostName;

  Directory& directory = directories_[KeyOf(destination.hostDirectory)];
  host::FoldHostNameInto(folded_, hostName);
  Directory::File& file = directory.byFolded_[folded_];
  if (file.hostName.empty()) {
    file.hostName = hostName;
    if (!found) directory.created_.push_back(hostName);
  }
  host::FileInfo info = source.info;
  info.type = host::FileType::Regular;
  info.permissions = replacing ? destination.info.permissions
                               : source.info.permissions & kPermissionBits & ~umask_;
  info.ownerWritable = (info.permissions & kOwnerWrite) != 0;
  // This run could read the source; a new copy belongs to it.
  info.readable = replacing ? destination.info.readable : source.info.readable;
  file.info = info;
}

const host::ResolvedPath& PlannedCopies::Over(const host::ResolvedPath& path) {
  if (!FoundOrMissing(path)) return path;
  auto directory = directories_.find(KeyOf(path.hostDirectory));
  if (directory == directories_.end()) return path;
  host::FoldHostNameInto(folded_, path.hostName);
  auto planned = directory->second.byFolded_.find(folded_);
  if (planned == directory->second.byFolded_.end()) return path;
  answer_ = path;
  answer_.status = host::PathStatus::Found;
  answer_.hostName = planned->second.hostName;
  host::JoinHostPathInto(answer_.hostPath, answer_.hostDirectory, answer_.hostName);
  answer_.info = planned->second.info;
  return answer_;
}

const PlannedCopies::Directory* PlannedCopies::In(const std::string& hostDirectory) {
  auto directory = directories_.find(KeyOf(hostDirectory));
  return directory == directories_.end() ? nullptr : &directory->second;
}

const std::string& PlannedCopies::KeyOf(const std::string& hostDirectory) {
  auto known = keys_.find(hostDirectory);
  if (known != keys_.end()) return known->second;
  host::FileInfo info;
  // Host paths begin with "/", so a path stands for its directory only where
  // the directory cannot be told by its identity.
  std::string key = system_.Stat(hostDirectory, info) == 0
                        ? std::to_string(info.device) + ':' + std::to_string(info.inode)
                        : hostDirectory;
  return keys_.emplace(hostDirectory, std::move(key)).first->second;
}

void PlannedCopies::Directory::AddNewNames(host::NameList& listing) const {
  if (created_.empty()) return;
  std::vector<const std::string*> missing;
  {
    std::unordered_set<std::string_view> listed;
    listed.reserve(listing.size());
    for (size_t i = 0; i < listing.size(); ++i) listed.insert(listing[i]);
    for (const std::string& name : created_) {
      if (listed.count(name) == 0) missing.push_back(&name);
    }
  }
  for (const std::string* name : missing) listing.push_back(*name);
}

const host::FileInfo* PlannedCopies::Directory::InfoOf(std::string_view hostName) const {
  std::string folded;
  host::FoldHostNameInto(folded, hostName);
  auto planned = byFolded_.find(folded);
  if (planned == byFolded_.end() || planned->second.hostName != hostName) return nullptr;
  return &planned->second.info;
}

}  // namespace tvx
