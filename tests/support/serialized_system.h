#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/os/system.h"
#include "support/fake/forwarding_system.h"

namespace host {

// Another host seen through one lock, so that a host made for one thread (the
// fake) can serve the look-ahead's workers too. It counts the stats made on
// the thread that made it and on the others.
class SerializedSystem : public ForwardingSystem {
 public:
  explicit SerializedSystem(System& inner) : ForwardingSystem(inner) {}

  // Atomic because they are updated outside the lock, and a test may read them while workers still
  // run. Nothing in the class sets them back to zero.
  std::atomic<int> statsOnRunThread{0};
  std::atomic<int> statsOnOtherThreads{0};

  // Runs f under the lock: for changes made to the inner host directly.
  void WithLock(const std::function<void()>& f) {
    // The mutex is recursive, so f may also call this object's own methods without deadlocking.
    // The guard releases the lock even when f throws.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    f();
  }

  int Stat(const std::string& path, FileInfo& info) override;
  int Lstat(const std::string& path, FileInfo& info) override;
  int StatAt(int directory, const std::string& name, FileInfo& info) override;
  int LstatAt(int directory, const std::string& name, FileInfo& info) override;

 protected:
  void Enter() override { mutex_.lock(); }
  void Leave() override { mutex_.unlock(); }

 private:
  // Called by Stat, Lstat, StatAt and LstatAt before they lock.
  void CountStat();

  // One mutex serves all the calls, whatever file or descriptor they concern, because the state to
  // protect is the inner host as a whole.
  std::recursive_mutex mutex_;
  // Set while the object is constructed and const from then on, so threads can compare against it
  // without the lock.
  const std::thread::id runThread_ = std::this_thread::get_id();
};

}  // namespace host
