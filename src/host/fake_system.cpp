/*
 * Plays the host system in memory: a tree of nodes for the files, plus a clock, a terminal and an
 * environment that change only through calls. Path calls go through Normalise and Locate to a
 * Place, while descriptor calls find an OpenFile that shares its node with the tree. Operations
 * return 0 or an errno value, and many first take a fault planted by FailNext. The set-up and
 * inspection calls work on the same state but take no faults and ignore permissions. Counters and
 * logs such as statCalls, created and renamed record what the code under test did.
 */
#include "host/fake_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace host {

namespace {

// One entry of the tree. Its name is kept by the parent directory, and it is owned jointly by that
// directory and by the descriptors open on it, so the contents outlive an Unlink until the last
// Close.
struct Node {
  FileType type = FileType::Regular;
  std::string contents;
  uint32_t permissions = 0644;
  int64_t mtimeSeconds = 0;
  int32_t mtimeNanoseconds = 0;
  // Stands apart from the permission bits: it makes opening for reading, listing, and making files
  // in the directory fail with EACCES, whatever permissions says.
  bool unreadable = false;
  uint64_t inode = 0;
  // Directory entries in the order they were made: the directory order.
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> children;

  // Names compare byte for byte, so "A" and "a" are two entries, as on a case-sensitive host.
  std::shared_ptr<Node> Child(const std::string& name) const {
    for (const auto& [childName, child] : children) {
      if (childName == name) return child;
    }
    return nullptr;
  }
  // Erasing from the vector keeps the order of the remaining entries, which ListDirectory reports.
  // A name that is not there is ignored.
  void RemoveChild(const std::string& name) {
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it != children.end()) children.erase(it);
  }
};

// Each open has its own position and flags, but two opens of one file share the node, so one sees
// at once what the other writes.
struct OpenFile {
  std::shared_ptr<Node> node;
  // May lie beyond the end after a Seek: Read then gets nothing, and Write fills the gap with
  // zeros.
  int64_t position = 0;
  unsigned flags = 0;
  bool unnamed = false;  // from OpenUnnamed, in no directory yet
};

// Where a path leads: the directory that holds its last component, and the
// entry itself when it exists.
struct Place {
  std::shared_ptr<Node> parent;  // null for the root
  std::string name;
  // Null when the parent exists but has no entry of that name, which is where a new file can go.
  std::shared_ptr<Node> node;
  std::string path;  // normalised absolute path
  bool trailingSlash = false;
};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's method).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count to the year before, so that a leap day is the last day of its year
  // and does not shift the months after it.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // For 1970-01-01 the year becomes 1969, era is 4, yoe 369 and doy 306, so doe is 135080; 4 *
  // 146097 + 135080 - 719468 gives day 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is day 1 of month 1, and the year is moved on by one again to 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Rounds down where C++ division rounds towards zero: -1 / 86400 is 0, but this gives -1, so a
// time before 1970 falls in the day before. The divisor must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

struct FakeSystem::State {
  std::shared_ptr<Node> root = std::make_shared<Node>();
  std::string currentDirectory = "/";
  std::map<std::string, std::string> environment;
  std::map<int, OpenFile> files;
  std::map<int, std::string> directories;  // directory handles: the path each was opened by
  // Shared by files and directory handles and never handed out twice, so using a closed descriptor
  // gives EBADF instead of reaching a newer file. It starts above the three standard streams.
  int nextFd = 3;
  uint64_t nextInode = 2;
  uint32_t umask = 022;
  // Stands still until SetNow; sleeping moves only the monotonic clock, so file stamps made during
  // a run are predictable.
  LocalTime now{1993, 5, 15, 14, 5, 9, 0};
  uint64_t monotonic = 0;
  bool stdinTerminal = false;
  bool stdoutTerminal = false;
  std::string stdoutBytes;
  std::string keys;
  // Bytes of keys before this index have been read; the string itself only grows.
  size_t keyPosition = 0;
  bool keysEnded = false;
  int pendingSignal = 0;
  std::map<Op, std::pair<int, int>> faults;  // op -> (errno, times left)
  // A limit on the total bytes of file contents; a negative value means no limit.
  int64_t capacity = -1;
  bool copyRange = false;
  bool unnamedFiles = true;

