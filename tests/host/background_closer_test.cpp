/*
 * Exercises a closer that takes ownership of file descriptors and closes them on a thread obtained
 * from a factory passed to its constructor. Each test supplies its own factory, so it can count
 * threads, refuse to make one or hold one back at a gate. Descriptors go in through Close, and the
 * tests then probe the raw numbers to see whether the kernel still holds them open. Closed gives a
 * running count that a caller reads beforehand and later passes to Drain, which reports whether
 * anything was closed since that reading.
 */
#include "host/concurrency/background_closer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/os/real_system.h"

namespace host {
namespace {

int OpenNull() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

// F_GETFD fails on a number that is not open. The answer only holds until the process opens
// another descriptor, since the kernel hands out the lowest free number again.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(BackgroundCloser, EveryDescriptorIsClosedByItsEndOnOneThread) {
  RealSystem real;
  int made = 0;
  std::vector<int> fds;
  {
    BackgroundCloser closer([&made](std::function<void()> work) {
      ++made;
      return std::thread(std::move(work));
    });
    // More than may wait at once: the rest are closed by the caller.
    for (size_t i = 0; i < 3 * BackgroundCloser::kMostWaiting; ++i) {
      fds.push_back(OpenNull());
      closer.Close(OwnedDescriptor(real, fds.back()));
    }
  }
  EXPECT_EQ(made, 1);
  for (int fd : fds) EXPECT_FALSE(IsOpen(fd)) << fd;
}

TEST(BackgroundCloser, WithoutAThreadDescriptorsAreClosedAtOnce) {
  RealSystem real;
  int tried = 0;
  // The return type is spelled out because a body that only throws would be deduced as void and
  // would not fit a factory returning std::thread.
  BackgroundCloser closer([&tried](std::function<void()>) -> std::thread {
    ++tried;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  for (int i = 0; i < 3; ++i) {
    const int fd = OpenNull();
    closer.Close(OwnedDescriptor(real, fd));
    EXPECT_FALSE(IsOpen(fd));
  }
  // One failed attempt is remembered: three calls to Close ask the factory only once.
  EXPECT_EQ(tried, 1);
}

TEST(BackgroundCloser, DrainWaitsUntilEveryDescriptorHandedOverIsClosed) {
  RealSystem real;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  BackgroundCloser closer([opened](std::function<void()> work) {
    return std::thread([opened, work = std::move(work)] {
      opened.wait();
      work();
    });
  });
  EXPECT_FALSE(closer.Drain(closer.Closed()));  // nothing handed over yet
  const uint64_t before = closer.Closed();
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) {
    fds.push_back(OpenNull());
    closer.Close(OwnedDescriptor(real, fds.back()));
  }
  for (int fd : fds) EXPECT_TRUE(IsOpen(fd));  // the thread has not begun
  // Drain blocks while the gate is shut, so it runs on another thread; the gate must open before
  // get(), or both would wait forever.
  std::future<bool> drained =
      std::async(std::launch::async, [&closer, before] { return closer.Drain(before); });
  EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate.set_value();
  EXPECT_TRUE(drained.get());
  for (int fd : fds) EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(closer.Drain(closer.Closed()));
}

TEST(BackgroundCloser, DrainTellsOfWhatTheThreadClosedBeforeItWasAsked) {
  // A call fails for want of room; the thread closes the replaced file's
  // last descriptor before the caller asks whether waiting may help. The
  // room has come all the same, and the call is worth making again.
  RealSystem real;
  BackgroundCloser closer([](std::function<void()> work) { return std::thread(std::move(work)); });
  // Reading a pipe gives end of file only once its last write end is closed, which proves the
  // close itself and not just the count.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const uint64_t before = closer.Closed();
  closer.Close(OwnedDescriptor(real, ends[1]));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (closer.Closed() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(closer.Closed(), before) << "the thread never closed it";
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);  // the last writer is gone

  EXPECT_TRUE(closer.Drain(before));
  EXPECT_FALSE(closer.Drain(closer.Closed()));
  ::close(ends[0]);
}

TEST(BackgroundCloser, AFewHandedToAnIdleCloserAreClosedByDrainAndByItsEnd) {
  RealSystem real;
  std::vector<int> drainedFds;
  std::vector<int> endFds;
  {
    BackgroundCloser closer(
        [](std::function<void()> work) { return std::thread(std::move(work)); });
    // Fewer than wake it, the closer asleep after the first drain each time.
    for (std::vector<int>* fds : {&drainedFds, &endFds}) {
      for (int i = 0; i < 2; ++i) {
        closer.Drain(closer.Closed());
        fds->push_back(OpenNull());
        closer.Close(OwnedDescriptor(real, fds->back()));
      }
      // The first round is checked here, before the second opens descriptors that may reuse its
      // numbers. The second round's last descriptor is left for the destructor to close.
      if (fds == &drainedFds) {
        closer.Drain(closer.Closed());
        for (int fd : drainedFds) EXPECT_FALSE(IsOpen(fd)) << fd;
      }
    }
  }
  for (int fd : endFds) EXPECT_FALSE(IsOpen(fd)) << fd;
}

TEST(BackgroundCloser, UnusedItMakesNoThread) {
  int made = 0;
  {
    BackgroundCloser closer([&made](std::function<void()> work) {
      ++made;
      return std::thread(std::move(work));
    });
  }
  EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace host
