#include "host/concurrency/copy_ahead.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "host/concurrency/look_ahead.h"
#include "host/dosview/temporary_name.h"
#include "host/os/host_errors.h"

namespace host {
namespace {

constexpr int kMostWorkers = 8;
// The workers sleeping for room are woken when the run has moved this many
// files on, not for every file.
constexpr size_t kWakeEvery = 16;
constexpr uint32_t kPermissionBits = 0777;
constexpr int kTemporaryNameTries = 100;
// The largest request of the copy by hand: a few large requests cost a slow
// file system far less than many small ones.
constexpr size_t kMostRequest = size_t{256} << 10;

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

CopyAhead::CopyAhead(System& system) : system_(system) {}

CopyAhead::~CopyAhead() {
  End();
}

int CopyAhead::WorkersFor(System& system) {
  const int chosen = LookAhead::ThreadsChosen(system);
  if (chosen == 0) return kMostWorkers;
  return std::min(chosen - 1, kMostWorkers);
}

bool CopyAhead::Begin(const std::string& sourceDirectory, int destination,
                      const std::string& destinationPath, int workers) {
  End();
  if (workers < 1) return false;
  int fd = -1;
  if (system_.OpenDirectory(sourceDirectory, fd) != 0) return false;
  source_ = OwnedDescriptor(system_, fd);
  sourcePath_ = sourceDirectory;
  destinationPath_ = destinationPath;
  destination_ = destination;
  umask_ = system_.Umask();
  stopping_.store(false);
  starved_.store(false);
  listed_.store(false);
  next_.store(0);
  cursor_.store(0);
  bytes_.store(0);
  awaited_.store(0);
  workerCount_ = workers;
  return true;
}

void CopyAhead::Start() {
  system_.AddDescriptorHolder(this);
  for (int i = 0; i < workerCount_; ++i) workers_.push_back(system_.NewThread([this] { Work(); }));
  workerCount_ = 0;
}

void CopyAhead::List() {
  NameList listing;
  if (system_.ListDirectory(sourcePath_, listing) == 0) {
    names_.reserve(listing.size());
    for (size_t i = 0; i < listing.size(); ++i) names_.emplace_back(listing[i]);
  }
  // One reading of the destination's names instead of a look-up of each: on
  // a file system where every request waits, each look-up holds the
  // directory from the run's renames.
  if (system_.ListDirectory(destinationPath_, listing) == 0) {
    for (size_t i = 0; i < listing.size(); ++i) existing_.insert(Folded(listing[i]));
  } else {
    names_.clear();
  }
  slots_ = std::make_unique<Slot[]>(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) indexOf_.emplace(names_[i], i);
  listed_.store(true, std::memory_order_release);
}

void CopyAhead::Work() {
  for (;;) {
    std::vector<PreparedFile> givenUp;
    size_t index = 0;
    {
      // Apart from mutex_, which the run takes within calls of the host
      // (LetGo) and which is never held over one.
      const std::lock_guard<std::mutex> listing(listMutex_);
      if (!listed_.load(std::memory_order_relaxed)) List();
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        givenUp.swap(given_up_);
        if (!givenUp.empty() || stopping_.load()) break;
        index = next_.load();
        if (index < names_.size() && index < cursor_.load() + kMostFiles) break;
        roomSleepers_.fetch_add(1);
        room_.wait(lock);
        roomSleepers_.fetch_sub(1);
      }
      if (givenUp.empty() && !stopping_.load()) next_.store(index + 1);
    }
    for (PreparedFile& file : givenUp) Discard(file);
    if (stopping_.load() || starved_.load()) return;
    if (givenUp.empty()) Prepare(index);
  }
}

void CopyAhead::Prepare(size_t index) {
  Slot& slot = slots_[index];
  int expected = kFree;
  if (!slot.state.compare_exchange_strong(expected, kWorking)) return;
  const std::string& name = names_[index];
  bool ready = false;
  // Hidden names (the temporary ones among them) are never copied ahead.
  if (!starved_.load() && !name.empty() && name[0] != '.' && !existing_.contains(Folded(name))) {
    int source = -1;
    if (system_.OpenAt(source_.get(), name, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0,
                       source) == 0) {
      FileInfo info;
      // Only a plain file missing from the destination; a sparse one is left
      // to the run, which keeps its holes.
      if (system_.FileStat(source, info) == 0 && info.type == FileType::Regular &&
          (info.allocatedBytes < 0 || info.allocatedBytes >= info.size)) {
        if (bytes_.fetch_add(info.size) + info.size <= kMostBytes) {
          ready = Make(name, source, info, slot.file);
        }
        if (!ready) bytes_.fetch_sub(info.size);
      }
      system_.Close(source);
    }
  }
  Finished(index, ready);
}

bool CopyAhead::Make(const std::string& name, int source, const FileInfo& info,
                     PreparedFile& file) {
  file = PreparedFile{};
  file.source = info;
  // A new file's bits: its source's, masked by the umask.
  file.permissions = info.permissions & kPermissionBits & ~umask_;
  int fd = -1;
  if (system_.OpenUnnamedAt(destination_, file.permissions, fd) != 0) {
    fd = -1;
    for (int attempt = 1; attempt <= kTemporaryNameTries && fd < 0; ++attempt) {
      const std::string tempName = TemporaryName(name, attempt);
      const int error = system_.OpenAt(destination_, tempName,
                                       kOpenRead | kOpenWrite | kOpenCreate | kOpenExclusive,
                                       file.permissions, fd);
      if (error == EEXIST) continue;
      if (error != 0) return false;
      // Locked, and still the file of that name: no other run takes it for
      // one that a killed run left.
      // Another run that took it for an abandoned one has it, or has
      // removed it: it is left to that run.
      if (system_.Lock(fd) == EWOULDBLOCK) {
        system_.Close(fd);
        return false;
      }
      FileInfo named;
      int failed = system_.FileStat(fd, file.made);
      if (failed == 0) failed = system_.LstatAt(destination_, tempName, named);
      if (failed != 0 || !(named.identity == file.made.identity)) {
        if (failed != 0 && failed != ENOENT) system_.UnlinkAt(destination_, tempName);
        system_.Close(fd);
        return false;
      }
      file.tempName = tempName;
    }
    if (fd < 0) return false;
  }
  file.fd = fd;
  bool made = true;
  // Only a run that may give files away (root) makes the copy its source's.
  if (file.tempName.empty() || file.made.owner != info.owner || file.made.group != info.group) {
    system_.SetOwner(fd, info.owner, info.group);
  }
  if (!CopyBytes(source, fd, info.size)) made = false;
  if (made && system_.SetModificationTime(fd, info.mtimeSeconds, info.mtimeNanoseconds) != 0) {
    made = false;
  }
  // The last bytes reach the file when the descriptor it was written through
  // closes (on a network file system that close can fail); a copy is kept.
  int kept = -1;
  if (made && system_.Duplicate(fd, kept) != 0) made = false;
  if (made) {
    file.fd = kept;
    if (system_.Close(fd) != 0) made = false;
  }
  if (!made) Discard(file);
  return made;
}

bool CopyAhead::CopyBytes(int from, int to, int64_t size) {
  int64_t copied = 0;
  while (copied < size) {
    if (stopping_.load()) return false;
    size_t done = 0;
    const int error = system_.CopyRange(
        from, to, static_cast<size_t>(std::min<int64_t>(size - copied, 1 << 24)), done);
    if (error != 0) {
      if (IsKernelCopyRefused(error) && copied == 0) break;
      return false;
    }
    if (done == 0) return false;  // shorter than it was
    copied += static_cast<int64_t>(done);
  }
  if (copied == size) return true;
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(size, kMostRequest)));
  while (copied < size) {
    if (stopping_.load()) return false;
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(size - copied, kMostRequest));
    if (system_.Read(from, buffer.data(), want, got) != 0 || got == 0) return false;
    size_t written = 0;
    if (system_.Write(to, buffer.data(), got, written) != 0) return false;
    copied += static_cast<int64_t>(got);
  }
  return true;
}