  // The node is not in any directory yet; the caller has to add it. Each one takes a fresh inode,
  // so a file deleted and made again can be told from the old one.
  std::shared_ptr<Node> NewNode(FileType type) {
    auto node = std::make_shared<Node>();
    node->type = type;
    node->inode = nextInode++;
    node->permissions = type == FileType::Directory ? 0755 : 0644;
    return node;
  }

  // Works on the text alone, without asking whether the parts exist. From "/home/me",
  // "../a//b/./c/" becomes "/home/a/b/c" with trailingSlash set. An empty path would give the
  // current directory, which is why Locate refuses it first.
  std::string Normalise(const std::string& path, bool& trailingSlash) const {
    std::string full = !path.empty() && path[0] == '/' ? path : currentDirectory + "/" + path;
    trailingSlash = !path.empty() && path.back() == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
      size_t end = full.find('/', start);
      if (end == std::string::npos) end = full.size();
      std::string part = full.substr(start, end - start);
      if (part == "..") {
        // At the root there is nothing to drop, so "/.." stays "/".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
  }

  // 0 when the directory holding the last component exists; place.node is then
  // the entry or null.
  int Locate(const std::string& path, Place& place) const {
    if (path.empty()) return ENOENT;
    place.path = Normalise(path, place.trailingSlash);
    place.parent = nullptr;
    place.name.clear();
    place.node = root;
    // The root has a node but no parent, and Unlink and Rename recognise it by that.
    if (place.path == "/") return 0;
    std::shared_ptr<Node> directory = root;
    size_t start = 1;
    while (true) {
      size_t end = place.path.find('/', start);
      std::string part = place.path.substr(start, end == std::string::npos ? end : end - start);
      std::shared_ptr<Node> child = directory->Child(part);
      // Reached at the last component, which may be missing. For "/a/b/c", a and b have passed the
      // two checks below as existing directories by now.
      if (end == std::string::npos) {
        place.parent = directory;
        place.name = part;
        place.node = child;
        // "file/" asks for a directory, so a file of that name does not satisfy it.
        if (child && place.trailingSlash && child->type != FileType::Directory) return ENOTDIR;
        return 0;
      }
      if (!child) return ENOENT;
      if (child->type != FileType::Directory) return ENOTDIR;
      directory = child;
      start = end + 1;
    }
  }

  // Locate for callers that need the entry to exist: place.node is set whenever this returns 0.
  int Lookup(const std::string& path, Place& place) const {
    int error = Locate(path, place);
    if (error == 0 && !place.node) error = ENOENT;
    return error;
  }

  // Creates whatever is missing on the way and returns the last directory. For "/" the loop does
  // not run and the root itself comes back.
  std::shared_ptr<Node> MakeDirectories(const std::string& path) {
    bool trailing = false;
    std::string normal = Normalise(path, trailing);
    std::shared_ptr<Node> directory = root;
    size_t start = 1;
    while (start < normal.size()) {
      size_t end = normal.find('/', start);
      if (end == std::string::npos) end = normal.size();
      std::string part = normal.substr(start, end - start);
      std::shared_ptr<Node> child = directory->Child(part);
      if (!child) {
        child = NewNode(FileType::Directory);
        directory->children.emplace_back(part, child);
      } else if (child->type != FileType::Directory) {
        // Set-up wins over what was there: a file in the way is turned into a directory in place,
        // keeping its inode and its position in the listing.
        child->type = FileType::Directory;
        child->contents.clear();
        child->permissions = 0755;
      }
      directory = child;
      start = end + 1;
    }
    return directory;
  }

  // The parent directory of path, created as needed, and the last component.
  std::shared_ptr<Node> ParentFor(const std::string& path, std::string& name) {
    bool trailing = false;
    std::string normal = Normalise(path, trailing);
    size_t slash = normal.rfind('/');
    name = normal.substr(slash + 1);
    // For "/x" the slash is at 0 and the text before it is empty, so the root is named outright.
    return MakeDirectories(slash == 0 ? "/" : normal.substr(0, slash));
  }

  // For set-up and inspection: it neither takes a planted fault nor raises a call counter, so
  // looking at the tree does not disturb what is being measured.
  std::shared_ptr<Node> Existing(const std::string& path) const {
    Place place;
    if (Lookup(path, place) != 0) return nullptr;
    return place.node;
  }

  // Takes one use of a planted fault. After FailNext with times 2, two calls fail and the third
  // finds the entry erased and goes through. error is left alone when there is no fault.
  bool Fault(Op op, int& error) {
    auto it = faults.find(op);
    if (it == faults.end()) return false;
    error = it->second.first;
    if (--it->second.second <= 0) faults.erase(it);
    return true;
  }

  // Null for an unknown number and also for a directory handle, which lives in the other map. The
  // pointer holds until that descriptor is closed, since opening more files does not move map
  // entries.
  OpenFile* Descriptor(int fd) {
    auto it = files.find(fd);
    return it == files.end() ? nullptr : &it->second;
  }

  // Open files are counted along with the tree, so an unlinked or unnamed file still takes up
  // space until it is closed. The set keeps a file that is both named and open from being counted
  // twice.
  int64_t UsedBytes() const {
    std::set<const Node*> seen;
    int64_t used = 0;
    std::vector<const Node*> pending{root.get()};
    for (const auto& [fd, file] : files) pending.push_back(file.node.get());
    while (!pending.empty()) {
      const Node* node = pending.back();
      pending.pop_back();
      if (!seen.insert(node).second) continue;
      used += static_cast<int64_t>(node->contents.size());
      for (const auto& entry : node->children) pending.push_back(entry.second.get());
    }
    return used;
  }

  // How many of count bytes at position fit on the disk.
  size_t Fits(const Node& node, int64_t position, size_t count) const {
    if (capacity < 0) return count;
    const int64_t size = static_cast<int64_t>(node.contents.size());
    const int64_t free = std::max<int64_t>(0, capacity - UsedBytes());
    // Only growth costs space; overwriting bytes already in the file is free. A gap left by
    // writing past the end counts as growth, too.
    const int64_t end = std::max(size, position + static_cast<int64_t>(count));
    if (end - size <= free) return count;
    // With 10 bytes free, a file of 20 and a write of 30 at position 15, the end may reach 30, so
    // 15 bytes fit: 5 overwritten and 10 new. When the gap alone is too big the result is 0.
    const int64_t allowedEnd = size + free;
    return static_cast<size_t>(std::max<int64_t>(0, allowedEnd - position));
  }

  // Treats local time as if it had no offset from UTC, the same rule that ToLocalTime and
  // FromLocalTime follow, so that stamps convert back to the time set.
  int64_t NowSeconds() const {
    return DaysFromCivil(now.year, now.month, now.day) * 86400 + now.hour * 3600 + now.minute * 60 +
           now.second;
  }

  void Touch(Node& node) const {
    node.mtimeSeconds = NowSeconds();
    // 25 hundredths become 250000000 nanoseconds.
    node.mtimeNanoseconds = now.hundredths * 10000000;
  }

  // Only regular files report a size. The device is the same for all entries, so the inode alone
  // tells two of them apart.
  FileInfo InfoOf(const Node& node) const {
    FileInfo info;
    info.type = node.type;
    info.permissions = node.permissions & 07777;
    info.ownerWritable = (node.permissions & 0200) != 0;
    info.readable = !node.unreadable;
    info.size = node.type == FileType::Regular ? static_cast<int64_t>(node.contents.size()) : 0;
    info.mtimeSeconds = node.mtimeSeconds;
    info.mtimeNanoseconds = node.mtimeNanoseconds;
    info.device = 1;
    info.inode = node.inode;
    return info;
  }
};

// A new Node is a regular file by default, so the root has to be made a directory before a path
// can lead through it. Its inode 1 lies below the first one NewNode gives out.
FakeSystem::FakeSystem() : state_(std::make_unique<State>()) {
  state_->root->type = FileType::Directory;
  state_->root->permissions = 0755;
  state_->root->inode = 1;
}

// Defined here because destroying the unique_ptr needs the complete State type.
FakeSystem::~FakeSystem() = default;

void FakeSystem::AddDirectory(const std::string& path) {
  state_->MakeDirectories(path);
}

void FakeSystem::AddFile(const std::string& path, const std::string& contents, int64_t mtimeSeconds,
                         uint32_t permissions) {
  std::string name;
  std::shared_ptr<Node> parent = state_->ParentFor(path, name);
  std::shared_ptr<Node> node = parent->Child(name);
  if (!node) {
    node = state_->NewNode(FileType::Regular);
    parent->children.emplace_back(name, node);
  }
  // An existing entry is reused, so it keeps its inode and directory order, and descriptors
  // already open on it see the new contents. A directory at that path loses its children.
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
  // Unlike AddFile, this puts a new node at the end of the directory order; descriptors open on
  // the old one keep it.
  parent->RemoveChild(name);
  parent->children.emplace_back(name, state_->NewNode(FileType::Other));
}

void FakeSystem::SetPermissionsOf(const std::string& path, uint32_t permissions) {
  // A path that does not exist is ignored without a sign, as in the two setters that follow.
  if (auto node = state_->Existing(path)) node->permissions = permissions & 07777;
}

void FakeSystem::SetModificationTimeOf(const std::string& path, int64_t seconds,
                                       int32_t nanoseconds) {
  if (auto node = state_->Existing(path)) {
    node->mtimeSeconds = seconds;
    node->mtimeNanoseconds = nanoseconds;
  }
}

void FakeSystem::SetUnreadable(const std::string& path, bool unreadable) {
  if (auto node = state_->Existing(path)) node->unreadable = unreadable;
}

bool FakeSystem::Exists(const std::string& path) const {
  return state_->Existing(path) != nullptr;
}

std::string FakeSystem::Contents(const std::string& path) const {
  auto node = state_->Existing(path);
  // A missing file and an empty one look the same here; Exists tells them apart.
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

int FakeSystem::OpenFileCount() const {
  return static_cast<int>(state_->files.size());
}

int FakeSystem::OpenDirectoryCount() const {
  return static_cast<int>(state_->directories.size());
}

void FakeSystem::SetCurrentDirectory(const std::string& path) {
  bool trailing = false;
  // A relative path is taken from the old current directory. The result is then created if needed,
  // so the current directory exists after the call.
  state_->currentDirectory = state_->Normalise(path, trailing);
  state_->MakeDirectories(state_->currentDirectory);
}

void FakeSystem::SetEnvironment(const std::string& name, const std::string& value) {
  state_->environment[name] = value;
}

void FakeSystem::SetNow(const LocalTime& time) {
  state_->now = time;
}
void FakeSystem::AdvanceMilliseconds(uint64_t milliseconds) {
  // Leaves the wall clock as it is; SetNow moves that one.
  state_->monotonic += milliseconds;
}
void FakeSystem::SetUmask(uint32_t mask) {
  state_->umask = mask & 0777;
}
void FakeSystem::SetStdinTerminal(bool terminal) {
  state_->stdinTerminal = terminal;
}
void FakeSystem::SetStdoutTerminal(bool terminal) {
  state_->stdoutTerminal = terminal;
}
void FakeSystem::QueueKeys(const std::string& bytes) {
  state_->keys += bytes;
}
void FakeSystem::EndKeys() {
  // Bytes already queued are still read first; only after them does ReadKeyByte report the end.
  state_->keysEnded = true;
}
const std::string& FakeSystem::StdoutBytes() const {
  return state_->stdoutBytes;
}
void FakeSystem::ClearStdout() {
  state_->stdoutBytes.clear();
}
void FakeSystem::RaiseSignal(int signal) {
  // Stays pending until another call replaces it, since PendingSignal only reads it; raising 0
  // takes it back.
  state_->pendingSignal = signal;
}

void FakeSystem::FailNext(Op op, int error, int times) {
  // A count of zero or less withdraws the planted fault. There is one fault for each operation, so
  // a second call replaces the first.
  if (times <= 0) {
    state_->faults.erase(op);
    return;
  }
  state_->faults[op] = {error, times};
}

void FakeSystem::SetDiskCapacity(int64_t bytes) {
  state_->capacity = bytes;
}
void FakeSystem::EnableCopyRange(bool enabled) {
  state_->copyRange = enabled;
}
void FakeSystem::EnableUnnamedFiles(bool enabled) {
  state_->unnamedFiles = enabled;
}

int FakeSystem::Stat(const std::string& path, FileInfo& info) {
  // Counted before anything can fail, so failed looks count as well. Lstat, StatAt and LstatAt end
  // up here and share both the count and the Stat fault.
  ++statCalls;
  info = FileInfo();
  int error = 0;
  if (state_->Fault(Op::Stat, error)) return error;
  Place place;
  error = state_->Lookup(path, place);
  if (error != 0) return error;
  info = state_->InfoOf(*place.node);
  return 0;
}

// The fake has no links, so both calls see the same thing.
int FakeSystem::Lstat(const std::string& path, FileInfo& info) {
  return Stat(path, info);
}

int FakeSystem::ListDirectory(const std::string& path, NameList& names) {
  names.clear();
  ++listDirectoryCalls;
  int error = 0;
  if (state_->Fault(Op::ListDirectory, error)) return error;
  Place place;
  error = state_->Lookup(path, place);
  if (error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  if (place.node->unreadable) return EACCES;
  // The names come in the order the entries were made, without "." and "..", so callers must not
  // expect them sorted.
  for (const auto& entry : place.node->children) names.push_back(entry.first);
  return 0;
}

int FakeSystem::OpenDirectory(const std::string& path, int& fd) {
  fd = -1;
  Place place;
  int error = state_->Lookup(path, place);
  if (error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  fd = state_->nextFd++;
  // The handle remembers the normalised path, not the node, and StatAt looks that path up anew
  // each time.
  state_->directories[fd] = place.path;
  return 0;
}

int FakeSystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  info = FileInfo();
  auto it = state_->directories.find(directory);
  if (it == state_->directories.end()) return EBADF;
  // A bad handle has been refused by now without raising statCalls or using up a fault.
  return Stat(it->second + "/" + name, info);
}

int FakeSystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  return StatAt(directory, name, info);
}

int FakeSystem::Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) {
  fd = -1;
  ++openCalls;
  int error = 0;
  if (state_->Fault(Op::Open, error)) return error;
  if ((flags & (kOpenRead | kOpenWrite)) == 0) return EINVAL;
  Place place;
  // Locate rather than Lookup, because a missing last component is still fine when the caller asks
  // to create it.
  error = state_->Locate(path, place);
  if (error != 0) return error;
  const bool writing = (flags & kOpenWrite) != 0;
  std::shared_ptr<Node> node = place.node;
  if (node) {
    if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return EEXIST;
    // A directory may be opened for reading; it is Read that then refuses with EISDIR.
    if (node->type == FileType::Directory && writing) return EISDIR;
    if ((flags & kOpenRead) && node->unreadable) return EACCES;
    if (writing && (node->permissions & 0200) == 0) return EACCES;
    if (node->type == FileType::Other && writing) return ENXIO;
    // Truncation comes after all the refusals, so a failed open leaves the contents alone. A file
    // that is already empty keeps its stamp.
    if (writing && (flags & kOpenTruncate) && node->type == FileType::Regular &&
        !node->contents.empty()) {
      node->contents.clear();
      state_->Touch(*node);
    }
  } else {
    if (!(flags & kOpenCreate)) return ENOENT;
    if (place.trailingSlash) return EISDIR;
    if (place.parent->unreadable) return EACCES;
    node = state_->NewNode(FileType::Regular);
    // Mode 0666 with umask 022 gives 0644. The mode is not checked against this open, so a file
    // created without the write bit can still be written through the new descriptor.
    node->permissions = createMode & 07777 & ~state_->umask;
    state_->Touch(*node);
    place.parent->children.emplace_back(place.name, node);
    created.push_back(place.path);
  }
  fd = state_->nextFd++;
  state_->files[fd] = OpenFile{node, 0, flags};
  return 0;
}

int FakeSystem::Read(int fd, void* buffer, size_t count, size_t& got) {
  got = 0;
  OpenFile* file = state_->Descriptor(fd);
  if (!file || !(file->flags & kOpenRead)) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Read, error)) return error;
  const Node& node = *file->node;
  if (node.type == FileType::Directory) return EISDIR;
  const int64_t size = static_cast<int64_t>(node.contents.size());
  // At or past the end is success with got 0, which is how callers recognise the end of the file.
  if (file->position >= size) return 0;
  got = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - file->position));
  std::memcpy(buffer, node.contents.data() + file->position, got);
  file->position += static_cast<int64_t>(got);
  return 0;
}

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
    // Writing 3 bytes at position 10 of a 4-byte file makes it 13 long, with zeros in bytes 4 to
    // 9. A write inside the file must not shrink it, hence the test.
    if (node.contents.size() < end) node.contents.resize(end, '\0');
    std::memcpy(node.contents.data() + file->position, buffer, fits);
    file->position += static_cast<int64_t>(fits);
    state_->Touch(node);
  }
  written = fits;
  // Unlike write(2), a write cut short by a full disk reports the error at once; written still
  // tells how many bytes went in and how far the position moved.
  return fits < count ? ENOSPC : 0;
}

