/*
 * Keeps the fake host's directory entries in memory and answers as system calls would, with 0 or
 * an errno value. The usual path is to fail at once if a fault is set for the operation, resolve
 * the name to a Place (node, parent, entry name and path), check type and permissions, then read
 * or change the tree. Removing and renaming end in RemoveEntry and MoveEntry, whether the name
 * came as a path or relative to a held directory. Held directories keep their node; open listings
 * keep a path and look it up on each read. Both take their numbers from nextFd.
 */
#include <cerrno>
#include <string>

#include "support/fake/fake_state.h"
#include "support/fake/fake_system.h"

// The fake host's directory entries: what they are, listing them, directories
// held open, and removing and renaming entries.
namespace host {

using fake::Node;
using fake::Place;

// The type is checked before the permission, so an unreadable file gives ENOTDIR, not EACCES.
int FakeSystem::State::LookupListable(const std::string& path, Place& place) const {
  if (const int error = Lookup(path, place); error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  if (!place.node->Readable()) return EACCES;
  return 0;
}

// Shared part of the four stat calls, which differ in the lookup they pass. They reset info first,
// so it keeps its defaults when this fails.
int FakeSystem::StatPlace(FileInfo& info, bool linkItself,
                          const std::function<int(Place&)>& lookup) {
  int error = 0;
  // Comes before the lookup, so a set fault is returned even for a name that does not exist.
  if (state_->Fault(Op::Stat, error)) return error;
  Place place;
  error = lookup(place);
  if (error != 0) return error;
  info = state_->InfoOf(*place.node);
  // As on the real host, a link itself is never taken as readable.
  if (linkItself && !place.node->linkTarget.empty()) info.readable = false;
  return 0;
}

int FakeSystem::Stat(const std::string& path, FileInfo& info) {
  // Counted before anything can fail, so statCalls holds attempts, not successes.
  ++statCalls;
  info = FileInfo();
  return StatPlace(info, false, [&](Place& place) { return state_->Lookup(path, place); });
}

int FakeSystem::Lstat(const std::string& path, FileInfo& info) {
  ++statCalls;
  info = FileInfo();
  return StatPlace(info, true, [&](Place& place) { return state_->Lookup(path, place, false); });
}

// Neither counted nor open to a set fault.
int FakeSystem::MayWriteIn(const std::string& directory) {
  Place place;
  if (const int error = state_->Lookup(directory, place); error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  return place.node->Writable() ? 0 : EACCES;
}

int FakeSystem::ListDirectory(const std::string& path, NameList& names) {
  names.clear();
  ++listDirectoryCalls;
  int error = 0;
  if (state_->Fault(Op::ListDirectory, error)) return error;
  Place place;
  error = state_->LookupListable(path, place);
  if (error != 0) return error;
  for (const auto& entry : place.node->children) names.push_back(entry.first);
  return 0;
}

// Counted and failed as ListDirectory.
int FakeSystem::ListDirectoryTyped(const std::string& path, NameList& names,
                                   std::vector<ListedType>& types) {
  types.clear();
  if (const int error = ListDirectory(path, names); error != 0) return error;
  Place place;
  // The result needs no check: ListDirectory has just resolved the same path and nothing changed
  // in between. Names and types come from the same children in the same order, so types[i] belongs
  // to names[i].
  state_->LookupListable(path, place);
  ListTypesOf(*place.node, types);
  return 0;
}

// Counted and failed as ListDirectory; the directory held, wherever its path
// leads by now.
int FakeSystem::ListHeldDirectory(int directory, NameList& names, std::vector<ListedType>& types) {
  names.clear();
  types.clear();
  ++listDirectoryCalls;
  int error = 0;
  if (state_->Fault(Op::ListDirectory, error)) return error;
  const auto held = state_->directories.find(directory);
  if (held == state_->directories.end()) return EBADF;
  // No type check is needed, since OpenDirectory and OpenDirectoryAt refuse anything but a
  // directory.
  const fake::Node& node = *held->second.node;
  if (!node.Readable()) return EACCES;
  for (const auto& entry : node.children) names.push_back(entry.first);
  ListTypesOf(node, types);
  return 0;
}

void FakeSystem::ListTypesOf(const fake::Node& directory, std::vector<ListedType>& types) const {
  for (const auto& entry : directory.children) {
    const fake::Node& node = *entry.second;
    ListedType type = ListedType::NoDirectory;
    // The order matters: Unknown hides everything else, and a link is reported as a link whatever
    // type its node has.
    if (state_->listedTypesUnknown) {
      type = ListedType::Unknown;
    } else if (!node.linkTarget.empty()) {
      type = ListedType::Link;
    } else if (node.type == FileType::Directory) {
      type = ListedType::Directory;
    }
    types.push_back(type);
  }
}

// Counted and failed as ListDirectory: both list a directory.
int FakeSystem::OpenListing(const std::string& path, int& listing) {
  listing = -1;
  ++listDirectoryCalls;
  int error = 0;
  if (state_->Fault(Op::ListDirectory, error)) return error;
  if (const int full = state_->RoomForDescriptor(); full != 0) return full;
  Place place;
  error = state_->LookupListable(path, place);
  if (error != 0) return error;
  listing = state_->nextFd++;
  // next is the index to read from and last the name handed out just before it; an empty last
  // means that nothing has been read yet.
  state_->listings[listing] = State::Listing{place.path, 0, std::string()};
  return 0;
}

// Adds up to most names without clearing the list first. With most above zero, adding nothing
// means the end was reached.
int FakeSystem::ReadListing(int listing, NameList& names, size_t most) {
  auto it = state_->listings.find(listing);
  if (it == state_->listings.end()) return EBADF;
  State::Listing& reading = it->second;
  Place place;
  if (state_->Lookup(reading.path, place) != 0 || place.node->type != FileType::Directory) {
    return ENOENT;
  }
  const auto& children = place.node->children;
  // The name last handed out should still stand just before next. The first two tests also keep
  // next - 1 within the children.
  const bool moved = reading.next == 0 || reading.next > children.size() ||
                     children[reading.next - 1].first != reading.last;
  // The entries have shifted since the last read, so the position is found again by name. With A B
  // C D, reading two leaves next at 2 and last at B. Once A is removed, index 1 holds C; B is
  // found at 0, next becomes 1, and reading goes on with C instead of skipping it.
  if (!reading.last.empty() && moved) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].first == reading.last) reading.next = i + 1;
    }
  }
  for (size_t read = 0; read < most && reading.next < children.size(); ++read) {
    reading.last = children[reading.next++].first;
    names.push_back(reading.last);
  }
  return 0;
}

