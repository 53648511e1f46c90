#include "host/concurrency/directory_prefetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake/fake_system.h"
#include "support/serialized_system.h"

namespace host {
namespace {

class DirectoryPrefetchTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* path :
         {"/s/a/one", "/s/a/two", "/s/b/three", "/s/b/sub/four", "/s/c/five", "/d/a/one"}) {
      fake.AddFile(path, path, 1000);
    }
    fake.AddLink("/s/a/link", "one", 0);
  }

  std::vector<DirectoryPrefetch::Request> Requests() {
    return {{"/s/a", "/d/a"}, {"/s/b", "/d/b"}, {"/s/c", ""}};
  }

  FakeSystem fake;
  SerializedSystem host{fake};
};

// Each directory taken comes with its listing, its names' stats, and those of
// the same names in its counterpart; one whose counterpart is missing, with
// none there.
TEST_F(DirectoryPrefetchTest, TakesTheListingAndTheStatsOfEachDirectoryQueued) {
  DirectoryPrefetch prefetch(host);
  prefetch.SetThreads(4);
  ASSERT_TRUE(prefetch.active());
  prefetch.QueueNext(Requests(), 7);
  const auto a = prefetch.Take("/s/a", 7);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->names.size(), 3u);
  ASSERT_EQ(a->entries.size(), 3u);
  ASSERT_EQ(a->counterparts.size(), 3u);
  EXPECT_EQ(a->counterpart, "/d/a");
  for (size_t i = 0; i < a->names.size(); ++i) {
    const std::string name(a->names[i]);
    FileInfo expected;
    // Through the serialized host: the workers may still be fetching.
    EXPECT_EQ(a->entries[i].error, host.Stat("/s/a/" + name, expected)) << name;
    EXPECT_EQ(a->entries[i].info.identity, expected.identity) << name;
    EXPECT_EQ(a->entries[i].mayFollow, name == "link") << name;
    EXPECT_EQ(a->counterparts[i].error, name == "one" ? 0 : ENOENT) << name;
  }
  const auto b = prefetch.Take("/s/b", 7);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->counterpart.empty());
  EXPECT_TRUE(b->counterparts.empty());
  EXPECT_EQ(b->types, (std::vector<ListedType>{ListedType::NoDirectory, ListedType::Directory}));
}

// A change by the run since the fetch began, a directory never queued, one the
// walk has passed, and a run of one thread: nothing is taken; nothing is left
// open.
TEST_F(DirectoryPrefetchTest, GivesNothingThatTheRunMayHaveMadeUntrue) {
  {
    DirectoryPrefetch prefetch(host);
    prefetch.SetThreads(4);
    prefetch.QueueNext(Requests(), 7);
    EXPECT_EQ(prefetch.Take("/s/a", 8), nullptr) << "changed since";
    EXPECT_EQ(prefetch.Take("/s/0", 7), nullptr) << "never queued";
    EXPECT_NE(prefetch.Take("/s/c", 7), nullptr);
    EXPECT_EQ(prefetch.Take("/s/b", 7), nullptr) << "passed by the walk";
    prefetch.QueueNext(Requests(), 9);
  }
  EXPECT_EQ(fake.OpenDirectoryCount(), 0);
  DirectoryPrefetch one(host);
  one.SetThreads(1);
  EXPECT_FALSE(one.active());
  one.QueueNext(Requests(), 0);
  EXPECT_EQ(one.Take("/s/a", 0), nullptr);
  EXPECT_EQ(fake.OpenDirectoryCount(), 0);
}

// Depth first through names in byte order: a directory's subdirectories come
// before the names after it, whatever bytes those begin with.
TEST(ComesBeforeInWalkTest, OrdersPathsAsADepthFirstWalk) {
  const std::vector<std::string> order = {"/s",     "/s/a",   "/s/a/b", "/s/a/z",
                                          "/s/a b", "/s/a-c", "/s/ab",  "/s/b"};
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = 0; j < order.size(); ++j) {
      EXPECT_EQ(ComesBeforeInWalk(order[i], order[j]), i < j) << order[i] << " " << order[j];
    }
  }
}

}  // namespace
}  // namespace host
