#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/os/owned_descriptor.h"

// Closes descriptors on a thread of its own. The last close of a file that a
// rename has replaced frees the file's blocks, which on a file system that
// discards them costs about as much as writing a small file: done here, it
// leaves the copying thread's path. The descriptors are closed with the
// system's close on the closer's thread, never through the host object that
// gave them: that object may be in the middle of its own destruction then.
namespace host {

class BackgroundCloser {
 public:
  using ThreadMaker = std::function<std::thread(std::function<void()>)>;

  // The thread is made by makeThread on the first Close; where none can be
  // made, every descriptor is closed at once.
  explicit BackgroundCloser(ThreadMaker makeThread);
  // Closes what is still waiting and ends the thread.
  ~BackgroundCloser();
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

  // Closes the descriptor soon; at once when many are already waiting.
  void Close(OwnedDescriptor descriptor);
  // How many descriptors the thread has closed so far. Taken before a call
  // that may find the disk full, and given to Drain when it did.
  uint64_t Closed() const { return closed_.load(std::memory_order_acquire); }
  // Waits until every descriptor handed over is closed; whether any was
  // closed after closedBefore was taken. A call made after that, which found
  // the disk full, may find room once it returns true: the thread may have
  // closed the last one between the call's failure and this check.
  bool Drain(uint64_t closedBefore);

  // At most this many descriptors wait, so a slow closer never holds the
  // process's descriptors.
  static constexpr size_t kMostWaiting = 64;
  // A closer asleep is woken when this many wait (or by Drain, or at the end).
  static constexpr size_t kWakeBatch = 16;

 private:
  void Work();

  ThreadMaker makeThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::vector<int> waiting_;
  // Descriptors handed to the thread, and closed by it (changed under the
  // mutex, read without it by Closed).
  uint64_t handed_ = 0;
  std::atomic<uint64_t> closed_ = 0;
  bool stopping_ = false;
  bool sleeping_ = false;  // the thread waits to be woken
  bool noThread_ = false;
  std::thread thread_;
};

}  // namespace host
