#include "host/concurrency/look_ahead.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

#include "host/dosview/fnv1a.h"
#include "host/os/link_rule.h"

namespace host {

namespace {

// Requests queued and not taken at most; a few hundred per worker keep every
// worker busy while the run takes answers, and the window is topped up when
// half of it is taken, so that the workers, who are faster than the run,
// fall asleep and are woken seldom.
constexpr size_t kWindow = 2048;
// A worker claims this many requests at a time where there are plenty, so
// that the workers do not contend for every one; where few are left, one.
constexpr uint64_t kLongestClaim = 16;
// A sleeping worker is woken for no fewer requests than this.
constexpr uint64_t kWakeFor = 32;
// How often the run looks again at an answer a worker is on before it sleeps:
// on a local disk the answer comes within microseconds.
constexpr int kSpins = 2000;
// The threads that fetch where every stat waits on a network or another
// process, and at most otherwise.
constexpr int kSlowThreads = 64;
// Past this, more threads make the run slower on a local disk: they contend
// for the same directory's entries in the kernel and wait to be woken.
constexpr int kLocalThreads = 8;

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// The name with ASCII case folded and every other byte alike: names that a
// case-insensitive file system may take for one another share their key.
uint64_t KeyOf(std::string_view name) {
  uint64_t hash = kFnv1a64Start;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    if (byte >= 0x80) byte = 0x80;
    hash = Fnv1a64Step(hash, byte);
  }
  return hash;
}

int ThreadsOf(const std::optional<std::string>& value) {
  if (!value) return 0;
  int threads = 0;
  const char* end = value->data() + value->size();
  auto [at, error] = std::from_chars(value->data(), end, threads);
  if (error != std::errc() || at != end || threads < 1 || threads > LookAhead::kMostThreads) {
    return 0;
  }
  return threads;
}

}  // namespace

int LookAhead::ThreadsChosen(System& system) {
  return ThreadsOf(system.Environment("TOVRINAX_THREADS"));
}

int FetchedStat::Stat(FileInfo& out) const {
  out = info;
  return error;
}

int FetchedStat::StatEntry(FileInfo& out) const {
  if (error != 0 && brokenLink) {
    out = linkInfo;
    return 0;
  }
  out = info;
  return error;
}

FetchedStat FetchStat(System& system, uint32_t runner, int directory, const std::string& name) {
  FetchedStat answer;
  FileInfo itself;
  if (const int error = system.LstatAt(directory, name, itself); error != 0) {
    answer.error = error;
    return answer;
  }
  if (itself.type != FileType::Other) {
    answer.info = itself;
    return answer;
  }
  answer.mayFollow = true;
  answer.error = system.StatAt(directory, name, answer.info);
  if (answer.error == ENOENT) {
    answer.brokenLink = true;
    answer.linkInfo = itself;
  } else if (answer.error == 0) {
    answer.refusedLink = RefuseLink(itself, answer.info, runner);
  }
  return answer;
}

// A slot of its own cache lines: the worker that writes one answer does not
// take the line of a neighbour that the run is reading.
struct alignas(64) LookAhead::Slot {
  std::atomic<uint64_t> done{0};  // the request (plus one) whose answers it holds
  std::string name;
  uint64_t key = 0;
  // Marked by the run's changes while the request was waiting to be taken.
  bool staleName = false;
  bool staleFollow = false;
  // Taken without its worker's answer: the worker may still write here.
  bool abandoned = false;
  FetchedName answers;
};

LookAhead::LookAhead(System& system) : system_(system), runner_(system.EffectiveUser()) {}

LookAhead::~LookAhead() {
  End();
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    workAvailable_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
}

LookAhead::Plan LookAhead::PlanFor(const std::string& directory, const std::string& counterpart) {
  // There a thread waits far longer than it computes.
  return PlanWith(system_.OnSlowFileSystem(directory) ||
                  (!counterpart.empty() && system_.OnSlowFileSystem(counterpart)));
}

LookAhead::Plan LookAhead::PlanFor(const std::string& directory, uint64_t device,
                                   const std::string& counterpart, uint64_t counterpartDevice) {
  return PlanWith(SlowDevice(directory, device) ||
                  (!counterpart.empty() && SlowDevice(counterpart, counterpartDevice)));
}

