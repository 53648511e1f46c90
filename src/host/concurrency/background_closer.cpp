#include "host/concurrency/background_closer.h"

#include <unistd.h>

#include <system_error>
#include <utility>

namespace host {
namespace {

// The descriptor is let go even when close reports EINTR.
void CloseAll(std::vector<int>& descriptors) {
  for (const int fd : descriptors) ::close(fd);
  descriptors.clear();
}

}  // namespace

BackgroundCloser::BackgroundCloser(ThreadMaker makeThread) : makeThread_(std::move(makeThread)) {}

BackgroundCloser::~BackgroundCloser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    sleeping_ = false;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  CloseAll(waiting_);
}

void BackgroundCloser::Close(OwnedDescriptor descriptor) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !noThread_) {
      try {
        thread_ = makeThread_([this] { Work(); });
      } catch (const std::system_error&) {
        noThread_ = true;
      }
    }
    if (!noThread_ && waiting_.size() < kMostWaiting) {
      waiting_.push_back(descriptor.Release());
      ++handed_;
      // A wake-up costs about as much as a close: a closer at work finds the
      // new ones by itself, and one asleep is woken for a batch.
      wake = sleeping_ && waiting_.size() >= kWakeBatch;
      if (wake) sleeping_ = false;
    }
  }
  if (wake) wake_.notify_one();
  // Closed here when it was not handed over.
  descriptor.Reset();
}

void BackgroundCloser::Work() {
  std::vector<int> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (waiting_.empty()) {
      if (stopping_) return;
      sleeping_ = true;
      wake_.wait(lock, [this] { return !sleeping_; });
      continue;
    }
    taken.swap(waiting_);
    lock.unlock();
    const size_t count = taken.size();
    CloseAll(taken);
    lock.lock();
    closed_.fetch_add(count, std::memory_order_release);
    drained_.notify_all();
  }
}

bool BackgroundCloser::Drain(uint64_t closedBefore) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_.load(std::memory_order_relaxed) != handed_ && sleeping_) {
    sleeping_ = false;
    wake_.notify_one();
  }
  drained_.wait(lock, [this] { return closed_.load(std::memory_order_relaxed) == handed_; });
  return closed_.load(std::memory_order_relaxed) != closedBefore;
}

}  // namespace host