void CopyAhead::Finished(size_t index, bool ready) {
  Slot& slot = slots_[index];
  int expected = kWorking;
  if (!slot.state.compare_exchange_strong(expected, ready ? kReady : kFailed)) {
    // The run went past it meanwhile.
    if (ready) {
      bytes_.fetch_sub(slot.file.source.size);
      Discard(slot.file);
    }
  }
  if (awaited_.load() == index + 1) {
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_.notify_all();
  }
}

void CopyAhead::Pass(size_t index) {
  Slot& slot = slots_[index];
  const int was = slot.state.exchange(kPassed, std::memory_order_acq_rel);
  if (was != kReady) return;
  // A guess that did not come true: a worker removes it.
  bytes_.fetch_sub(slot.file.source.size);
  std::lock_guard<std::mutex> lock(mutex_);
  given_up_.push_back(std::move(slot.file));
  room_.notify_one();
}

void CopyAhead::MoveCursor(size_t to) {
  const size_t from = cursor_.load(std::memory_order_relaxed);
  if (to <= from) return;
  cursor_.store(to);
  if (roomSleepers_.load() > 0 && (to / kWakeEvery != from / kWakeEvery || to >= names_.size())) {
    std::lock_guard<std::mutex> lock(mutex_);
    room_.notify_all();
  }
}