int FakeSystem::Seek(int fd, int64_t position) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  if (position < 0) return EINVAL;
  // Positions count from the start, and one past the end is accepted; the file grows only when
  // something is written there.
  file->position = position;
  return 0;
}

int FakeSystem::FileStat(int fd, FileInfo& info) {
  info = FileInfo();
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  // Reads the node directly, so it also works for a file that has been unlinked or never had a
  // name.
  info = state_->InfoOf(*file->node);
  return 0;
}

int FakeSystem::Truncate(int fd, int64_t length) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  if (!(file->flags & kOpenWrite) || length < 0 || file->node->type != FileType::Regular) {
    return EINVAL;
  }
  Node& node = *file->node;
  const int64_t size = static_cast<int64_t>(node.contents.size());
  // Growing takes disk space although the new bytes are only zeros. It is all or nothing: without
  // room for the whole growth the file stays as it was.
  if (length > size && state_->Fits(node, size, static_cast<size_t>(length - size)) <
                           static_cast<size_t>(length - size)) {
    return ENOSPC;
  }
  node.contents.resize(static_cast<size_t>(length), '\0');
  state_->Touch(node);
  return 0;
}

int FakeSystem::Close(int fd) {
  // Directory handles always close with 0 and leave a planted Close fault for the next file.
  if (state_->directories.erase(fd) != 0) return 0;
  auto it = state_->files.find(fd);
  if (it == state_->files.end()) return EBADF;
  // Like close(2), the descriptor is gone even when an error is reported.
  state_->files.erase(it);
  int error = 0;
  if (state_->Fault(Op::Close, error)) return error;
  return 0;
}

