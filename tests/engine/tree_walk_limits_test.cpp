// A tree walk over many directories keeps nothing of the directories it is
// done with; a destination subdirectory that cannot be made stops the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "engine/control_card.h"
#include "engine/run.h"
#include "host/dosview/alias83.h"
#include "support/fake/fake_system.h"
#include "support/run_ending.h"

namespace tvx {
namespace {

constexpr int64_t kTime = 737'473'558;

// A fake host that tells of every directory it opens and of every directory
// the program makes, before making it.
class WatchedSystem : public host::FakeSystem {
 public:
  int OpenDirectory(const std::string& path, int& fd) override {
    const int error = FakeSystem::OpenDirectory(path, fd);
    Opened();
    return error;
  }
  int OpenDirectoryAt(int directory, const std::string& name, int& fd) override {
    const int error = FakeSystem::OpenDirectoryAt(directory, name, fd);
    Opened();
    return error;
  }
  int OpenListing(const std::string& path, int& listing) override {
    const int error = FakeSystem::OpenListing(path, listing);
    Opened();
    return error;
  }
  int MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) override {
    if (beforeMaking) beforeMaking(name);
    return FakeSystem::MakeDirectoryAt(directory, name, permissions);
  }

  void Opened() {
    mostOpen = std::max(mostOpen, OpenDirectoryCount());
    if (onOpen) onOpen();
  }

  int mostOpen = 0;
  std::function<void()> onOpen;
  std::function<void(const std::string& name)> beforeMaking;
};

// The whole program on the fake host, with the run kept for a look at it
// afterwards.
int RunOn(WatchedSystem& system, std::unique_ptr<Run>& run, const std::string& commandLine) {
  run = std::make_unique<Run>(system, commandLine);
  return tvxtest::Ending(run->frame, [&] { RunUpdate(*run); });
}

// 10,000 directories at the bottom of a tree three levels deep, a file in
// each, all copied to a new tree: directories open and indexes kept stay
// within a few per level on the way down, during the walk and after it.
TEST(TreeWalkLimitsTest, ManyDirectoriesKeepNothingOfThoseDone) {
  constexpr int kDepth = 3;
  WatchedSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.SetCurrentDirectory("/w");
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      for (int c = 0; c < 100; ++c) {
        system.AddFile("/w/s/" + std::to_string(a) + "/" + std::to_string(b) + "/" +
                           std::to_string(c) + "/f.txt",
                       "x", kTime);
      }
    }
  }
  system.AddDirectory("/w/d");
  system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");
  std::unique_ptr<tvx::Run> run;
  size_t mostIndexed = 0;
  system.onOpen = [&] {
    if (run) mostIndexed = std::max(mostIndexed, run->dos.IndexedDirectoryCount());
  };

  ASSERT_EQ(RunOn(system, run, "CARDS.TXT /Q /S"), 0) << system.StderrBytes();

  EXPECT_EQ(system.Contents("/w/d/9/9/99/f.txt"), "x");
  EXPECT_EQ(system.Contents("/w/d/0/0/0/f.txt"), "x");
  // Each level holds its source and destination; the view holds two more
  // and a search its listing.
  EXPECT_LE(system.mostOpen, 2 * (kDepth + 1) + 3);
  EXPECT_LE(mostIndexed, size_t{2 * (kDepth + 1)});
  EXPECT_LE(run->dos.IndexedDirectoryCount(), size_t{2});
  run.reset();
  EXPECT_EQ(system.OpenDirectoryCount(), 0);
}

struct MakeFailureCase {
  const char* name;
  int error;                       // of the making, or 0
  bool fileMadeMeanwhile = false;  // a file of that name appears just before
  bool linkMadeMeanwhile = false;  // a link to a directory appears just before
  const char* line;                // on standard error
};

void PrintTo(const MakeFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class TreeWalkMakeFailureTest : public testing::TestWithParam<MakeFailureCase> {};

// A destination subdirectory that cannot be made, or that turns out to be
// something else than a directory made meanwhile, is the run-time error stop
// with its line; nothing is copied into anything else.
TEST_P(TreeWalkMakeFailureTest, IsTheErrorStop) {
  const MakeFailureCase& c = GetParam();
  WatchedSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.SetCurrentDirectory("/w");
  system.AddFile("/w/s/sub/a.txt", "a", kTime);
  system.AddDirectory("/w/d");
  system.AddDirectory("/w/elsewhere");
  system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");
  if (c.error != 0) system.FailNext(host::FakeSystem::Op::MakeDirectory, c.error);
  system.beforeMaking = [&](const std::string& name) {
    if (c.fileMadeMeanwhile) system.AddFile("/w/d/" + name, "in the way");
    if (c.linkMadeMeanwhile) system.AddLink("/w/d/" + name, "/w/elsewhere", 1000);
  };
  std::unique_ptr<tvx::Run> run;

  EXPECT_EQ(RunOn(system, run, "CARDS.TXT /Q /S"), 255);

  EXPECT_EQ(system.StderrBytes(), std::string(c.line) + "\n");
  EXPECT_FALSE(system.Exists("/w/elsewhere/a.txt"));
  EXPECT_FALSE(system.Exists("/w/d/sub/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeWalkMakeFailureTest,
    testing::Values(
        MakeFailureCase{"NoPermission", EACCES, false, false,
                        "tovrinax: make directory D\\sub\\: /w/d/sub: Permission denied"},
        MakeFailureCase{"NoSpace", ENOSPC, false, false,
                        "tovrinax: make directory D\\sub\\: /w/d/sub: No space left on device"},
        MakeFailureCase{"AFileThere", 0, true, false,
                        "tovrinax: make directory D\\sub\\: /w/d/sub: Not a directory"},
        MakeFailureCase{"ALinkThere", 0, false, true,
                        "tovrinax: make directory D\\sub\\: /w/d/sub: Not a directory"}),
    [](const testing::TestParamInfo<MakeFailureCase>& test) {
      return std::string(test.param.name);
    });

// A subdirectory that only its alias names is given, before it is made, the
// alias it will have among its destination's names; when a name that takes
// that alias appears beside it meanwhile, the run stops rather than copy
// into what the alias then names.
TEST(TreeWalkAliasMadeTest, AnAliasThatChangesAsTheDirectoryIsMadeStopsTheRun) {
  WatchedSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.SetCurrentDirectory("/w");
  system.AddFile("/w/s/a\\b/x.txt", "x", kTime);
  system.AddDirectory("/w/d");
  system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");
  const std::string alias(host::AliasOf(host::AliasStemOf("a\\b"), 0).view());
  system.beforeMaking = [&](const std::string&) { system.AddDirectory("/w/d/" + alias); };
  std::unique_ptr<tvx::Run> run;

  EXPECT_EQ(RunOn(system, run, "CARDS.TXT /Q /S"), 255);

  EXPECT_EQ(system.StderrBytes(),
            "tovrinax: make directory D\\a\\b\\: /w/d/a\\b: its alias changed as it was made\n");
  EXPECT_TRUE(system.Names("/w/d/" + alias).empty());
}

}  // namespace
}  // namespace tvx
