#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/concurrency/look_ahead.h"
#include "host/os/system.h"

// Directories fetched ahead of the one thread that runs the program: while it
// works on one directory, worker threads list the directories it will reach
// next and stat their names there and in the counterpart directory where the
// run looks them up next. Workers only read. The run takes a directory's
// answers when it reaches it, and only while it has changed nothing since the
// fetch began (its count of changes is the same); else it reads the directory
// itself, as it does any directory not fetched.
namespace host {

// What was fetched of one directory.
struct PrefetchedDirectory {
  std::string directory;    // host paths
  std::string counterpart;  // empty when there is none or it could not be opened
  uint64_t changes = 0;     // the run's count of its changes when the fetch began
  NameList names;
  std::vector<ListedType> types;
  std::vector<FetchedStat> entries;       // of names[i] in directory
  std::vector<FetchedStat> counterparts;  // of names[i] in counterpart, when there is one
};

class DirectoryPrefetch {
 public:
  explicit DirectoryPrefetch(System& system);
  ~DirectoryPrefetch();  // the workers end and are joined
  DirectoryPrefetch(const DirectoryPrefetch&) = delete;
  DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;

  // A directory bigger than this is left to the run (and its own look-ahead).
  static constexpr size_t kMostNames = 1024;
  // Directories fetched or being fetched at once.
  static constexpr size_t kWindow = 12;
  static constexpr int kMostWorkers = 6;

  // The number of worker threads, from threads in all (the run's among them):
  // with fewer than two nothing is fetched. Set before the first Queue.
  void SetThreads(int threads);
  bool active() const { return workerCount_ > 0; }

  struct Request {
    std::string directory;
    std::string counterpart;  // may be empty
  };
  // Directories that the run reaches next, in the order it reaches them and
  // before those queued earlier and not yet taken. changes: the run's count
  // of its changes now.
  void QueueNext(std::vector<Request> requests, uint64_t changes);
  // Directories that the run reaches after all those queued so far.
  void QueueLater(std::vector<Request> requests, uint64_t changes);
  // How the directories queued before the one taken are dropped: those
  // before it in a depth-first walk's order (a tree walk queues the
  // subdirectories to come before the rest), or all those queued before it
  // (the run reaches them in the order queued), none when it was not queued.
  enum class Order { Walk, Queued };
  // The answers fetched for directory, when it was queued, fetched whole and
  // nothing changed since (changes is the run's count now); else null. The
  // directories queued before it that come before it in the walk's order
  // are dropped. Waits for a worker that is on it; one that no worker has
  // begun is fetched here.
  std::unique_ptr<PrefetchedDirectory> Take(const std::string& directory, uint64_t changes,
                                            Order order = Order::Walk);
  // Drops everything queued and fetched; returns when no worker is on any.
  void Clear();

 private:
  struct Job;

  void TopUp(uint64_t changes);
  void Work();
  void Fetch(Job& job);
  void FetchName(int directory, const std::string& name, FetchedStat& answer) const;
  // Waits until no worker is on the job, then drops it.
  void Drop(std::unique_lock<std::mutex>& lock, std::shared_ptr<Job> job);

  System& system_;
  const uint32_t runner_;  // the effective user, for the link rule
  int workerCount_ = 0;
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable jobDone_;
  bool stopping_ = false;
  std::deque<Request> pending_;              // not yet begun, in the run's order
  std::deque<std::shared_ptr<Job>> window_;  // begun, in the order they were begun
};

// Whether host path a comes before host path b in a walk that goes depth
// first through each directory's names in byte order.
bool ComesBeforeInWalk(const std::string& a, const std::string& b);

}  // namespace host
