/*
 * Turns path texts into nodes of a tree of shared Node objects held by state_. A lookup normalises
 * the text, walks down from the root and starts again with a rewritten path when it meets a link;
 * the outcome is a Place, which the calls that make, move or remove entries can use even when the
 * last name is missing. Lookups through a directory handle start at the held node instead. The
 * building calls go another way: they create what is missing on the path and do not follow links.
 * The inspecting calls and the setters need an entry that exists.
 */
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake/fake_state.h"
#include "support/fake/fake_system.h"

// The fake host's tree: paths normalised by their text, entries found and made,
// and what a test builds and inspects.
namespace host {

using fake::Node;
using fake::Place;

// The node is not yet in the tree: the caller appends it to a directory's children. It belongs to
// whoever is the current user at this moment, so a later change of identity leaves it as it is.
// The umask plays no part here.
std::shared_ptr<Node> FakeSystem::State::NewNode(FileType type) {
  auto node = std::make_shared<Node>();
  node->type = type;
  node->inode = nextInode++;
  node->owner = user;
  node->group = group;
  node->permissions = type == FileType::Directory ? 0755 : 0644;
  return node;
}

namespace {

// Appends the components of path to result, each as "/name": "." and empty
// ones are dropped, ".." drops the one before it (none at the root).
void AppendComponents(std::string_view path, std::string& result) {
  // With result "/a/b", the path "../c" first cuts it to "/a" and then gives "/a/c". An empty
  // result stands for the root, where a further ".." changes nothing. An empty path makes one
  // round with an empty part and appends nothing.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      const size_t slash = result.rfind('/');
      result.resize(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      result += '/';
      result += part;
    }
    start = end + 1;
  }
}

}  // namespace

// The text alone decides, so ".." after a link drops the link's own name rather than leading to
// the parent of its target.
std::string FakeSystem::State::Normalise(const std::string& path, bool& trailingSlash) const {
  // The slash is lost in the normalised text ("/d/" becomes "/d"), so it is reported separately
  // for the checks that demand a directory.
  trailingSlash = !path.empty() && path.back() == '/';
  std::string result;
  result.reserve(currentDirectory.size() + path.size() + 1);
  if (path.empty() || path[0] != '/') AppendComponents(currentDirectory, result);
  AppendComponents(path, result);
  if (result.empty()) result = "/";
  return result;
}

// Each round either settles the path or replaces current with the path the link leads to. Callers
// never see kThroughLink.
int FakeSystem::State::Locate(const std::string& path, Place& place, bool followLast) const {
  // As many links in a row as Linux follows.
  constexpr int kMostLinks = 40;
  // LocateOnce rewrites its path argument, so it works on a copy.
  std::string current = path;
  // Rounds 0 to 40 make 41 walks: 40 links may be followed, and meeting one more ends in ELOOP.
  for (int links = 0; links <= kMostLinks; ++links) {
    const int result = LocateOnce(current, place, followLast);
    if (result != kThroughLink) return result;
  }
  return ELOOP;
}

// One walk from the root. It returns 0 with place filled in, an errno value, or kThroughLink with
// path rewritten for the next walk. A missing last component is no error: node is then null while
// parent and name say where it could be made. No permission bits are looked at.
int FakeSystem::State::LocateOnce(std::string& path, Place& place, bool followLast) const {
  if (path.empty()) return ENOENT;
  place.path = Normalise(path, place.trailingSlash);
  place.parent = nullptr;
  place.name.clear();
  place.node = root;
  // The root has no parent and no name, so callers that need either must expect a null parent
  // here.
  if (place.path == "/") return 0;
  std::shared_ptr<Node> directory = root;
  size_t start = 1;
  while (true) {
    const size_t end = place.path.find('/', start);
    const std::string_view part = std::string_view(place.path).substr(start, end - start);
    std::shared_ptr<Node> child = directory->Child(part);
    const bool last = end == std::string::npos;
    // A trailing slash asks for what the link leads to, so it overrides followLast being false.
    if (child && !child->linkTarget.empty() && (!last || followLast || place.trailingSlash)) {
      const std::string& target = child->linkTarget;
      // A relative target replaces the link's name within its directory: for "/a/l/b" with l
      // leading to "../x", the path becomes "/a/../x/b", which the next walk normalises to "/x/b".
      path = target.front() == '/' ? target : place.path.substr(0, start) + target;
      if (!last) path += place.path.substr(end);
      // Without the slash put back, the next walk would accept a target that is not a directory.
      if (last && place.trailingSlash) path += '/';
      return kThroughLink;
    }
    if (last) {
      place.parent = directory;
      place.name = part;
      place.node = child;
      if (child && place.trailingSlash && child->type != FileType::Directory) return ENOTDIR;
      return 0;
    }
    if (!child) return ENOENT;
    if (child->type != FileType::Directory) return ENOTDIR;
    directory = child;
    start = end + 1;
  }
}