int FakeSystem::Unlink(const std::string& path) {
  int error = 0;
  if (state_->Fault(Op::Unlink, error)) return error;
  Place place;
  error = state_->Lookup(path, place);
  if (error != 0) return error;
  if (!place.parent) return EISDIR;
  if (place.node->type == FileType::Directory) return EISDIR;
  // Only the name goes; descriptors open on the file can go on reading and writing it.
  place.parent->RemoveChild(place.name);
  removed.push_back(place.path);
  return 0;
}

int FakeSystem::Rename(const std::string& from, const std::string& to) {
  int error = 0;
  if (state_->Fault(Op::Rename, error)) return error;
  Place source;
  error = state_->Lookup(from, source);
  if (error != 0) return error;
  Place target;
  error = state_->Locate(to, target);
  if (error != 0) return error;
  if (!source.parent || !target.parent) return EBUSY;
  // Both paths lead to the same entry, so there is nothing to move and nothing is logged.
  if (source.node == target.node) return 0;
  const bool sourceIsDirectory = source.node->type == FileType::Directory;
  // A directory cannot move below itself: "/a/b/" begins with "/a/". The added slashes keep "/ab"
  // from being taken for something inside "/a".
  if (sourceIsDirectory && (target.path + "/").rfind(source.path + "/", 0) == 0) return EINVAL;
  if (target.node) {
    const bool targetIsDirectory = target.node->type == FileType::Directory;
    if (targetIsDirectory && !sourceIsDirectory) return EISDIR;
    if (!targetIsDirectory && sourceIsDirectory) return ENOTDIR;
    // A directory may replace another one only when that one is empty; otherwise its contents
    // would be lost.
    if (targetIsDirectory && !target.node->children.empty()) return ENOTEMPTY;
  }
  std::shared_ptr<Node> node = source.node;
  // The local pointer above keeps hold of the entry while it is in neither directory.
  source.parent->RemoveChild(source.name);
  // A replaced entry keeps its place in the directory order.
  bool replaced = false;
  for (auto& entry : target.parent->children) {
    if (entry.first == target.name) {
      entry.second = node;
      replaced = true;
      break;
    }
  }
  if (!replaced) target.parent->children.emplace_back(target.name, node);
  renamed.push_back(source.path + " -> " + target.path);
  return 0;
}

