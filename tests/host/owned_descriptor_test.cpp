/*
 * Checks that the owner of a descriptor closes it once, whether it is moved from, assigned over or
 * reset. The tests open files on a fake system, directly or through a wrapper that records calls
 * and can fail them. The fake's count of open files then shows what was closed.
 */
#include "host/os/owned_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "support/fake/fake_system.h"
#include "support/fake/faulty_system.h"

namespace host {
namespace {

class OwnedDescriptorTest : public ::testing::Test {
 protected:
  OwnedDescriptorTest() {
    fake.AddFile("/a", "a");
    fake.AddFile("/b", "b");
  }
  OwnedDescriptor OpenFile(Files& files, const std::string& path) {
    int fd = -1;
    EXPECT_EQ(files.Open(path, kOpenRead, 0, fd), 0);
    return OwnedDescriptor(files, fd);
  }

  FakeSystem fake;
};

TEST_F(OwnedDescriptorTest, MovedOnItIsClosedOnceByItsLastHolder) {
  FaultySystem faulty(fake);
  int fd = -1;
  {
    OwnedDescriptor first = OpenFile(faulty, "/a");
    fd = first.get();
    // The move empties first, so at the end of the scope only second closes the file.
    OwnedDescriptor second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.get(), fd);
    EXPECT_EQ(fake.OpenFileCount(), 1);
  }
  EXPECT_EQ(fake.OpenFileCount(), 0);
  EXPECT_EQ(std::count(faulty.calls().begin(), faulty.calls().end(), FaultySystem::Call::Close), 1);
}

TEST_F(OwnedDescriptorTest, AssignedItClosesWhatItHeldBefore) {
  OwnedDescriptor held = OpenFile(fake, "/a");
  OwnedDescriptor other = OpenFile(fake, "/b");
  const int otherFd = other.get();
  // Two files are open before this; the assignment closes /a and takes over /b, which leaves one.
  held = std::move(other);
  EXPECT_EQ(fake.OpenFileCount(), 1);
  EXPECT_EQ(held.get(), otherFd);
  EXPECT_EQ(held.Reset(), 0);
  EXPECT_EQ(fake.OpenFileCount(), 0);
  EXPECT_EQ(held.Reset(), 0);  // nothing held: nothing closed
}

TEST_F(OwnedDescriptorTest, ResetTellsTheHostsErrorAndHoldsNothingAfter) {
  FaultySystem faulty(fake);
  OwnedDescriptor held = OpenFile(faulty, "/a");
  // Reset makes the first Close through the wrapper, so it is the one that gets EIO.
  faulty.FailCall(FaultySystem::Call::Close, 1, EIO);
  EXPECT_EQ(held.Reset(), EIO);
  EXPECT_FALSE(held.IsOpen());
  EXPECT_EQ(fake.OpenFileCount(), 0);  // closed all the same, as close(2) does
}

}  // namespace
}  // namespace host
