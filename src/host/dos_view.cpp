#include "host/dos_view.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "host/codepage.h"
#include "host/name83.h"

namespace host {

namespace {

constexpr int kDriveC = 2;
constexpr int kDriveCount = 32;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Wildcards name no single entry, a zero byte would cut the host path short,
// and a character without a code page 850 form stands for no one character of
// the host: such a name matches nothing.
bool CannotBeAName(char c) {
  return c == '?' || c == '*' || c == '\0' || c == kNoCp850Form;
}

bool CannotBeAName(std::string_view name) {
  for (char c : name) {
    if (CannotBeAName(c)) return true;
  }
  return false;
}

// The host form of a DOS name; most names are plain ASCII, which is its own form.
std::string HostFormOf(std::string_view dosName) {
  for (char c : dosName) {
    if (static_cast<unsigned char>(c) >= 0x80) return Cp850ToUtf8(dosName);
  }
  return std::string(dosName);
}

// Errors after which the directory itself is known not to be there.
bool MeansNoDirectory(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// Collapses repeated slashes and drops a trailing one, so that every directory
// has exactly one spelling as an index key.
std::string NormalizeHostDirectory(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The host names of one directory by their folded form. Names whose folded form
// holds kNoCp850Form are left out: no name the program asks for can mean them.
struct DirectoryIndex {
  std::unordered_map<std::string, std::vector<std::string>> byFolded;

  void Add(const std::string& hostName) {
    std::string folded = FoldHostName(hostName);
    if (folded.find(kNoCp850Form) != std::string::npos) return;
    std::vector<std::string>& names = byFolded[folded];
    auto at = std::lower_bound(names.begin(), names.end(), hostName);
    if (at == names.end() || *at != hostName) names.insert(at, hostName);
  }

  void Remove(const std::string& hostName) {
    auto it = byFolded.find(FoldHostName(hostName));
    if (it == byFolded.end()) return;
    std::vector<std::string>& names = it->second;
    auto at = std::lower_bound(names.begin(), names.end(), hostName);
    if (at != names.end() && *at == hostName) names.erase(at);
    if (names.empty()) byFolded.erase(it);
  }
};

// A position in the host tree: the host path and where each component below the
// drive root begins, so that ".." can step back without leaving the drive.
struct Position {
  std::string path;
  std::vector<size_t> starts;

  void Enter(std::string_view name) {
    starts.push_back(path.size());
    if (path.back() != '/') path += '/';
    path += name;
  }
  void Leave() {
    if (starts.empty()) return;
    path.resize(starts.back());
    starts.pop_back();
  }
  std::string Parent() const { return starts.empty() ? path : path.substr(0, starts.back()); }
  std::string LastName() const {
    if (starts.empty()) return std::string();
    size_t from = starts.back();
    if (path[from] == '/') ++from;
    return path.substr(from);
  }
};

enum class LookupResult { Found, NotFound, NoDirectory };

struct Lookup {
  LookupResult result = LookupResult::NotFound;
  std::string hostName;
  FileInfo info;
};

}  // namespace

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  JoinHostPathInto(path, directory, name);
  return path;
}

void JoinHostPathInto(std::string& path, std::string_view directory, std::string_view name) {
  // Appending to the emptied string keeps its buffer without the overlap
  // checks of assign; neither part may lie in path itself.
  path.clear();
  path.append(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
}

int StatEntryAt(System& system, int directory, const std::string& name, FileInfo& info) {
  int error = system.StatAt(directory, name, info);
  if (error == 0) return 0;
  FileInfo linkInfo;
  if (error == ENOENT && system.LstatAt(directory, name, linkInfo) == 0) {
    info = linkInfo;
    info.type = FileType::Other;
    return 0;
  }
  return error;
}

int StatEntry(System& system, const std::string& path, FileInfo& info) {
  int error = system.Stat(path, info);
  if (error == 0) return 0;
  FileInfo linkInfo;
  if (error == ENOENT && system.Lstat(path, linkInfo) == 0) {
    info = linkInfo;
    info.type = FileType::Other;
    return 0;
  }
  return error;
}

struct DosView::Impl {
  explicit Impl(System& system) : system(system) {}
  ~Impl() { ReleaseHeldDirectories(); }

  System& system;
  bool loaded = false;
  std::array<std::string, kDriveCount> roots;  // empty: not mapped
  std::vector<std::string> currentComponents;  // C:'s current directory below "/"
  std::unordered_map<std::string, DirectoryIndex> indexes;
  // The answer of the last Query, while nothing else has used the view.
  struct {
    bool valid = false;
    std::string dosPath;
    ResolvedPath resolved;
  } lastQuery;
  // Two of each, since a copy alternates between a source and a destination
  // directory; the one used less recently gives way.
  static constexpr size_t kKept = 2;
  // The DOS text before the last component of a walk, and where it led.
  struct Walked {
    bool valid = false;
    std::string key;
    Position at;
  };
  std::array<Walked, kKept> walked;
  size_t recentWalk = 0;
  // Directories of files looked up, held open: a run of lookups in one
  // directory then costs one stat each, relative to it.
  struct HeldDirectory {
    std::string path;
    int fd = -1;
  };
  std::array<HeldDirectory, kKept> held;
  size_t recentHeld = 0;

  const Walked* WalkedTo(std::string_view key) {
    for (size_t i = 0; i < kKept; ++i) {
      if (walked[i].valid && walked[i].key == key) {
        recentWalk = i;
        return &walked[i];
      }
    }
    return nullptr;
  }

  void NoteWalk(std::string key, const Position& at) {
    recentWalk = 1 - recentWalk;
    walked[recentWalk] = Walked{true, std::move(key), at};
  }

  // Only an entry made or removed in a directory on the way to a walked one,
  // above it, may change where that walk leads.
  void ForgetWalksAffectedBy(const std::string& directory) {
    const std::string below = directory.back() == '/' ? directory : directory + '/';
    for (Walked& w : walked) {
      if (w.at.path.size() > below.size() && w.at.path.compare(0, below.size(), below) == 0) {
        w.valid = false;
      }
    }
  }

  void Release(HeldDirectory& h) {
    if (h.fd >= 0) system.Close(h.fd);
    h.fd = -1;
    h.path.clear();
  }

  void ReleaseHeldDirectories() {
    for (HeldDirectory& h : held) Release(h);
  }

  // The held descriptor of a directory, or -1 where it does not open.
  int Held(const std::string& directory) {
    for (size_t i = 0; i < kKept; ++i) {
      if (held[i].fd >= 0 && held[i].path == directory) {
        recentHeld = i;
        return held[i].fd;
      }
    }
    recentHeld = 1 - recentHeld;
    HeldDirectory& h = held[recentHeld];
    Release(h);
    int fd = -1;
    if (system.OpenDirectory(directory, fd) != 0) return -1;
    h.fd = fd;
    h.path = directory;
    return fd;
  }

  // Like StatEntry: a link that leads nowhere is FileType::Other.
  int StatName(const std::string& directory, const std::string& name, FileInfo& info) {
    int fd = Held(directory);
    if (fd < 0) return StatEntry(system, JoinHostPath(directory, name), info);
    return StatEntryAt(system, fd, name, info);
  }

  // The environment and the working directory are read once, on first use, so
  // that a test can set them up after constructing the view.
  void Load() {
    if (loaded) return;
    loaded = true;
    std::string cwd = system.CurrentDirectory();
    size_t from = 0;
    while (from < cwd.size()) {
      size_t to = cwd.find('/', from);
      if (to == std::string::npos) to = cwd.size();
      std::string_view part(cwd.data() + from, to - from);
      if (!part.empty() && part != ".") currentComponents.emplace_back(part);
      from = to + 1;
    }
    roots[kDriveC].assign(1, '/');
    std::optional<std::string> drives = system.Environment("TOVRINAX_DRIVES");
    if (!drives) return;
    std::string_view rest = *drives;
    while (!rest.empty()) {
      size_t end = rest.find(';');
      std::string_view entry = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (entry.size() < 3 || entry[1] != '=') continue;
      char letter = entry[0];
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (letter < 'A' || letter > 'Z' || letter == 'C') continue;
      std::string_view target = entry.substr(2);
      std::string root = target.front() == '/' ? std::string(target) : JoinHostPath(cwd, target);
      roots[letter - 'A'] = NormalizeHostDirectory(root);
    }
  }

  // Builds the index of a directory once; 0 or the error of the listing.
  int IndexOf(const std::string& directory, DirectoryIndex*& index) {
    auto it = indexes.find(directory);
    if (it != indexes.end()) {
      index = &it->second;
      return 0;
    }
    NameList names;
    int error = system.ListDirectory(directory, names);
    if (error != 0) return error;
    DirectoryIndex& built = indexes[directory];
    built.byFolded.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) built.Add(std::string(names[i]));
    index = &built;
    return 0;
  }

  // Stat of the exact name, links followed; a link that leads nowhere is left
  // for the index to find.
  int ExactStat(const std::string& directory, const std::string& name, bool last, FileInfo& info) {
    int fd = last ? Held(directory) : -1;
    if (fd < 0) return system.Stat(JoinHostPath(directory, name), info);
    return system.StatAt(fd, name, info);
  }

  // Finds one DOS name in a host directory. An exact host name wins; otherwise
  // the case-insensitive matches, the first in byte order. Without an index the
  // exact name is tried first, so directories reached by their exact names are
  // never listed. Only the last component is stat'ed when the index answers.
  Lookup Find(const std::string& directory, std::string_view dosName, bool last) {
    Lookup found;
    std::string exact = HostFormOf(dosName);
    bool exactTried = false;
    DirectoryIndex* index = nullptr;
    if (indexes.empty() || indexes.find(directory) == indexes.end()) {
      exactTried = true;
      if (ExactStat(directory, exact, last, found.info) == 0) {
        found.result = LookupResult::Found;
        found.hostName = std::move(exact);
        return found;
      }
    }
    if (int error = IndexOf(directory, index); error != 0) {
      found.result = MeansNoDirectory(error) ? LookupResult::NoDirectory : LookupResult::NotFound;
      return found;
    }
    auto hit = index->byFolded.find(Cp850UpperCase(dosName));
    if (hit == index->byFolded.end()) {
      // The exact name may have been made by another program since the listing.
      if (!exactTried && ExactStat(directory, exact, last, found.info) == 0) {
        index->Add(exact);
        found.result = LookupResult::Found;
        found.hostName = std::move(exact);
      }
      return found;
    }
    const std::vector<std::string>& names = hit->second;
    found.hostName = std::binary_search(names.begin(), names.end(), exact) ? exact : names.front();
    if (!last) {
      found.result = LookupResult::Found;
      return found;
    }
    int error = StatName(directory, found.hostName, found.info);
    if (error == 0) {
      found.result = LookupResult::Found;
      return found;
    }
    // Gone behind our back: forget it so that the index stays true.
    if (error == ENOENT) index->Remove(found.hostName);
    found.hostName.clear();
    return found;
  }

  // The answer for a last component that was looked up in the directory at.
  static void Finish(const Position& at, std::string_view part, Lookup& found,
                     ResolvedPath& resolved) {
    resolved.hostDirectory = at.path;
    if (found.result == LookupResult::Found) {
      resolved.status = PathStatus::Found;
      resolved.hostName = std::move(found.hostName);
      resolved.info = found.info;
    } else {
      resolved.status = PathStatus::Missing;
      resolved.hostName = Cp850ToUtf8(Cp850LowerCase(part));
    }
    JoinHostPathInto(resolved.hostPath, resolved.hostDirectory, resolved.hostName);
  }

  // The last component of a path without a drive or a trailing separator.
  // One look at each character also tells whether the part can be a name.
  static std::string_view LastPart(std::string_view rest, bool& canBeAName) {
    size_t from = rest.size();
    canBeAName = true;
    while (from > 0) {
      const char c = rest[from - 1];
      if (IsSeparator(c)) break;
      if (CannotBeAName(c)) canBeAName = false;
      --from;
    }
    return rest.substr(from);
  }

  ResolvedPath Walk(std::string_view dosPath, bool emptyIsCurrent) {
    ResolvedPath resolved;
    WalkInto(dosPath, emptyIsCurrent, resolved);
    return resolved;
  }

  // Walk into an answer whose strings are reused, so that a run of queries
  // keeps its buffers.
  void WalkInto(std::string_view dosPath, bool emptyIsCurrent, ResolvedPath& resolved) {
    Load();
    resolved.status = PathStatus::BadName;
    resolved.hostPath.clear();
    resolved.hostDirectory.clear();
    resolved.hostName.clear();
    resolved.info = FileInfo{};
    int drive = kDriveC;
    bool namedDrive = false;
    std::string_view rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':') {
      drive = DriveNumber(rest[0]);
      namedDrive = true;
      rest.remove_prefix(2);
    }
    if (rest.empty() && !namedDrive && !emptyIsCurrent) return;
    if (drive < 0 || drive >= kDriveCount || roots[drive].empty()) {
      resolved.status = PathStatus::NoDrive;
      return;
    }

    // Another file in the directory of the last walk: the components before
    // it were checked and walked then.
    bool canBeAName = false;
    if (std::string_view part = LastPart(rest, canBeAName);
        canBeAName && !part.empty() && part != "." && part != "..") {
      if (const Walked* w =
              WalkedTo(dosPath.substr(0, static_cast<size_t>(part.data() - dosPath.data())))) {
        const Position& directory = w->at;
        Lookup found = Find(directory.path, part, true);
        if (found.result == LookupResult::NoDirectory) {
          resolved.status = PathStatus::NoPath;
          return;
        }
        Finish(directory, part, found, resolved);
        return;
      }
    }

    Position at;
    at.path = roots[drive];
    if (rest.empty() || !IsSeparator(rest.front())) {
      if (drive == kDriveC) {
        for (const std::string& part : currentComponents) at.Enter(part);
      }
    }

    std::vector<std::string_view> parts;
    size_t from = 0;
    while (from <= rest.size()) {
      size_t to = from;
      while (to < rest.size() && !IsSeparator(rest[to])) ++to;
      if (to > from) parts.push_back(rest.substr(from, to - from));
      from = to + 1;
    }
    for (std::string_view part : parts) {
      if (CannotBeAName(part)) return;
    }

    // Runs of lookups in one directory (the update pass) walk its path once.
    size_t first = 0;
    bool cacheable = !parts.empty() && parts.back() != "." && parts.back() != "..";
    std::string key;
    if (cacheable) {
      key.assign(dosPath.substr(0, static_cast<size_t>(parts.back().data() - dosPath.data())));
      if (const Walked* w = WalkedTo(key)) {
        at = w->at;
        first = parts.size() - 1;
      }
    }

    for (size_t i = first; i < parts.size(); ++i) {
      std::string_view part = parts[i];
      bool last = i + 1 == parts.size();
      if (last && cacheable && first == 0) NoteWalk(std::move(key), at);
      if (part == "." || part == "..") {
        // Components found through the index are not stat'ed, so make sure
        // "FILE\.." does not pass as a directory.
        FileInfo info;
        if (!at.starts.empty() &&
            (system.Stat(at.path, info) != 0 || info.type != FileType::Directory)) {
          resolved.status = PathStatus::NoPath;
          return;
        }
        if (part == "..") at.Leave();
        continue;
      }
      Lookup found = Find(at.path, part, last);
      if (found.result == LookupResult::NoDirectory ||
          (found.result == LookupResult::NotFound && !last)) {
        resolved.status = PathStatus::NoPath;
        return;
      }
      if (last) {
        Finish(at, part, found, resolved);
        // "NAME\" names a directory: a file, or nothing, of that name is no path.
        if (IsSeparator(rest.back()) &&
            (resolved.status == PathStatus::Missing || resolved.info.type != FileType::Directory)) {
          resolved = ResolvedPath{};
          resolved.status = PathStatus::NoPath;
        }
        return;
      }
      at.Enter(found.hostName);
    }

    // The path names a directory by its drive, a root, "." or "..".
    FileInfo info;
    if (system.Stat(at.path, info) != 0 || info.type != FileType::Directory) {
      resolved.status = PathStatus::NoPath;
      return;
    }
    resolved.status = PathStatus::Found;
    resolved.hostPath = at.path;
    resolved.hostDirectory = at.Parent();
    resolved.hostName = at.LastName();
    resolved.info = info;
    return;
  }
};

DosView::DosView(System& system) : system_(system), impl_(std::make_unique<Impl>(system)) {}

DosView::~DosView() = default;

ResolvedPath DosView::Resolve(std::string_view dosPath) {
  impl_->lastQuery.valid = false;
  return impl_->Walk(dosPath, false);
}

const ResolvedPath& DosView::Query(std::string_view dosPath) {
  auto& last = impl_->lastQuery;
  if (!last.valid || last.dosPath != dosPath) {
    last.valid = false;
    impl_->WalkInto(dosPath, false, last.resolved);
    last.dosPath.assign(dosPath);
    last.valid = true;
  }
  return last.resolved;
}

ResolvedPath DosView::ResolveDirectory(std::string_view dosPath) {
  impl_->lastQuery.valid = false;
  ResolvedPath resolved = impl_->Walk(dosPath, true);
  if (resolved.status == PathStatus::Missing ||
      (resolved.status == PathStatus::Found && resolved.info.type != FileType::Directory)) {
    resolved.status = PathStatus::NoPath;
  }
  return resolved;
}

bool DosView::DriveExists(int drive) {
  impl_->Load();
  return drive >= 0 && drive < kDriveCount && !impl_->roots[drive].empty();
}

int DosView::DriveNumber(char letter) {
  // "C" is 0x43 and "c" is 0x63; both leave 3, so drive 2. "@" leaves 0 and gives -1.
  return (static_cast<unsigned char>(letter) & 0x1F) - 1;
}

void DosView::NoteCreated(const std::string& hostDirectory, const std::string& hostName) {
  impl_->lastQuery.valid = false;
  std::string directory = NormalizeHostDirectory(hostDirectory);
  impl_->ForgetWalksAffectedBy(directory);
  auto it = impl_->indexes.find(directory);
  if (it != impl_->indexes.end()) it->second.Add(hostName);
}

void DosView::NoteRemoved(const std::string& hostDirectory, const std::string& hostName) {
  impl_->lastQuery.valid = false;
  std::string directory = NormalizeHostDirectory(hostDirectory);
  impl_->ForgetWalksAffectedBy(directory);
  auto it = impl_->indexes.find(directory);
  if (it != impl_->indexes.end()) it->second.Remove(hostName);
  impl_->indexes.erase(JoinHostPath(directory, hostName));
  const std::string removed = JoinHostPath(directory, hostName);
  for (auto& h : impl_->held) {
    if (h.path == removed) impl_->Release(h);
  }
}

}  // namespace host
