#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/os/owned_descriptor.h"
#include "host/os/system.h"

// New files written ahead of the one thread that runs the program: while it
// compares and copies one file of a directory, worker threads write the bytes
// of the next files it will likely copy into files that have no name anyone
// uses yet (without a name, or under a temporary name, locked), with the bits,
// owner and stamp the copy gives a new file. The run takes one over only when
// it comes to copy that file, puts it in place itself, in its own order; a
// file it does not take is removed unseen. A worker's failure makes nothing
// ahead: the run copies that file itself.
namespace host {

// A complete new file made ahead, not yet in place.
struct PreparedFile {
  int fd = -1;           // its descriptor, kept open (locked when it has a name)
  std::string tempName;  // its temporary name; empty for a file without a name
  FileInfo made;         // what the making found of it (named files only)
  FileInfo source;       // the source as it was opened, before its bytes were read
  uint32_t permissions = 0;
};

// Its files hold descriptors for the program's own purposes: a run near its
// limit has them let go, and nothing more is made ahead.
class CopyAhead : public DescriptorHolder {
 public:
  explicit CopyAhead(System& system);
  ~CopyAhead();  // End
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;

  // How many workers copy ahead into a directory on a file system where
  // every request waits (none for TOVRINAX_THREADS=1).
  static int WorkersFor(System& system);
  static constexpr int kMostFiles = 64;
  static constexpr int64_t kMostBytes = int64_t{64} << 20;

  // Sets out to copy ahead the files of the host directory sourceDirectory
  // that are missing from the directory held open as destination (which the
  // caller holds until End), in the order of its listing. False when nothing
  // was started.
  // destinationPath names the destination for a reading of its names.
  bool Begin(const std::string& sourceDirectory, int destination,
             const std::string& destinationPath, int workers);
  // The file made ahead for the source of this host name, when there is one:
  // waits while a worker is on it. Every file made ahead for a name before it
  // in the listing is given up.
  bool Take(const std::string& name, PreparedFile& file);
  // Removes a file made ahead that the run did not put in place.
  void Discard(PreparedFile& file);
  // Stops the workers and removes every file made ahead and not taken.
  void End();
  // On the run's thread: removes the files made ahead that are complete, and
  // makes no more.
  bool LetGo() override;

 private:
  enum State : int { kFree, kWorking, kReady, kFailed, kPassed, kTaken };
  struct Slot {
    std::atomic<int> state{kFree};
    PreparedFile file;
  };

  void Start();
  void Work();
  void List();
  void Prepare(size_t index);
  bool Make(const std::string& name, int source, const FileInfo& info, PreparedFile& file);
  bool CopyBytes(int from, int to, int64_t size);
  void Pass(size_t index);
  void Finished(size_t index, bool ready);
  void MoveCursor(size_t to);

  System& system_;
  uint32_t umask_ = 0;
  OwnedDescriptor source_;
  int destination_ = -1;
  std::string sourcePath_;
  std::string destinationPath_;

  // Written by the first worker under listMutex_, read by the others and the
  // run once listed_.
  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> indexOf_;
  // The names of the destination, ASCII case folded, as read once: a guess of
  // which files it lacks.
  std::unordered_set<std::string> existing_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<bool> listed_{false};

  std::atomic<size_t> next_{0};    // the next listing position a worker claims
  std::atomic<size_t> cursor_{0};  // the run is past every position before it
  std::atomic<int64_t> bytes_{0};  // in files made ahead and not taken
  std::atomic<bool> stopping_{false};
  std::atomic<bool> starved_{false};  // descriptors ran short: nothing more is made
  std::atomic<int> roomSleepers_{0};
  std::atomic<size_t> awaited_{0};  // the position (plus one) the run waits on

  std::mutex listMutex_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::mutex doneMutex_;
  std::condition_variable done_;
  std::vector<PreparedFile> given_up_;  // under mutex_: to be removed by a worker
  std::vector<std::thread> workers_;
  int workerCount_ = 0;  // workers to start with the run's first Take
};

}  // namespace host
