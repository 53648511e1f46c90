// The destination directory of a search is held open, and every change a copy
// makes there goes through it: another user who renames the directory away
// and puts another in its place (a link to /etc, on a real host) while the
// run copies never leads the run's writes into the new one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/update_pass.h"
#include "support/fake/fake_system.h"
#include "support/run_ending.h"

namespace tvx {
namespace {

constexpr int64_t kSourceTime = 737'473'558;
constexpr int64_t kDay = 86400;

enum class SwapAt { Never, SourceOpen, FirstWrite };

// A host on which another program swaps a directory for a new one of the same
// path, once, at a point of the copy.
class SwappingSystem : public host::FakeSystem {
 public:
  SwapAt at = SwapAt::Never;
  std::string directory;  // the path swapped
  std::string theirs;     // what the new directory holds as a.dat ("": nothing)

  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    if (at == SwapAt::SourceOpen) Swap();
    return FakeSystem::OpenForReading(path, fd, info);
  }
  int Write(int fd, const void* buffer, size_t count, size_t& written) override {
    if (at == SwapAt::FirstWrite) Swap();
    return FakeSystem::Write(fd, buffer, count, written);
  }

 private:
  void Swap() {
    at = SwapAt::Never;
    Rename(directory, "/held");
    AddDirectory(directory);
    if (!theirs.empty()) AddFile(directory + "/a.dat", theirs, kSourceTime - kDay);
  }
};

struct Case {
  std::string name;
  SwapAt at;
  bool unnamedFiles;
  bool replacing;  // an older a.dat stands in the destination
  bool inSubdirectory;
  bool abandoned = false;  // a killed run's temporary file for a.dat stands beside it
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const Case kCases[] = {
    {"NewFile", SwapAt::Never, true, false, false},
    {"ReplacementWithAbandonedTemporary", SwapAt::Never, true, true, false, true},
    {"NamedTemporaryWithAbandoned", SwapAt::Never, false, true, false, true},
    {"SwappedBeforeTheSourceOpens", SwapAt::SourceOpen, true, false, false},
    {"SwappedBeforeTheSourceOpensReplacing", SwapAt::SourceOpen, true, true, false},
    {"SwappedDuringTheCopy", SwapAt::FirstWrite, true, false, false},
    {"SwappedDuringTheCopyReplacing", SwapAt::FirstWrite, true, true, false},
    {"SwappedDuringANamedCopy", SwapAt::FirstWrite, false, false, false},
    {"SwappedDuringANamedCopyReplacing", SwapAt::FirstWrite, false, true, false},
    {"SubdirectorySwappedDuringTheCopy", SwapAt::FirstWrite, true, true, true},
    {"SubdirectorySwappedDuringANamedCopy", SwapAt::FirstWrite, false, false, true},
};

class DestinationHeldOpenTest : public ::testing::TestWithParam<Case> {};

TEST_P(DestinationHeldOpenTest, CopyLandsInTheDirectoryHeldAndChangesNothingElse) {
  const Case& c = GetParam();
  const std::string source(30000, 's');
  const std::string dest = c.inSubdirectory ? "/dst/sub" : "/dst";
  SwappingSystem system;
  system.EnableUnnamedFiles(c.unnamedFiles);
  system.AddFile(c.inSubdirectory ? "/src/sub/a.dat" : "/src/a.dat", source, kSourceTime);
  system.AddDirectory(dest);
  if (c.replacing) system.AddFile(dest + "/a.dat", "old", kSourceTime - kDay);
  if (c.abandoned) system.AddFile(dest + "/.a.dat.1.tvx-tmp", "stale", 0);
  system.at = c.at;
  system.directory = dest;
  // The new directory holds a root file of that name, which must stay as it is.
  system.theirs = "theirs";

  {
    tvx::Run run(system, "");
    run.sourceDir = "C:\\SRC\\";
    run.destDir = "C:\\DST\\";
    EXPECT_EQ(
        tvxtest::Ending(run.frame,
                        [&] { UpdateFileSpec(run, c.inSubdirectory ? "SUB\\A.DAT" : "A.DAT"); }),
        -1)
        << system.StdoutBytes();
  }

  const std::string landed = c.at == SwapAt::Never ? dest : "/held";
  EXPECT_TRUE(system.Contents(landed + "/a.dat") == source);
  EXPECT_EQ(system.InfoOf(landed + "/a.dat").mtimeSeconds, kSourceTime);
  EXPECT_EQ(system.Names(landed), std::vector<std::string>{"a.dat"});
  if (c.at != SwapAt::Never) {
    // The directory now at the path is as the other program left it.
    EXPECT_EQ(system.Names(dest), std::vector<std::string>{"a.dat"});
    EXPECT_EQ(system.Contents(dest + "/a.dat"), "theirs");
    EXPECT_EQ(system.InfoOf(dest + "/a.dat").mtimeSeconds, kSourceTime - kDay);
  }
  // No change in a destination directory went by a path from the root or the
  // working directory; the source's directory saw none at all.
  int relative = 0;
  for (const host::FakeSystem::Change& change : system.changes) {
    if (change.path.rfind("/held", 0) == 0) continue;  // the other program's
    EXPECT_EQ(change.path.rfind("/dst", 0), 0u) << change.call << " " << change.path;
    if (change.path.rfind(dest, 0) != 0) continue;
    EXPECT_TRUE(change.relative) << change.call << " " << change.path;
    if (change.relative) ++relative;
  }
  EXPECT_GT(relative, 0);
  EXPECT_EQ(system.OpenFileCount(), 0);
  EXPECT_EQ(system.OpenDirectoryCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationHeldOpenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

// The held directory is the search's: a directory swapped between two
// specifications is the new one for the second, which holds it afresh.
TEST(DestinationHeldOpenSearchTest, EachSpecificationHoldsItsDirectoryAfresh) {
  host::FakeSystem system;
  system.AddFile("/src/a.dat", "a", kSourceTime);
  system.AddFile("/src/b.dat", "b", kSourceTime);
  system.AddDirectory("/dst");
  tvx::Run run(system, "");
  run.sourceDir = "C:\\SRC\\";
  run.destDir = "C:\\DST\\";
  EXPECT_EQ(tvxtest::Ending(run.frame, [&] { UpdateFileSpec(run, "A.DAT"); }), -1);
  ASSERT_EQ(system.Rename("/dst", "/old"), 0);
  system.AddDirectory("/dst");
  EXPECT_EQ(tvxtest::Ending(run.frame, [&] { UpdateFileSpec(run, "B.DAT"); }), -1);
  EXPECT_EQ(system.Names("/old"), std::vector<std::string>{"a.dat"});
  EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"b.dat"});
}

}  // namespace
}  // namespace tvx
