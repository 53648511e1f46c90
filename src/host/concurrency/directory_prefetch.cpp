/*
 * Lists directories and stats their names on worker threads, so that the one thread calling the
 * public methods can pick up the answers. Requests wait in pending_; TopUp opens them and moves
 * them as jobs into window_, where a worker or Take itself runs Fetch. One mutex guards both
 * queues and every job's state, and is let go while Fetch runs. A job leaves window_ before it is
 * dropped or handed over, so no worker can start on it afterwards. SetThreads comes first: until
 * it has started a worker, queueing and taking do nothing.
 */
#include "host/concurrency/directory_prefetch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "host/os/link_rule.h"
#include "host/os/owned_descriptor.h"

namespace host {

namespace {

// The most directories waiting to be begun that are kept: the rest are read
// by the run itself.
constexpr size_t kMostPending = 4096;

}  // namespace

// The state is read and written under mutex_. Whoever sets Working has the answers and complete to
// itself until it sets Done, so Fetch can fill them without the lock.
struct DirectoryPrefetch::Job {
  enum class State { Waiting, Working, Done };
  State state = State::Waiting;
  bool complete = false;  // fetched whole, without an error
  // Atomic because Fetch reads it without holding mutex_.
  std::atomic<bool> dropped{false};
  OwnedDescriptor directory;
  OwnedDescriptor counterpart;
  PrefetchedDirectory answers;
};

bool ComesBeforeInWalk(const std::string& a, const std::string& b) {
  // Component by component: "/" before every other byte.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    // A byte compare would put "a-b" before "a/b", since '-' is less than '/'; the walk finishes
    // everything under "a" before it comes to "a-b".
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    // Compared unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  // One path is a prefix of the other: "a" comes before "a/b", and equal paths give false.
  return a.size() < b.size();
}

DirectoryPrefetch::DirectoryPrefetch(System& system)
    : system_(system), runner_(system.EffectiveUser()) {}

DirectoryPrefetch::~DirectoryPrefetch() {
  // Empties the window first, so that no worker is in the middle of a fetch when it is told to
  // stop.
  Clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void DirectoryPrefetch::SetThreads(int threads) {
  if (!workers_.empty()) return;
  // The run's thread counts as one: 4 gives 3 workers, 8 gives 6 by the cap, and 1 or less gives
  // none.
  const int wanted = std::min(threads - 1, kMostWorkers);
  for (int i = 0; i < wanted; ++i) {
    try {
      workers_.push_back(system_.NewThread([this] { Work(); }));
    } catch (const std::system_error&) {
      // The workers already started are kept; with none, active() stays false.
      break;
    }
  }
  workerCount_ = static_cast<int>(workers_.size());
}

void DirectoryPrefetch::QueueNext(std::vector<Request> requests, uint64_t changes) {
  if (!active()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pushed to the front in reverse to keep their order: A, B queued before a waiting C gives A,
    // B, C. Past the limit, the ones furthest off fall out at the back.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      pending_.push_front(std::move(*it));
    }
    while (pending_.size() > kMostPending) pending_.pop_back();
  }
  TopUp(changes);
}

void DirectoryPrefetch::QueueLater(std::vector<Request> requests, uint64_t changes) {
  if (!active()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Request& request : requests) {
      if (pending_.size() < kMostPending) pending_.push_back(std::move(request));
    }
  }
  TopUp(changes);
}

// Begins the directories to come while the window has room: they are opened
// here, on the run's thread, and fetched by the workers.
void DirectoryPrefetch::TopUp(uint64_t changes) {
  bool begun = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished jobs not yet taken count against the window too, which bounds the descriptors held
    // open.
    while (window_.size() < kWindow && !pending_.empty()) {
      Request request = std::move(pending_.front());
      pending_.pop_front();
      auto job = std::make_shared<Job>();
      int fd = -1;
      // A directory that can't be opened gets no job, so a later Take of it returns null.
      if (system_.OpenDirectory(request.directory, fd) != 0) continue;
      job->directory = OwnedDescriptor(system_, fd);
      if (!request.counterpart.empty() && system_.OpenDirectory(request.counterpart, fd) == 0) {
        job->counterpart = OwnedDescriptor(system_, fd);
        job->answers.counterpart = std::move(request.counterpart);
      }
      job->answers.directory = std::move(request.directory);
      job->answers.changes = changes;
      window_.push_back(std::move(job));
      begun = true;
    }
  }
  if (begun) workAvailable_.notify_all();
}