// A device is one file system for as long as it is mounted: its kind is
// asked once, by the first directory seen on it.
bool LookAhead::SlowDevice(const std::string& directory, uint64_t device) {
  for (const auto& [known, slow] : slowDevices_) {
    if (known == device) return slow;
  }
  const bool slow = system_.OnSlowFileSystem(directory);
  slowDevices_.emplace_back(device, slow);
  return slow;
}

LookAhead::Plan LookAhead::PlanWith(bool slow) {
  Plan plan;
  plan.slow = slow;
  if (const int chosen = ThreadsChosen(system_); chosen != 0) {
    plan.threads = chosen;
    plan.chosen = true;
  } else if (plan.slow) {
    plan.threads = kSlowThreads;
  } else {
    if (processors_ == 0) processors_ = std::max(system_.ProcessorCount(), 1);
    plan.threads = std::min(processors_, kLocalThreads);
  }
  return plan;
}

LookAhead::Slot& LookAhead::SlotOf(uint64_t request) const {
  return slots_[request % window_];
}

bool LookAhead::Begin(int directory, const std::string& counterpart, const Plan& plan) {
  End();
  if (plan.threads < 2 || directory < 0) return false;
  if (!standardStreamsNoted_) {
    // Output sent to a file that the search may meet grows as the run goes.
    standardStreamsNoted_ = true;
    for (int stream : {kStandardOutput, kStandardError}) {
      FileInfo info;
      if (system_.FileStat(stream, info) == 0 && info.type == FileType::Regular) {
        NoteWrittenFile(info);
      }
    }
  }
  if (!slots_) {
    window_ = kWindow;
    slots_ = std::make_unique<Slot[]>(window_);
  }
  StartWorkers(plan.threads - 1);
  directoryFd_ = directory;
  counterpart_.Reset();
  if (!counterpart.empty()) {
    int fd = -1;
    if (system_.OpenDirectory(counterpart, fd) == 0) counterpart_ = OwnedDescriptor(system_, fd);
  }
  patient_ = plan.slow;
  // Where every stat waits, a run claimed is a run of waits in a row.
  longestClaim_.store(plan.slow ? 1 : kLongestClaim);
  active_ = true;
  return true;
}

void LookAhead::StartWorkers(int count) {
  while (workers_.size() < static_cast<size_t>(count)) {
    try {
      workers_.push_back(system_.NewThread([this] { Work(); }));
    } catch (const std::system_error&) {
      // The host has no more threads to give: those there are do the work,
      // and the run does what none of them has claimed.
      return;
    }
  }
}

bool LookAhead::WantsMore() const {
  return active_ && queued_ - taken_ <= window_ / 2;
}

bool LookAhead::HasRoom() const {
  return active_ && queued_ - taken_ < window_;
}

void LookAhead::Queue(std::string_view name) {
  Slot& slot = SlotOf(queued_);
  if (slot.abandoned) {
    // The worker of the request this slot held last is done with it first.
    WaitFor(queued_ - window_);
    slot.abandoned = false;
    std::erase(abandoned_, queued_ - window_);
  }
  slot.name.assign(name);
  slot.key = KeyOf(name);
  slot.staleName = false;
  slot.staleFollow = false;
  ++queued_;
}

void LookAhead::Publish() {
  published_.store(queued_);
  // One sleeper is woken here; each wakes the next while enough work is left,
  // so that the run does not pay for waking them all.
  if (Unclaimed() >= kWakeFor && sleepingWorkers_.load() > 0) {
    std::lock_guard<std::mutex> lock(workMutex_);
    workAvailable_.notify_one();
  }
}

uint64_t LookAhead::Unclaimed() const {
  const uint64_t claimed = claimed_.load();
  const uint64_t published = published_.load();
  return published > claimed ? published - claimed : 0;
}

// The run takes the oldest request and claims it when no worker has: a
// worker's claim of many is cut short where the unclaimed ones run low, so
// that the run seldom finds the one it takes still in a worker's queue.
bool LookAhead::Claim(uint64_t& from, uint64_t& to) {
  uint64_t next = claimed_.load();
  while (true) {
    const uint64_t published = published_.load();
    if (next >= published) return false;
    const uint64_t run =
        std::clamp<uint64_t>((published - next) / kWakeFor, 1, longestClaim_.load());
    if (claimed_.compare_exchange_weak(next, next + run)) {
      from = next;
      to = next + run;
      return true;
    }
  }
}