int FakeSystem::RewindListing(int listing) {
  auto it = state_->listings.find(listing);
  if (it == state_->listings.end()) return EBADF;
  it->second.next = 0;
  // Must go together with next: a name left here would make the next read search for it and go on
  // after it, not from the start.
  it->second.last.clear();
  return 0;
}

void FakeSystem::CloseListing(int listing) {
  state_->listings.erase(listing);
}

int FakeSystem::OpenDirectory(const std::string& path, int& fd) {
  fd = -1;
  Place place;
  int error = state_->Lookup(path, place);
  if (error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  if (const int full = state_->RoomForDescriptor(); full != 0) return full;
  fd = state_->nextFd++;
  state_->directories[fd] = State::HeldNode{place.node, place.path};
  return 0;
}

int FakeSystem::MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) {
  if (state_->directories.count(directory) == 0) return EBADF;
  int error = 0;
  if (state_->Fault(Op::MakeDirectory, error)) return error;
  Place place;
  error = state_->LocateAt(directory, name, place);
  if (error != 0) return error;
  // LocateAt accepts a name that is not there yet and leaves node empty, so a node here means the
  // name is taken.
  if (place.node) return EEXIST;
  if (!place.parent->Writable()) return EACCES;
  // true marks a change made through a held directory; Unlink and Rename, which take whole paths,
  // record false.
  changes.push_back(Change{"MakeDirectoryAt", true, place.path});
  std::shared_ptr<Node> node = state_->NewNode(FileType::Directory);
  // As mkdir does: 0777 with a umask of 022 gives 0755.
  node->permissions = permissions & 07777 & ~state_->umask;
  state_->Touch(*node);
  place.parent->children.emplace_back(place.name, node);
  created.push_back(place.path);
  return 0;
}

int FakeSystem::OpenDirectoryAt(int directory, const std::string& name, int& fd) {
  fd = -1;
  if (state_->directories.count(directory) == 0) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Open, error)) return error;
  Place place;
  error = state_->LookupAt(directory, name, place);
  if (error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  fd = state_->nextFd++;
  state_->directories[fd] = State::HeldNode{place.node, place.path};
  return 0;
}

int FakeSystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  ++statCalls;
  info = FileInfo();
  if (state_->directories.count(directory) == 0) return EBADF;
  return StatPlace(info, false, [&](Place& place) {
    const int error = state_->LookupAt(directory, name, place);
    if (error != 0 || place.node->linkTarget.empty()) return error;
    // A link is followed from where the handle's path leads by now: links
    // here are the tests' own, made where nothing moves.
    return state_->Lookup(place.path, place, true);
  });
}

int FakeSystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  ++statCalls;
  info = FileInfo();
  if (state_->directories.count(directory) == 0) return EBADF;
  return StatPlace(info, true,
                   [&](Place& place) { return state_->LookupAt(directory, name, place); });
}

int FakeSystem::Unlink(const std::string& path) {
  int error = 0;
  if (state_->Fault(Op::Unlink, error)) return error;
  Place place;
  // The last name is not followed, so a link is removed itself and its target stays.
  error = state_->Lookup(path, place, false);
  if (error != 0) return error;
  // Noted before RemoveEntry decides, so refused attempts are in changes too, while removed lists
  // only entries that went.
  changes.push_back(Change{"Unlink", false, place.path});
  return RemoveEntry(place);
}

int FakeSystem::UnlinkAt(int directory, const std::string& name) {
  int error = 0;
  if (state_->Fault(Op::Unlink, error)) return error;
  Place place;
  error = state_->LookupAt(directory, name, place);
  if (error != 0) return error;
  changes.push_back(Change{"UnlinkAt", true, place.path});
  return RemoveEntry(place);
}

// Permission comes from the parent directory, not from the entry. A place without a parent is the
// root.
int FakeSystem::RemoveEntry(const Place& place) {
  if (!place.parent) return EISDIR;
  if (!place.parent->Writable()) return EACCES;
  if (place.node->type == FileType::Directory) return EISDIR;
  place.parent->RemoveChild(place.name);
  removed.push_back(place.path);
  return 0;
}

int FakeSystem::Rename(const std::string& from, const std::string& to) {
  int error = 0;
  if (state_->Fault(Op::Rename, error)) return error;
  Place source;
  error = state_->Lookup(from, source, false);
  if (error != 0) return error;
  Place target;
  // Locate instead of Lookup, because the new name need not exist.
  error = state_->Locate(to, target);
  if (error != 0) return error;
  changes.push_back(Change{"Rename", false, target.path});
  return MoveEntry(source, target);
}

int FakeSystem::RenameAt(int directory, const std::string& from, const std::string& to,
                         Freeing /*replaced*/) {
  return RenameWithin(directory, from, to, true, "RenameAt");
}

int FakeSystem::RenameNewAt(int directory, const std::string& from, const std::string& to) {
  return RenameWithin(directory, from, to, false, "RenameNewAt");
}

int FakeSystem::RenameWithin(int directory, const std::string& from, const std::string& to,
                             bool replace, const char* change) {
  int error = 0;
  if (state_->Fault(Op::Rename, error)) return error;
  Place source;
  error = state_->LookupAt(directory, from, source);
  if (error != 0) return error;
  Place target;
  error = state_->LocateAt(directory, to, target);
  if (error != 0) return error;
  // Refused before the change is noted, so this attempt leaves no trace in changes.
  if (!replace && target.node != nullptr) return EEXIST;
  changes.push_back(Change{change, true, target.path});
  return MoveEntry(source, target);
}

int FakeSystem::MoveEntry(const Place& source, const Place& target) {
  if (!source.parent || !target.parent) return EBUSY;
  if (target.name.size() > kMostFakeNameBytes) return ENAMETOOLONG;
  // As rename does for two names of one file: success, and both entries stay.
  if (source.node == target.node) return 0;
  const bool sourceIsDirectory = source.node->type == FileType::Directory;
  // A directory cannot move below itself. The added slashes compare whole names: /a to /a/b is
  // refused, /a to /ab is not.
  if (sourceIsDirectory && (target.path + "/").rfind(source.path + "/", 0) == 0) return EINVAL;
  if (!source.parent->Writable() || !target.parent->Writable()) return EACCES;
  if (target.node) {
    const bool targetIsDirectory = target.node->type == FileType::Directory;
    if (targetIsDirectory && !sourceIsDirectory) return EISDIR;
    if (!targetIsDirectory && sourceIsDirectory) return ENOTDIR;
    // An empty directory may be replaced, but only by another directory.
    if (targetIsDirectory && !target.node->children.empty()) return ENOTEMPTY;
  }
  std::shared_ptr<Node> node = source.node;
  source.parent->RemoveChild(source.name);
  // A replaced entry keeps its place in the directory order.
  bool replaced = false;
  // Searched by name, because removing the source may have shifted the entries. In A B C, renaming
  // A to C leaves B C with A's node under C; renaming A to D leaves B C D.
  for (auto& entry : target.parent->children) {
    if (entry.first == target.name) {
      entry.second = node;
      replaced = true;
      break;
    }
  }
  if (!replaced) target.parent->children.emplace_back(target.name, node);
  if (state_->stampOnRename) state_->Touch(*node);
  renamed.push_back(source.path + " -> " + target.path);
  return 0;
}

}  // namespace host