int FakeSystem::SetPermissions(int fd, uint32_t permissions) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  // Takes effect as given, without the umask. Descriptors already open keep their access, because
  // permissions are checked only on opening.
  file->node->permissions = permissions & 07777;
  return 0;
}

int FakeSystem::SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file) return EBADF;
  int error = 0;
  if (state_->Fault(Op::SetTime, error)) return error;
  if (nanoseconds < 0 || nanoseconds > 999999999) return EINVAL;
  // A later Write or Truncate stamps the file with the current time again, so a copy has to set
  // its stamp after the last byte. The descriptor need not be open for writing.
  file->node->mtimeSeconds = seconds;
  file->node->mtimeNanoseconds = nanoseconds;
  return 0;
}

int FakeSystem::SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                          int32_t nanoseconds) {
  int error = 0;
  if (state_->Fault(Op::SetTime, error)) return error;
  Place place;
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
  // Switched off by default, so callers meet ENOSYS and have to fall back on Read and Write.
  if (!state_->copyRange) return ENOSYS;
  if (source->node->type != FileType::Regular || target->node->type != FileType::Regular) {
    return EINVAL;
  }
  int error = 0;
  // A copy can fail on either side. A Read fault is taken first and then leaves the Write fault in
  // place for a later call.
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
  // Moves on only by what was stored, so after a short copy the next call continues with the first
  // byte that did not fit.
  source->position += static_cast<int64_t>(written);
  copied = written;
  // Like copy_file_range, a short copy is reported as such; the next call fails.
  return written > 0 ? 0 : error;
}

