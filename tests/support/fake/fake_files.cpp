/*
 * Keeps the fake host's open files as a table from descriptor numbers to records, each pointing at
 * a shared node that holds the bytes. Opening resolves a path, or a name in a directory handle, to
 * a Place; OpenPlace then checks or creates the node and registers a descriptor. Reads and writes
 * move that descriptor's own position over the node's contents, and growth is measured against the
 * disk's capacity. Results are errno values, 0 for success, and planned faults are taken from the
 * shared state before the work they replace.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/fake/fake_state.h"
#include "support/fake/fake_system.h"

// The fake host's files reached by descriptors: opening, reading, writing, and
// a disk that can run full.
namespace host {

using fake::Node;
using fake::OpenFile;
using fake::Place;

// The pointer leads into the map itself, so it holds while other descriptors come and go, but not
// past the erasure of this one.
OpenFile* FakeSystem::State::Descriptor(int fd) {
  auto it = files.find(fd);
  return it == files.end() ? nullptr : &it->second;
}

// Gives the open a description number of its own, which is what tells two opens of one node apart
// when it is locked. Numbers only count up here, so a closed descriptor's number does not come
// back for another file.
int FakeSystem::State::NewDescriptor(std::shared_ptr<Node> node, unsigned flags, bool unnamed) {
  const int fd = nextFd++;
  files[fd] = OpenFile{std::move(node), 0, flags, unnamed, nextDescription++};
  return fd;
}

// Walks the tree and the open files together, so a file that has lost its name, or never had one,
// still takes up space while a descriptor holds it.
int64_t FakeSystem::State::UsedBytes() const {
  std::set<const Node*> seen;
  int64_t used = 0;
  std::vector<const Node*> pending{root.get()};
  for (const auto& [fd, file] : files) pending.push_back(file.node.get());
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    // A node may be reached by several names or descriptors; its bytes count once.
    if (!seen.insert(node).second) continue;
    used += static_cast<int64_t>(node->contents.size());
    for (const auto& entry : node->children) pending.push_back(entry.second.get());
  }
  return used;
}

// Only growth costs space; bytes that overwrite existing ones are free. With capacity 100, 90
// used, a file of 20 bytes and 30 bytes to put at 15, the end would be 45, a growth of 25 against
// 10 free. The file may then end at 30, so 15 bytes fit: 5 over old ones and 10 new.
size_t FakeSystem::State::Fits(const Node& node, int64_t position, size_t count) const {
  if (capacity < 0) return count;
  const int64_t size = static_cast<int64_t>(node.contents.size());
  // Held at 0 because the capacity may be set below what is already used.
  const int64_t free = std::max<int64_t>(0, capacity - UsedBytes());
  const int64_t end = std::max(size, position + static_cast<int64_t>(count));
  if (end - size <= free) return count;
  const int64_t allowedEnd = size + free;
  // A position past the allowed end gives 0: the gap before it would need the space too.
  return static_cast<size_t>(std::max<int64_t>(0, allowedEnd - position));
}

int FakeSystem::Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) {
  fd = -1;
  ++openCalls;
  int error = 0;
  if (state_->Fault(Op::Open, error)) return error;
  if ((flags & (kOpenRead | kOpenWrite)) == 0) return EINVAL;
  if (const int full = state_->RoomForDescriptor(); full != 0) return full;
  Place place;
  // An exclusive create must see a link itself, not its target, so that OpenPlace answers EEXIST
  // for it.
  const bool exclusive = (flags & kOpenCreate) && (flags & kOpenExclusive);
  error = state_->Locate(path, place, !exclusive && (flags & kOpenNoFollow) == 0);
  if (error != 0) return error;
  // Noted before OpenPlace decides, so attempts to create that fail there are listed in changes as
  // well.
  if (flags & kOpenCreate) changes.push_back(Change{"Open", false, place.path});
  return OpenPlace(place, flags, createMode, fd);
}

int FakeSystem::OpenAt(int directory, const std::string& name, unsigned flags, uint32_t createMode,
                       int& fd) {
  fd = -1;
  ++openCalls;
  if (state_->directories.count(directory) == 0) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Open, error)) return error;
  if ((flags & (kOpenRead | kOpenWrite)) == 0) return EINVAL;
  Place place;
  error = state_->LocateAt(directory, name, place);
  if (error != 0) return error;
  if (flags & kOpenCreate) changes.push_back(Change{"OpenAt", true, place.path});
  return OpenPlace(place, flags, createMode, fd);
}

// The part Open and OpenAt share once the name is resolved. The order of the checks decides which
// error is told when several apply, and nothing is changed until all of them have passed.
int FakeSystem::OpenPlace(const Place& place, unsigned flags, uint32_t createMode, int& fd) {
  const bool writing = (flags & kOpenWrite) != 0;
  const bool exclusive = (flags & kOpenCreate) && (flags & kOpenExclusive);
  std::shared_ptr<Node> node = place.node;
  // Open has followed a link already where it should; OpenAt never follows one.
  if (node && !exclusive && !node->linkTarget.empty()) return ELOOP;
  if (node) {
    if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return EEXIST;
    if (node->type == FileType::Directory && writing) return EISDIR;
    if ((flags & kOpenRead) && !node->Readable()) return EACCES;
    if (writing && !node->Writable()) return EACCES;
    if (node->type == FileType::Other && writing) return ENXIO;
    // An already empty file is left alone, so its time does not move.
    if (writing && (flags & kOpenTruncate) && node->type == FileType::Regular &&
        !node->contents.empty()) {
      node->contents.clear();
      state_->Touch(*node);
    }
  } else {
    if (!(flags & kOpenCreate)) return ENOENT;
    if (place.trailingSlash) return EISDIR;
    if (place.name.size() > kMostFakeNameBytes) return ENAMETOOLONG;
    if (!place.parent->Writable()) return EACCES;
    node = state_->NewNode(FileType::Regular);
    // Set-id and sticky bits in the mode survive; the umask takes away the rest: 0666 under 022
    // becomes 0644. The new bits are not checked against this open, so a file created as 0444 can
    // still be written through the descriptor that made it.
    node->permissions = createMode & 07777 & ~state_->umask;
    state_->Touch(*node);
    place.parent->children.emplace_back(place.name, node);
    created.push_back(place.path);
  }
  fd = state_->NewDescriptor(node, flags);
  return 0;
}

// At or past the end it succeeds with got at 0, which is how a caller learns of the end. The
// node's permission bits are not asked again: the flags given at opening decide.
int FakeSystem::Read(int fd, void* buffer, size_t count, size_t& got) {
  got = 0;
  OpenFile* file = state_->Descriptor(fd);
  if (!file || !(file->flags & kOpenRead)) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Read, error)) return error;
  const Node& node = *file->node;
  if (node.type == FileType::Directory) return EISDIR;
  const int64_t size = static_cast<int64_t>(node.contents.size());
  if (file->position >= size) return 0;
  got = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - file->position));
  std::memcpy(buffer, node.contents.data() + file->position, got);
  file->position += static_cast<int64_t>(got);
  return 0;
}

// A full disk can give a part and an error at once: if 15 of 30 bytes fit, written is 15 and the
// result ENOSPC. Callers have to look at written even on failure, since the position has moved by
// that much.
int FakeSystem::Write(int fd, const void* buffer, size_t count, size_t& written) {
  written = 0;
  OpenFile* file = state_->Descriptor(fd);
  if (!file || !(file->flags & kOpenWrite)) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Write, error)) return error;
  Node& node = *file->node;
  if (node.type != FileType::Regular) {
    written = count;  // a device that swallows everything
    return 0;
  }
  if (count == 0) return 0;
  const size_t fits = state_->Fits(node, file->position, count);
  const size_t end = static_cast<size_t>(file->position) + fits;
  if (fits > 0) {
    // Fills a gap left by seeking past the end with zeros: 2 bytes written at 5 in a file of 3
    // make it 7 long, with zeros at 3 and 4. It must come before the copy, which needs the room.
    if (node.contents.size() < end) node.contents.resize(end, '\0');
    std::memcpy(node.contents.data() + file->position, buffer, fits);
    file->position += static_cast<int64_t>(fits);
    state_->Touch(node);
  }
  written = fits;
  return fits < count ? ENOSPC : 0;
}

// Any position from 0 up is accepted, also past the end; the file grows only when something is
// written there.
int FakeSystem::Seek(int fd, int64_t position) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  if (position < 0) return EINVAL;
  file->position = position;
  return 0;
}

int FakeSystem::FileStat(int fd, FileInfo& info) {
  info = FileInfo();
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  info = state_->InfoOf(*file->node);
  // What was opened for reading can be read, whatever the bits say now.
  if (file->flags & kOpenRead) info.readable = true;
  return 0;
}

// The position stays where it was, even if the file now ends before it.
int FakeSystem::Truncate(int fd, int64_t length) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  if (!(file->flags & kOpenWrite) || length < 0 || file->node->type != FileType::Regular) {
    return EINVAL;
  }
  Node& node = *file->node;
  const int64_t size = static_cast<int64_t>(node.contents.size());
  // Growing is all or nothing, unlike Write. From 10 to 25 bytes with 12 free, Fits allows 12 of
  // the 15, so the file stays at 10.
  if (length > size && state_->Fits(node, size, static_cast<size_t>(length - size)) <
                           static_cast<size_t>(length - size)) {
    return ENOSPC;
  }
  node.contents.resize(static_cast<size_t>(length), '\0');
  state_->Touch(node);
  return 0;
}

int FakeSystem::Close(int fd) {
  // Directory handles are closed through here too, but they take no planned fault.
  if (state_->directories.erase(fd) != 0) return 0;
  auto it = state_->files.find(fd);
  if (it == state_->files.end()) return EBADF;
  // Like close(2), the descriptor is gone even when an error is reported.
  const OpenFile closed = it->second;
  state_->files.erase(it);
  if (closed.node->lockedBy == closed.description) {
    // The lock belongs to the open, so it lasts until the last duplicate is closed.
    const bool stillOpen = std::any_of(
        state_->files.begin(), state_->files.end(),
        [&](const auto& entry) { return entry.second.description == closed.description; });
    if (!stillOpen) closed.node->lockedBy = 0;
  }
  int error = 0;
  if (state_->Fault(Op::Close, error)) return error;
  return 0;
}

int FakeSystem::Duplicate(int fd, int& copy) {
  copy = -1;
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  if (const int full = state_->RoomForDescriptor(); full != 0) return full;
  file = state_->Descriptor(fd);
  // The copy shares the open's lock, not (unlike dup) its position.
  const OpenFile original = *file;
  copy = state_->nextFd++;
  state_->files[copy] = original;
  return 0;
}

// Never waits. Two separate opens of one file have different descriptions, so the second gets
// EWOULDBLOCK; a duplicate shares the first's and succeeds, as does locking again.
int FakeSystem::Lock(int fd) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  if (!state_->locks) return ENOLCK;
  Node& node = *file->node;
  if (node.lockedBy != 0 && node.lockedBy != file->description) return EWOULDBLOCK;
  node.lockedBy = file->description;
  return 0;
}

// Descriptors already open keep their access, since reads and writes go by the flags.
int FakeSystem::SetPermissions(int fd, uint32_t permissions) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  file->node->permissions = permissions & 07777;
  return 0;
}

int FakeSystem::SetOwner(int fd, uint32_t owner, uint32_t group) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  Node& node = *file->node;
  // Without privilege only the node's owner may act, may not give it away, and may choose only a
  // group of their own.
  if (!state_->privileged) {
    const bool ownGroup = group == kUnchangedId || group == state_->group ||
                          std::find(state_->otherGroups.begin(), state_->otherGroups.end(),
                                    group) != state_->otherGroups.end();
    if (node.owner != state_->user || (owner != kUnchangedId && owner != node.owner) || !ownGroup) {
      return EPERM;
    }
  }
  if (owner != kUnchangedId) node.owner = owner;
  if (group != kUnchangedId) node.group = group;
  // As on Linux, for the privileged too.
  node.permissions &= ~uint32_t{06000};
  return 0;
}

int FakeSystem::SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  int error = 0;
  // Taken before the range check, so a call with bad nanoseconds uses up a fault too.
  if (state_->Fault(Op::SetTime, error)) return error;
  if (nanoseconds < 0 || nanoseconds > 999999999) return EINVAL;
  file->node->mtimeSeconds = seconds;
  file->node->mtimeNanoseconds = nanoseconds;
  return 0;
}

int FakeSystem::SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                          int32_t nanoseconds) {
  int error = 0;
  if (state_->Fault(Op::SetTime, error)) return error;
  Place place;
  // Follows a link at the end of the path, so the target is stamped, not the link.
  error = state_->Lookup(path, place);
  if (error != 0) return error;
  if (nanoseconds < 0 || nanoseconds > 999999999) return EINVAL;
  place.node->mtimeSeconds = seconds;
  place.node->mtimeNanoseconds = nanoseconds;
  return 0;
}

int FakeSystem::CopyRange(int in, int out, size_t count, size_t& copied) {
  copied = 0;
  OpenFile* source = state_->Descriptor(in);
  OpenFile* target = state_->Descriptor(out);
  if (!source || !target || !(source->flags & kOpenRead) || !(target->flags & kOpenWrite)) {
    return EBADF;
  }
  if (!state_->copyRange) return ENOSYS;
  if (source->node->type != FileType::Regular || target->node->type != FileType::Regular) {
    return EINVAL;
  }
  int error = 0;
  // When the read fault strikes, the write fault stays for a later call. Past this line no write
  // fault is left for Write to meet.
  if (state_->Fault(Op::Read, error) || state_->Fault(Op::Write, error)) return error;
  const std::string& data = source->node->contents;
  const int64_t size = static_cast<int64_t>(data.size());
  if (source->position >= size || count == 0) return 0;
  size_t chunk =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - source->position));
  // Copy out first: source and target may be the same node.
  std::string bytes = data.substr(static_cast<size_t>(source->position), chunk);
  size_t written = 0;
  error = Write(out, bytes.data(), bytes.size(), written);
  // Moves only by what arrived, so the next call goes on at the first byte not yet copied.
  source->position += static_cast<int64_t>(written);
  copied = written;
  // Like copy_file_range, a short copy is reported as such; the next call fails.
  return written > 0 ? 0 : error;
}

int FakeSystem::OpenForReading(const std::string& path, int& fd, FileInfo& info) {
  info = FileInfo();
  const int error = Open(path, kOpenRead, 0, fd);
  if (error != 0) return error;
  return FileStat(fd, info);
}

// The node hangs on its descriptor alone: closing that before LinkUnnamedAt drops the file and
// frees its space.
int FakeSystem::OpenUnnamedAt(int directory, uint32_t permissions, int& fd) {
  fd = -1;
  ++openCalls;
  auto held = state_->directories.find(directory);
  if (held == state_->directories.end()) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Open, error)) return error;
  if (!state_->unnamedFiles) return EOPNOTSUPP;
  if (const int full = state_->RoomForDescriptor(); full != 0) return full;
  const Node& parent = *held->second.node;
  changes.push_back(Change{"OpenUnnamedAt", true, held->second.path});
  if (!parent.Writable()) return EACCES;
  std::shared_ptr<Node> node = state_->NewNode(FileType::Regular);
  node->permissions = permissions & 07777 & ~state_->umask;
  state_->Touch(*node);
  fd = state_->NewDescriptor(node, kOpenRead | kOpenWrite, true);
  return 0;
}

int FakeSystem::LinkUnnamedAt(int fd, int directory, const std::string& name) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file || !file->unnamed) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Link, error)) return error;
  Place place;
  error = state_->LocateAt(directory, name, place);
  if (error != 0) return error;
  changes.push_back(Change{"LinkUnnamedAt", true, place.path});
  if (place.node) return EEXIST;
  if (place.name.size() > kMostFakeNameBytes) return ENAMETOOLONG;
  if (!place.parent->Writable()) return EACCES;
  place.parent->children.emplace_back(place.name, file->node);
  // It can be linked in this way once; a second call with this descriptor gets EBADF.
  file->unnamed = false;
  if (state_->stampOnRename) state_->Touch(*file->node);
  created.push_back(place.path);
  return 0;
}

}  // namespace host