// The entry is sought in the held node itself, so renaming the directory does not matter; the held
// path only labels the place. A link is returned as it is, not followed.
int FakeSystem::State::LocateAt(int directory, const std::string& name, Place& place) const {
  auto it = directories.find(directory);
  if (it == directories.end()) return EBADF;
  if (name.empty()) return ENOENT;
  const HeldNode& held = it->second;
  place.path = held.path == "/" ? "/" + name : held.path + "/" + name;
  place.trailingSlash = false;
  place.parent = held.node;
  place.name = name;
  // One name of the directory: a path further down or up is not what the
  // program asks for here.
  if (name.find('/') != std::string::npos || name == "." || name == "..") return EINVAL;
  place.node = held.node->Child(name);
  return 0;
}

int FakeSystem::State::LookupAt(int directory, const std::string& name, Place& place) const {
  int error = LocateAt(directory, name, place);
  if (error == 0 && !place.node) error = ENOENT;
  return error;
}

// Locate for callers that need the entry to exist: a missing last name becomes ENOENT.
int FakeSystem::State::Lookup(const std::string& path, Place& place, bool followLast) const {
  int error = Locate(path, place, followLast);
  if (error == 0 && !place.node) error = ENOENT;
  return error;
}

// Returns the last directory of the path, or the root for "/". Anything else in the way is turned
// into a directory in place, keeping its inode and its position among its siblings.
std::shared_ptr<Node> FakeSystem::State::MakeDirectories(const std::string& path) {
  bool trailing = false;
  std::string normal = Normalise(path, trailing);
  std::shared_ptr<Node> directory = root;
  size_t start = 1;
  while (start < normal.size()) {
    size_t end = normal.find('/', start);
    if (end == std::string::npos) end = normal.size();
    const std::string_view part = std::string_view(normal).substr(start, end - start);
    std::shared_ptr<Node> child = directory->Child(part);
    if (!child) {
      child = NewNode(FileType::Directory);
      // Appending keeps children in order of creation, which is the directory order that listings
      // by Names and VisitTree show.
      directory->children.emplace_back(part, child);
    } else if (child->type != FileType::Directory) {
      child->type = FileType::Directory;
      child->contents.clear();
      child->permissions = 0755;
    }
    directory = child;
    start = end + 1;
  }
  return directory;
}

// Splits the normalised path at its last slash: "/a/b" gives name "b" and makes "/a", while "/a"
// gives name "a" and the root.
std::shared_ptr<Node> FakeSystem::State::ParentFor(const std::string& path, std::string& name) {
  bool trailing = false;
  std::string normal = Normalise(path, trailing);
  size_t slash = normal.rfind('/');
  name = normal.substr(slash + 1);
  return MakeDirectories(slash == 0 ? "/" : normal.substr(0, slash));
}

std::shared_ptr<Node> FakeSystem::State::Existing(const std::string& path) const {
  Place place;
  if (Lookup(path, place) != 0) return nullptr;
  return place.node;
}

FileInfo FakeSystem::State::InfoOf(const Node& node) const {
  FileInfo info;
  info.type = node.type;
  info.permissions = node.permissions & 07777;
  info.ownerWritable = (node.permissions & 0200) != 0;
  info.owner = node.owner;
  info.group = node.group;
  info.readable = node.Readable();
  info.size = node.type == FileType::Regular ? static_cast<int64_t>(node.contents.size()) : 0;
  // Half the size is enough to look sparse: 10 bytes of contents tell 5 allocated. Otherwise the
  // field keeps its default.
  if (node.sparse) info.allocatedBytes = info.size / 2;
  info.mtimeSeconds = node.mtimeSeconds;
  info.mtimeNanoseconds = node.mtimeNanoseconds;
  info.identity = {node.device, node.inode};
  return info;
}