int FakeSystem::OpenForReading(const std::string& path, int& fd, FileInfo& info) {
  info = FileInfo();
  // This counts in openCalls and takes an Open fault. Directories get through as well, so the
  // caller has to look at info.type.
  const int error = Open(path, kOpenRead, 0, fd);
  if (error != 0) return error;
  return FileStat(fd, info);
}

int FakeSystem::OpenUnnamed(const std::string& directory, uint32_t permissions, int& fd) {
  fd = -1;
  ++openCalls;
  int error = 0;
  if (state_->Fault(Op::Open, error)) return error;
  if (!state_->unnamedFiles) return EOPNOTSUPP;
  Place place;
  error = state_->Lookup(directory, place);
  if (error != 0) return error;
  if (place.node->type != FileType::Directory) return ENOTDIR;
  if (place.node->unreadable) return EACCES;
  std::shared_ptr<Node> node = state_->NewNode(FileType::Regular);
  node->permissions = permissions & 07777 & ~state_->umask;
  state_->Touch(*node);
  fd = state_->nextFd++;
  // The descriptor is the only owner of the node: closing it before LinkUnnamed makes the file
  // vanish without having appeared in a listing.
  state_->files[fd] = OpenFile{node, 0, kOpenRead | kOpenWrite, true};
  return 0;
}

