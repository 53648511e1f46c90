/*
 * Checks that a HeldDirectory owns at most one open directory, through a move, a reopening and its
 * destruction, by counting the fake's open directories.
 */
#include "host/os/held_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "support/fake/fake_system.h"

namespace host {
namespace {

TEST(HeldDirectoryTest, MovedOnItIsClosedOnceAndReopenedItLetsTheOldOneGo) {
  FakeSystem fake;
  fake.AddDirectory("/d");
  fake.AddDirectory("/e");
  {
    HeldDirectory held;
    ASSERT_EQ(held.Open(fake, "/d"), 0);
    HeldDirectory moved(std::move(held));
    EXPECT_FALSE(held.IsOpen());
    EXPECT_EQ(moved.path(), "/d");
    ASSERT_EQ(moved.Open(fake, "/e"), 0);
    EXPECT_EQ(fake.OpenDirectoryCount(), 1);
    // The failed Open has already let go of /e, so nothing stays open.
    EXPECT_EQ(moved.Open(fake, "/missing"), ENOENT);
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(fake.OpenDirectoryCount(), 0);
    ASSERT_EQ(moved.Open(fake, "/d"), 0);
  }
  EXPECT_EQ(fake.OpenDirectoryCount(), 0);
}

}  // namespace
}  // namespace host