std::unique_ptr<PrefetchedDirectory> DirectoryPrefetch::Take(const std::string& directory,
                                                             uint64_t changes, Order order) {
  if (!active()) return nullptr;
  std::unique_ptr<PrefetchedDirectory> taken;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Whether the run has passed a directory queued, as it comes to this one.
    const auto passed = [&](const std::string& path) { return ComesBeforeInWalk(path, directory); };
    if (order == Order::Walk) {
      while (!pending_.empty() && passed(pending_.front().directory)) pending_.pop_front();
      if (!pending_.empty() && pending_.front().directory == directory) pending_.pop_front();
    } else {
      const auto at = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Request& r) { return r.directory == directory; });
      // Taking B from A, B, C removes A and B; when the directory isn't pending, nothing is
      // removed.
      if (at != pending_.end()) pending_.erase(pending_.begin(), at + 1);
    }
    // window_.size() stands for not found; the first match wins, and later duplicates are dropped
    // below.
    size_t found = window_.size();
    for (size_t i = 0; i < window_.size(); ++i) {
      if (found == window_.size() && window_[i]->answers.directory == directory) found = i;
    }
    std::deque<std::shared_ptr<Job>> kept;
    std::vector<std::shared_ptr<Job>> gone;
    std::shared_ptr<Job> job;
    for (size_t i = 0; i < window_.size(); ++i) {
      if (i == found) {
        job = window_[i];
      } else if (window_[i]->answers.directory == directory ||
                 (order == Order::Walk ? passed(window_[i]->answers.directory)
                                       : found != window_.size() && i < found)) {
        gone.push_back(window_[i]);
      } else {
        kept.push_back(window_[i]);
      }
    }
    // Must come before the drops: Drop may release the mutex while it waits, and a worker could
    // otherwise pick up a waiting job whose descriptors are closed.
    window_ = std::move(kept);
    for (std::shared_ptr<Job>& dropped : gone) Drop(lock, std::move(dropped));
    // Something changed since the job was begun, so its answers may be out of date.
    if (job && job->answers.changes != changes) {
      Drop(lock, job);
      job.reset();
    }
    if (job) {
      if (job->state == Job::State::Waiting) {
        // No worker has come to it: the run fetches it itself, with the
        // directories already open.
        job->state = Job::State::Working;
        lock.unlock();
        Fetch(*job);
        lock.lock();
        job->state = Job::State::Done;
      }
      jobDone_.wait(lock, [&] { return job->state == Job::State::Done; });
      // A failed or oversized listing leaves complete false, and the caller gets null.
      if (job->complete) taken = std::make_unique<PrefetchedDirectory>(std::move(job->answers));
      job->directory.Reset();
      job->counterpart.Reset();
    }
  }
  // Refills the places just freed; called outside the block above because TopUp locks mutex_
  // itself.
  TopUp(changes);
  return taken;
}

void DirectoryPrefetch::Drop(std::unique_lock<std::mutex>& lock, std::shared_ptr<Job> job) {
  // Set before the wait so that a fetch under way stops at its next name. The job must already be
  // out of window_; one still Waiting needs no wait.
  job->dropped.store(true);
  jobDone_.wait(lock, [&] { return job->state != Job::State::Working; });
  // Closed here, on the run's thread.
  job->directory.Reset();
  job->counterpart.Reset();
}

void DirectoryPrefetch::Clear() {
  std::unique_lock<std::mutex> lock(mutex_);
  pending_.clear();
  while (!window_.empty()) {
    std::shared_ptr<Job> job = std::move(window_.front());
    window_.pop_front();
    Drop(lock, std::move(job));
  }
}

void DirectoryPrefetch::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    std::shared_ptr<Job> job;
    workAvailable_.wait(lock, [&] {
      if (stopping_) return true;
      for (const std::shared_ptr<Job>& waiting : window_) {
        // The window is in the order begun, so the oldest waiting job goes first.
        if (waiting->state == Job::State::Waiting) {
          job = waiting;
          return true;
        }
      }
      return false;
    });
    // The wait ends without a job only when stopping.
    if (!job) return;
    job->state = Job::State::Working;
    lock.unlock();
    Fetch(*job);
    lock.lock();
    job->state = Job::State::Done;
    jobDone_.notify_all();
  }
}

// Lists the directory and stats each name there and in the counterpart; the
// job is complete only when nothing failed on the way and it was not dropped.
void DirectoryPrefetch::Fetch(Job& job) {
  PrefetchedDirectory& answers = job.answers;
  if (system_.ListHeldDirectory(job.directory.get(), answers.names, answers.types) != 0) return;
  const size_t count = answers.names.size();
  // 1024 names are still fetched; 1025 are not, and the partial answers are cleared.
  if (count > kMostNames) {
    answers.names = NameList();
    answers.types.clear();
    return;
  }
  answers.entries.resize(count);
  if (job.counterpart.IsOpen()) answers.counterparts.resize(count);
  std::string name;
  for (size_t i = 0; i < count; ++i) {
    if (job.dropped.load()) return;
    name.assign(answers.names[i]);
    FetchName(job.directory.get(), name, answers.entries[i]);
    if (job.counterpart.IsOpen()) FetchName(job.counterpart.get(), name, answers.counterparts[i]);
  }
  // Reached only at the end, so each early return leaves it false. Take reads it after seeing Done
  // under the mutex.
  job.complete = true;
}

// The stat the run would make of a name, as the look-ahead makes it.
void DirectoryPrefetch::FetchName(int directory, const std::string& name,
                                  FetchedStat& answer) const {
  answer = FetchStat(system_, runner_, directory, name);
}

}  // namespace host
