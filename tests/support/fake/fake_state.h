#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake/fake_system.h"

// What the files of the fake host share: its tree, its descriptors, and the
// rest of its state. Only fake_*.cpp include it.
namespace host::fake {

struct Node {
  FileType type = FileType::Regular;
  std::string contents;
  uint32_t permissions = 0644;
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t mtimeSeconds = 0;
  int32_t mtimeNanoseconds = 0;
  std::string linkTarget;   // not empty: a symbolic link (FileType::Other) to this path
  bool sparse = false;      // tells less disk space than its size
  uint64_t lockedBy = 0;    // the open (description) holding its lock, 0 for none
  bool unreadable = false;  // whatever its bits say, as if someone else owned it
  uint64_t inode = 0;
  uint64_t device = 1;  // another for entries on a slow file system
  // Directory entries in the order they were made: the directory order.
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> children;

  // What the owner's permission bits allow the user, who owns every entry:
  // reading a file or listing a directory; writing a file, or making,
  // removing and renaming entries in a directory.
  bool Readable() const { return !unreadable && (permissions & 0400) != 0; }
  bool Writable() const { return (permissions & 0200) != 0; }

  std::shared_ptr<Node> Child(std::string_view name) const {
    for (const auto& [childName, child] : children) {
      if (childName == name) return child;
    }
    return nullptr;
  }
  void RemoveChild(std::string_view name) {
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it != children.end()) children.erase(it);
  }
};

struct OpenFile {
  std::shared_ptr<Node> node;
  int64_t position = 0;
  unsigned flags = 0;
  bool unnamed = false;      // from OpenUnnamedAt, in no directory yet
  uint64_t description = 0;  // shared by duplicates: the lock goes with it
};

// Where a path leads: the directory that holds its last component, and the
// entry itself when it exists.
struct Place {
  std::shared_ptr<Node> parent;  // null for the root
  std::string name;
  std::shared_ptr<Node> node;
  std::string path;  // normalised absolute path
  bool trailingSlash = false;
};

// Seconds since the epoch of a local time, which is UTC here (fake_clock.cpp).
int64_t SecondsOf(const LocalTime& time);

}  // namespace host::fake

namespace host {

// As on Linux: the names it makes are at most this many bytes.
inline constexpr size_t kMostFakeNameBytes = 255;

struct FakeSystem::State {
  using Node = fake::Node;
  using OpenFile = fake::OpenFile;
  using Place = fake::Place;

  std::shared_ptr<Node> root = std::make_shared<Node>();
  std::string currentDirectory = "/";
  std::map<std::string, std::string> environment;
  std::map<int, OpenFile> files;
  // Directory handles: the directory each was opened on, and the path it was
  // opened by. Names are found in that directory whatever its path leads to
  // since, as with a real descriptor.
  struct HeldNode {
    std::shared_ptr<Node> node;
    std::string path;
  };
  std::map<int, HeldNode> directories;
  // Directories read a batch at a time: where each reading is. It goes on
  // after the last name it gave while that is there, so names made meanwhile
  // may come and removed ones never do, as on a real directory.
  struct Listing {
    std::string path;
    size_t next = 0;
    std::string last;
  };
  std::map<int, Listing> listings;
  int nextFd = 3;
  uint64_t nextDescription = 1;
  bool locks = true;
  uint64_t nextInode = 2;
  uint32_t umask = 022;
  int processors = 1;
  std::vector<std::string> slowFileSystems;
  uint32_t user = 1000;
  uint32_t group = 1000;
  std::vector<uint32_t> otherGroups;
  bool privileged = false;
  LocalTime now{1993, 5, 15, 14, 5, 9, 0};
  uint64_t monotonic = 0;
  bool stdinTerminal = false;
  bool stdoutTerminal = false;
  TerminalSize stdoutSize{80, 25};
  std::string stdoutBytes;
  bool stderrSharesTerminal = false;
  std::string stderrBytes;
  std::string keys;
  size_t keyPosition = 0;
  bool keysEnded = false;
  int pendingSignal = 0;
  std::map<Op, std::pair<int, int>> faults;  // op -> (errno, times left)
  int64_t capacity = -1;
  bool copyRange = false;
  bool unnamedFiles = true;
  bool stampOnRename = false;
  bool listedTypesUnknown = false;
  int mostDescriptors = -1;  // negative: no limit
  std::vector<DescriptorHolder*> holders;

  // The tree (fake_tree.cpp).
  std::shared_ptr<Node> NewNode(FileType type);
  std::string Normalise(const std::string& path, bool& trailingSlash) const;
  // 0 when the directory holding the last component exists; place.node is then
  // the entry or null.
  // Links on the way are followed, and the last one too when followLast.
  int Locate(const std::string& path, Place& place, bool followLast = false) const;
  // One step of Locate: kThroughLink when path was rewritten to go on
  // through a link.
  static constexpr int kThroughLink = -1;
  int LocateOnce(std::string& path, Place& place, bool followLast) const;
  // Locate, where the entry must exist.
  int Lookup(const std::string& path, Place& place, bool followLast = true) const;
  // Locate for a name inside a directory handle: place.path is the path the
  // handle was opened by, then the name. EBADF for no such handle.
  int LocateAt(int directory, const std::string& name, Place& place) const;
  int LookupAt(int directory, const std::string& name, Place& place) const;
  // Lookup, where the entry must be a directory whose names may be read.
  int LookupListable(const std::string& path, Place& place) const;
  std::shared_ptr<Node> MakeDirectories(const std::string& path);
  // The parent directory of path, created as needed, and the last component.
  std::shared_ptr<Node> ParentFor(const std::string& path, std::string& name);
  std::shared_ptr<Node> Existing(const std::string& path) const;
  FileInfo InfoOf(const Node& node) const;

  // Descriptors and the disk (fake_files.cpp).
  OpenFile* Descriptor(int fd);
  // A new descriptor on a new open of the node.
  int NewDescriptor(std::shared_ptr<Node> node, unsigned flags, bool unnamed = false);
  int64_t UsedBytes() const;
  // How many of count bytes at position fit on the disk.
  size_t Fits(const Node& node, int64_t position, size_t count) const;
  // Stamps the node with the clock's time.
  void Touch(Node& node) const;

  // True, with the error, when the next operation of the kind is to fail
  // (fake_system.cpp).
  bool Fault(Op op, int& error);
  // 0 when one more descriptor may be made, after the holders have let go
  // where none could; else EMFILE (fake_system.cpp). As on the real host,
  // only the thread that made the fake (the run's) has the holders let go.
  int RoomForDescriptor();
  const std::thread::id madeOn = std::this_thread::get_id();
};

}  // namespace host