bool CopyAhead::Take(const std::string& name, PreparedFile& file) {
  // The workers begin with the run's first copy: the reading of the
  // directories that the search began with has then no requests of theirs
  // to wait for.
  if (workerCount_ > 0) Start();
  if (workers_.empty()) return false;
  // No file is made ahead but for a name the run has not passed: it waits
  // for the listing, read once.
  if (!listed_.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> listing(listMutex_);
    if (!listed_.load(std::memory_order_acquire)) List();
  }
  const auto found = indexOf_.find(name);
  if (found == indexOf_.end()) return false;
  const size_t index = found->second;
  const size_t cursor = cursor_.load(std::memory_order_relaxed);
  if (index < cursor) return false;
  for (size_t i = cursor; i < index; ++i) Pass(i);
  Slot& slot = slots_[index];
  int state = kFree;
  // Not begun: the run copies it itself.
  if (!slot.state.compare_exchange_strong(state, kPassed, std::memory_order_acq_rel)) {
    if (state == kWorking) {
      awaited_.store(index + 1);
      std::unique_lock<std::mutex> lock(doneMutex_);
      done_.wait(lock, [&] { return slot.state.load() != kWorking; });
      awaited_.store(0);
      state = slot.state.load();
    }
    if (state == kReady) {
      slot.state.store(kTaken, std::memory_order_relaxed);
      file = std::move(slot.file);
      bytes_.fetch_sub(file.source.size);
    } else {
      slot.state.store(kPassed, std::memory_order_relaxed);
    }
  }
  MoveCursor(index + 1);
  return state == kReady;
}

bool CopyAhead::LetGo() {
  if (workers_.empty() || !listed_.load(std::memory_order_acquire)) return false;
  starved_.store(true);
  bool any = false;
  const size_t to = std::min(names_.size(), next_.load());
  for (size_t i = cursor_.load(std::memory_order_relaxed); i < to; ++i) {
    Slot& slot = slots_[i];
    int expected = kReady;
    if (!slot.state.compare_exchange_strong(expected, kPassed)) continue;
    bytes_.fetch_sub(slot.file.source.size);
    Discard(slot.file);
    any = true;
  }
  std::vector<PreparedFile> givenUp;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    givenUp.swap(given_up_);
  }
  for (PreparedFile& file : givenUp) {
    Discard(file);
    any = true;
  }
  return any;
}

void CopyAhead::Discard(PreparedFile& file) {
  if (file.fd < 0) return;
  // The name goes while the file is still held locked.
  if (!file.tempName.empty()) system_.UnlinkAt(destination_, file.tempName);
  system_.Close(file.fd);
  file.fd = -1;
  file.tempName.clear();
}

void CopyAhead::End() {
  workerCount_ = 0;
  if (workers_.empty()) {
    source_.Reset();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    room_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  system_.RemoveDescriptorHolder(this);
  for (PreparedFile& file : given_up_) Discard(file);
  given_up_.clear();
  if (listed_.load()) {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (slots_[i].state.load() == kReady) Discard(slots_[i].file);
    }
  }
  names_.clear();
  indexOf_.clear();
  existing_.clear();
  slots_.reset();
  listed_.store(false);
  source_.Reset();
}

}  // namespace host