int FakeSystem::LinkUnnamed(int fd, const std::string& path) {
  OpenFile* file = state_->Descriptor(fd);
  if (!file || !file->unnamed) return EBADF;
  int error = 0;
  if (state_->Fault(Op::Link, error)) return error;
  Place place;
  error = state_->Locate(path, place);
  if (error != 0) return error;
  // Linking never replaces an entry. After EEXIST the file is still unnamed, so the caller can try
  // another name with the same descriptor.
  if (place.node) return EEXIST;
  if (!place.parent || place.trailingSlash) return ENOENT;
  place.parent->children.emplace_back(place.name, file->node);
  // From here on it is an ordinary file, and linking it a second time gives EBADF.
  file->unnamed = false;
  created.push_back(place.path);
  return 0;
}

std::string FakeSystem::CurrentDirectory() {
  return state_->currentDirectory;
}

std::optional<std::string> FakeSystem::Environment(const std::string& name) {
  auto it = state_->environment.find(name);
  // A variable that is not set gives nullopt, which differs from one set to an empty string.
  if (it == state_->environment.end()) return std::nullopt;
  return it->second;
}

uint32_t FakeSystem::Umask() {
  return state_->umask;
}

LocalTime FakeSystem::Now() {
  return state_->now;
}

LocalTime FakeSystem::ToLocalTime(int64_t seconds) {
  LocalTime time;
  // Second -1 is day -1 with 86399 seconds left over, that is 1969-12-31 23:59:59.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  CivilFromDays(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  time.hundredths = 0;
  return time;
}