void LookAhead::Work() {
  while (true) {
    uint64_t from = 0;
    uint64_t to = 0;
    if (Claim(from, to)) {
      if (Unclaimed() >= kWakeFor && sleepingWorkers_.load() > 0) {
        std::lock_guard<std::mutex> lock(workMutex_);
        workAvailable_.notify_one();
      }
      for (uint64_t request = from; request < to; ++request) Fetch(request);
      continue;
    }
    std::unique_lock<std::mutex> lock(workMutex_);
    sleepingWorkers_.fetch_add(1);
    workAvailable_.wait(lock,
                        [this] { return stopping_.load() || claimed_.load() < published_.load(); });
    sleepingWorkers_.fetch_sub(1);
    if (stopping_.load()) return;
  }
}

void LookAhead::Fetch(uint64_t request) {
  Slot& slot = SlotOf(request);
  FetchName(directoryFd_, slot.name, slot.answers.entry);
  if (counterpart_.IsOpen()) FetchName(counterpart_.get(), slot.name, slot.answers.counterpart);
  slot.done.store(request + 1);
  if (awaited_.load() == request + 1) {
    std::lock_guard<std::mutex> lock(answerMutex_);
    answerReady_.notify_one();
  }
}

void LookAhead::FetchName(int directory, const std::string& name, FetchedStat& answer) {
  answer = FetchStat(system_, runner_, directory, name);
}

const FetchedName& LookAhead::Take() {
  const uint64_t request = taken_++;
  Slot& slot = SlotOf(request);
  FetchedName* answers = &slot.answers;
  if (slot.done.load() != request + 1) {
    uint64_t next = request;
    if (claimed_.compare_exchange_strong(next, request + 1)) {
      Fetch(request);
    } else if (patient_ || DoneSoon(request)) {
      WaitFor(request);
    } else {
      slot.abandoned = true;
      abandoned_.push_back(request);
      answers = &ownAnswers_;
      FetchName(directoryFd_, slot.name, answers->entry);
      if (counterpart_.IsOpen()) FetchName(counterpart_.get(), slot.name, answers->counterpart);
      return *answers;
    }
  }
  if (Stale(slot, answers->entry)) FetchName(directoryFd_, slot.name, answers->entry);
  if (counterpart_.IsOpen() && Stale(slot, answers->counterpart)) {
    FetchName(counterpart_.get(), slot.name, answers->counterpart);
  }
  return *answers;
}

bool LookAhead::DoneSoon(uint64_t request) const {
  const Slot& slot = SlotOf(request);
  for (int spin = 0; spin < kSpins; ++spin) {
    if (slot.done.load() == request + 1) return true;
  }
  return false;
}

void LookAhead::WaitFor(uint64_t request) {
  Slot& slot = SlotOf(request);
  if (DoneSoon(request)) return;
  awaited_.store(request + 1);
  {
    std::unique_lock<std::mutex> lock(answerMutex_);
    answerReady_.wait(lock, [&] { return slot.done.load() == request + 1; });
  }
  awaited_.store(0);
}

void LookAhead::End() {
  if (!active_) return;
  // What no worker has claimed is never fetched; what one has, is waited for.
  uint64_t claimed = claimed_.load();
  while (claimed < queued_ && !claimed_.compare_exchange_weak(claimed, queued_)) {
  }
  published_.store(queued_);
  for (uint64_t request = taken_; request < std::min(claimed, queued_); ++request) {
    WaitFor(request);
  }
  for (uint64_t request : abandoned_) {
    WaitFor(request);
    SlotOf(request).abandoned = false;
  }
  abandoned_.clear();
  taken_ = queued_;
  counterpart_.Reset();
  directoryFd_ = -1;
  active_ = false;
}

void LookAhead::NoteChange(std::string_view name) {
  if (!active_) return;
  const uint64_t key = KeyOf(name);
  for (uint64_t request = taken_; request < queued_; ++request) {
    Slot& slot = SlotOf(request);
    slot.staleFollow = true;
    if (slot.key == key) slot.staleName = true;
  }
}

void LookAhead::NoteWrittenFile(const FileInfo& info) {
  written_.push_back(info.identity);
}

bool LookAhead::Written(const FileInfo& info) const {
  return std::find(written_.begin(), written_.end(), info.identity) != written_.end();
}

bool LookAhead::Stale(const Slot& slot, const FetchedStat& answer) const {
  if (slot.staleName || (slot.staleFollow && answer.mayFollow)) return true;
  return answer.error == 0 && !written_.empty() && Written(answer.info);
}

}  // namespace host
