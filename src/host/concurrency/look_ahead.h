#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/os/owned_descriptor.h"
#include "host/os/system.h"

// Stats fetched ahead of the one thread that runs the program: while it deals
// with one entry of a directory search, worker threads stat the entries to
// come, and the entries of the same names in a second directory (where the
// run will look for them next). Workers only stat; the run takes the answers
// one by one in the order it queued the names, and an answer that something
// the run did since may have changed is fetched again.
namespace host {

// One name's stat as the run would make it: StatAt, and where that finds
// nothing but the name is there (a link that leads nowhere), its LstatAt.
struct FetchedStat {
  int error = 0;  // of StatAt
  FileInfo info;  // StatAt's answer
  bool brokenLink = false;
  FileInfo linkInfo;  // LstatAt's answer, type Other, for a link that leads nowhere
  // The name is no plain file or directory (a link, a device): what it stands
  // for may change with any entry the run changes.
  bool mayFollow = false;
  // A link that the link rule refused: info is the link's own, as FileType::Other.
  bool refusedLink = false;

  // The answer of StatAt.
  int Stat(FileInfo& out) const;
  // The answer of StatEntryAt: a link that leads nowhere is FileType::Other.
  int StatEntry(FileInfo& out) const;
};

// The stat the run would make of name in directory, by the link rule for the
// user runner: one look at the entry itself first, for a plain file or
// directory is all a stat with links followed would tell. Safe to call from
// any thread.
FetchedStat FetchStat(System& system, uint32_t runner, int directory, const std::string& name);

// What was fetched for one queued name.
struct FetchedName {
  FetchedStat entry;        // the name in the searched directory
  FetchedStat counterpart;  // the same name in the second one (when there is one)
};

class LookAhead {
 public:
  explicit LookAhead(System& system);
  ~LookAhead();  // the workers end and are joined
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  // How a search is looked ahead for.
  struct Plan {
    int threads = 1;  // in all, the run's one among them; 1: nothing is fetched ahead
    // Every stat waits on a network or another process: the run waits for
    // an answer a worker is on rather than asking again itself.
    bool slow = false;
    bool chosen = false;  // the number came from TOVRINAX_THREADS
  };
  // The plan for a search of directory whose names are then looked up in
  // counterpart (host paths; counterpart may be empty): TOVRINAX_THREADS
  // threads when it is a number from 1 to kMostThreads, else one per
  // processor, and more where a file system makes every stat wait.
  Plan PlanFor(const std::string& directory, const std::string& counterpart);
  // The same for directories whose devices (FileIdentity::device) are known:
  // whether a file system makes every stat wait is asked once per device,
  // and the processors are counted once per run.
  Plan PlanFor(const std::string& directory, uint64_t device, const std::string& counterpart,
               uint64_t counterpartDevice);
  static constexpr int kMostThreads = 256;
  // The number TOVRINAX_THREADS chooses, when it is one from 1 to
  // kMostThreads; else 0.
  static int ThreadsChosen(System& system);

  // Starts the look-ahead of one search in the directory held open as
  // directory. counterpart (a host directory, may be empty) is opened here
  // for as long as the search lasts. False, and nothing started, for fewer
  // than two threads.
  bool Begin(int directory, const std::string& counterpart, const Plan& plan);
  bool active() const { return active_; }
  bool hasCounterpart() const { return counterpart_.IsOpen(); }
  // Whether the window of names queued and not yet taken has room for more
  // (it is topped up in batches, so that sleeping workers are woken seldom).
  bool WantsMore() const;
  bool HasRoom() const;
  void Queue(std::string_view name);
  // Lets the workers at what was queued since the last Publish.
  void Publish();
  // The answers for the oldest name queued and not yet taken. Fetches it here
  // when no worker has begun it, or when the worker on it takes longer than a
  // stat should (it may wait for a processor); on a slow file system waits
  // for it. The answer stays valid until the next Queue.
  const FetchedName& Take();
  // Stops fetching and forgets every answer not taken; returns when no worker
  // is on one any more.
  void End();

  // The run has changed (made, replaced or removed) an entry of this name:
  // an answer for a name that folds alike, and one for a name that may lead
  // elsewhere, are fetched again when taken.
  void NoteChange(std::string_view name);
  // A file that the run writes to (the file list file): an answer about it
  // is fetched again when taken.
  void NoteWrittenFile(const FileInfo& info);

 private:
  struct Slot;

  Plan PlanWith(bool slow);
  bool SlowDevice(const std::string& directory, uint64_t device);
  void StartWorkers(int count);
  void Work();
  // Claims the next requests not yet claimed, from to before to; false when
  // there is none.
  bool Claim(uint64_t& from, uint64_t& to);
  uint64_t Unclaimed() const;
  void Fetch(uint64_t request);
  bool DoneSoon(uint64_t request) const;
  void WaitFor(uint64_t request);
  void FetchName(int directory, const std::string& name, FetchedStat& answer);
  // Whether an answer taken now could differ from what a stat now gives.
  bool Stale(const Slot& slot, const FetchedStat& answer) const;
  bool Written(const FileInfo& info) const;
  Slot& SlotOf(uint64_t request) const;

  System& system_;
  const uint32_t runner_;  // the effective user, for the link rule
  size_t window_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::thread> workers_;
  std::vector<FileIdentity> written_;
  bool standardStreamsNoted_ = false;
  int processors_ = 0;  // 0 until counted
  // Devices seen by PlanFor, and whether each is on a slow file system.
  std::vector<std::pair<uint64_t, bool>> slowDevices_;

  // The search under way (written only between searches, when no worker is
  // on a request).
  bool active_ = false;
  bool patient_ = false;
  int directoryFd_ = -1;  // held by the caller
  OwnedDescriptor counterpart_;

  // What the run writes for every name, what the workers write for every
  // claim and what they only read each sit on cache lines of their own: a
  // line written by one thread and read by others is fetched anew by each of
  // them after every write.
  static constexpr size_t kCacheLine = 64;

  // Requests are numbered for the life of the object: queued_ counts those
  // the run has queued, published_ those the workers may claim, claimed_
  // those claimed (by a worker or the run), taken_ those the run has taken.
  alignas(kCacheLine) uint64_t queued_ = 0;
  uint64_t taken_ = 0;
  // Requests taken without their worker's answer, whose slots the worker
  // may still be writing; and the answers fetched here for one of them.
  std::vector<uint64_t> abandoned_;
  FetchedName ownAnswers_;
  alignas(kCacheLine) std::atomic<uint64_t> published_{0};
  alignas(kCacheLine) std::atomic<uint64_t> claimed_{0};

  // Sleeping: workers when nothing is left to claim, the run when it waits
  // for a worker's answer.
  alignas(kCacheLine) std::mutex workMutex_;
  std::condition_variable workAvailable_;
  alignas(kCacheLine) std::mutex answerMutex_;
  std::condition_variable answerReady_;
  alignas(kCacheLine) std::atomic<int> sleepingWorkers_{0};
  std::atomic<uint64_t> awaited_{0};  // the request (plus one) the run sleeps on, or 0
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> longestClaim_{1};  // the most requests a worker claims at a time
};

}  // namespace host