void FakeSystem::AddLink(const std::string& path, const std::string& target, uint32_t owner) {
  std::string name;
  std::shared_ptr<Node> parent = state_->ParentFor(path, name);
  // Whatever had the name goes first, so that the name stays unique; the link then comes last in
  // directory order.
  parent->RemoveChild(name);
  // A link is a node of type Other whose linkTarget is not empty; the walk recognises it by the
  // target alone.
  std::shared_ptr<Node> link = state_->NewNode(FileType::Other);
  link->linkTarget = target;
  link->permissions = 0777;
  link->owner = owner;
  parent->children.emplace_back(name, link);
}

void FakeSystem::AddDirectory(const std::string& path) {
  state_->MakeDirectories(path);
}

// An existing entry is refilled rather than replaced, so its inode, owner and place in directory
// order stay the same.
void FakeSystem::AddFile(const std::string& path, const std::string& contents, int64_t mtimeSeconds,
                         uint32_t permissions) {
  std::string name;
  std::shared_ptr<Node> parent = state_->ParentFor(path, name);
  std::shared_ptr<Node> node = parent->Child(name);
  if (!node) {
    node = state_->NewNode(FileType::Regular);
    parent->children.emplace_back(name, node);
  }
  node->type = FileType::Regular;
  node->children.clear();
  node->contents = contents;
  node->mtimeSeconds = mtimeSeconds;
  node->mtimeNanoseconds = 0;
  node->permissions = permissions & 07777;
}

void FakeSystem::AddSpecial(const std::string& path) {
  std::string name;
  std::shared_ptr<Node> parent = state_->ParentFor(path, name);
  parent->RemoveChild(name);
  parent->children.emplace_back(name, state_->NewNode(FileType::Other));
}

// Like the other setters that go through Existing, this does nothing when the path leads to no
// entry.
void FakeSystem::SetPermissionsOf(const std::string& path, uint32_t permissions) {
  if (auto node = state_->Existing(path)) node->permissions = permissions & 07777;
}

void FakeSystem::SetModificationTimeOf(const std::string& path, int64_t seconds,
                                       int32_t nanoseconds) {
  if (auto node = state_->Existing(path)) {
    node->mtimeSeconds = seconds;
    node->mtimeNanoseconds = nanoseconds;
  }
}

void FakeSystem::MarkSparse(const std::string& path) {
  if (auto node = state_->Existing(path)) node->sparse = true;
}

void FakeSystem::SetOwnerOf(const std::string& path, uint32_t owner, uint32_t group) {
  if (auto node = state_->Existing(path)) {
    node->owner = owner;
    node->group = group;
  }
}

void FakeSystem::SetUnreadable(const std::string& path, bool unreadable) {
  if (auto node = state_->Existing(path)) node->unreadable = unreadable;
}

bool FakeSystem::Exists(const std::string& path) const {
  return state_->Existing(path) != nullptr;
}

// A missing entry and an empty file both give an empty string; Exists tells them apart.
std::string FakeSystem::Contents(const std::string& path) const {
  auto node = state_->Existing(path);
  return node ? node->contents : std::string();
}

FileInfo FakeSystem::InfoOf(const std::string& path) const {
  auto node = state_->Existing(path);
  return node ? state_->InfoOf(*node) : FileInfo();
}

std::vector<std::string> FakeSystem::Names(const std::string& directory) const {
  std::vector<std::string> names;
  if (auto node = state_->Existing(directory)) {
    for (const auto& entry : node->children) names.push_back(entry.first);
  }
  return names;
}

// The tree must keep its shape during the visit, since the loops run over the live children.
void FakeSystem::VisitTree(const std::function<void(const std::string&, const FileInfo&,
                                                    const std::string&)>& visit) const {
  // Held in a std::function so that the lambda can call itself by name.
  const std::function<void(const Node&, const std::string&)> walk = [&](const Node& directory,
                                                                        const std::string& path) {
    for (const auto& [name, child] : directory.children) {
      const std::string childPath = path + "/" + name;
      visit(childPath, state_->InfoOf(*child), child->contents);
      // Links are of type Other and so are not entered; one that leads back to a parent cannot
      // make the walk endless.
      if (child->type == FileType::Directory) walk(*child, childPath);
    }
  };
  // The empty start path makes the first entries "/name" and not "//name".
  walk(*state_->root, "");
}

int FakeSystem::OpenFileCount() const {
  return static_cast<int>(state_->files.size());
}

int FakeSystem::OpenDirectoryCount() const {
  return static_cast<int>(state_->directories.size() + state_->listings.size());
}

}  // namespace host