// Out-of-range fields carry over like mktime's.
int64_t FakeSystem::FromLocalTime(const LocalTime& time) {
  int64_t monthIndex = static_cast<int64_t>(time.month) - 1;
  // Month 14 of 1993 has index 13 and becomes February 1994; month 0 has index -1 and becomes
  // December 1992. Days are added from the first of the month, so 32 January is 1 February.
  const int64_t year = time.year + FloorDiv(monthIndex, 12);
  monthIndex -= FloorDiv(monthIndex, 12) * 12;
  const int64_t days = DaysFromCivil(year, monthIndex + 1, 1) + time.day - 1;
  return days * 86400 + static_cast<int64_t>(time.hour) * 3600 +
         static_cast<int64_t>(time.minute) * 60 + time.second;
}

uint64_t FakeSystem::MonotonicMilliseconds() {
  return state_->monotonic;
}

void FakeSystem::SleepMilliseconds(int milliseconds) {
  // Returns at once and lets the time pass on the monotonic clock only, so waits in the code under
  // test cost no real time.
  if (milliseconds > 0) state_->monotonic += static_cast<uint64_t>(milliseconds);
}

bool FakeSystem::StdinIsTerminal() {
  return state_->stdinTerminal;
}
bool FakeSystem::StdoutIsTerminal() {
  return state_->stdoutTerminal;
}
void FakeSystem::WriteStdout(std::string_view bytes) {
  state_->stdoutBytes.append(bytes);
}
// Nothing is held back: WriteStdout has already put the bytes where StdoutBytes shows them.
void FakeSystem::FlushStdout() {}

KeyRead FakeSystem::ReadKeyByte(unsigned char& byte) {
  byte = 0;
  if (state_->keyPosition < state_->keys.size()) {
    byte = static_cast<unsigned char>(state_->keys[state_->keyPosition++]);
    return KeyRead::Byte;
  }
  // None means that no key has come yet and the caller may wait; End means that none will come.
  return state_->keysEnded ? KeyRead::End : KeyRead::None;
}

// Returns at once when a key (or the end of input) is waiting; otherwise the
// whole wait passes on the fake clock.
void FakeSystem::WaitForKey(int milliseconds) {
  if (state_->keyPosition < state_->keys.size() || state_->keysEnded) return;
  SleepMilliseconds(milliseconds);
}

int FakeSystem::PendingSignal() {
  return state_->pendingSignal;
}

}  // namespace host
