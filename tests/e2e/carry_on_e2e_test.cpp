// Runs under /C on the real host: a copy that fails is reported and passed
// over, the files after it are copied, and the run exits 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hidden_names.h"
#include "support/mounted_tmpfs.h"
#include "support/process.h"

namespace {

using tvxtest::HiddenNames;
using tvxtest::ReadFile;
using tvxtest::Utc;

// Sources are dated a year after the destinations they replace, so each copy over an old file is
// an update to a newer one.
const int64_t kNew = Utc(2021, 1, 1, 0, 0, 0);
const int64_t kOld = Utc(2020, 1, 1, 0, 0, 0);

// Each test gets a fixture of its own, and so a separate directory tree with src and dst still
// empty.
class CarryOnE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvxtest::MakeDirectories(Path("src"));
    tvxtest::MakeDirectories(Path("dst"));
  }

  tvxtest::ProcessResult Run(const std::vector<std::string>& args) {
    return tvxtest::RunTovrinax(dir_.path(), args, std::chrono::seconds(120));
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  void File(const std::string& name, const std::string& contents, int64_t seconds) {
    tvxtest::WriteFile(Path(name), contents);
    // The time is set after the write, which would otherwise leave the current time on the file.
    tvxtest::SetTime(Path(name), seconds, 0);
  }

  // Looks at the entry itself, not at what a link leads to. If it is missing, the expectation
  // fails and the zeroed result goes back to the caller.
  struct stat StatOf(const std::string& name) const {
    struct stat st = {};
    EXPECT_EQ(lstat(Path(name).c_str(), &st), 0) << name;
    return st;
  }

  tvxtest::TempDir dir_;
};

TEST_F(CarryOnE2eTest, AReadOnlyDestinationIsPassedOverAndTheRunExitsTwo) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    File(std::string("src/") + name, "new", kNew);
  File("dst/b.txt", "old", kOld);
  // Read-only by the owner's write bit, also for root, who could write it.
  chmod(Path("dst/b.txt").c_str(), 0444);
  tvxtest::WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\nA.TXT\r\nB.TXT\r\nC.TXT\r\n");

  // The same cards run first without /C, to show that the failure at B.TXT really ends a run
  // before C.TXT.
  const tvxtest::ProcessResult stopped = Run({"cards.txt", "/Fstop.lst"});
  EXPECT_EQ(stopped.exitStatus, 255) << stopped.out;
  EXPECT_FALSE(std::filesystem::exists(Path("dst/c.txt"))) << "without /C the run stops at B.TXT";
  // The stopped run had already copied A.TXT. Without this removal the next run would find it
  // there, and the list below could not say "Not there bef" for it.
  std::filesystem::remove(Path("dst/a.txt"));

  const tvxtest::ProcessResult result = Run({"cards.txt", "/Flist.lst", "/C"});
  EXPECT_EQ(result.exitStatus, 2) << result.out;
  EXPECT_NE(result.out.find("  Copy failed"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Path/File access error"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Files created   2  Updated   2"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "tovrinax: copy to DST\\B.TXT: " + Path("dst/b.txt") + ": " +
                            std::strerror(EACCES) + "\n");
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "new");
  EXPECT_EQ(ReadFile(Path("dst/c.txt")), "new");
  // The failed copy must leave the old file whole: contents, mode and time are each checked, and
  // no hidden name may remain beside it.
  EXPECT_EQ(ReadFile(Path("dst/b.txt")), "old");
  EXPECT_EQ(StatOf("dst/b.txt").st_mode & 07777, 0444u);
  EXPECT_EQ(StatOf("dst/b.txt").st_mtim.tv_sec, kOld);
  EXPECT_TRUE(HiddenNames(Path("dst")).empty());
  EXPECT_EQ(
      ReadFile(Path("list.lst")),
      "A.TXT         SRC\\                  DST\\                  Copied:  Not there bef\r\n"
      "B.TXT         SRC\\                  DST\\                  Copy failed           \r\n"
      "C.TXT         SRC\\                  DST\\                  Copied:  Not there bef\r\n");

  // Once the file may be written, the next run under /C copies it and ends as
  // any run that did its job.
  chmod(Path("dst/b.txt").c_str(), 0644);
  const tvxtest::ProcessResult again = Run({"cards.txt", "/C"});
  EXPECT_EQ(again.exitStatus, 0) << again.out;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(ReadFile(Path("dst/b.txt")), "new");
}

TEST_F(CarryOnE2eTest, AFullDiskFailsTheBigCopyAloneAndTheSmallOnesGoOn) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  tvxtest::MakeDirectories(Path("small"));
  // The mount has to come before the files in small are written, since it would cover whatever the
  // directory already held.
  const tvxtest::MountedTmpfs small(Path("small"), "size=64k");
  if (!small.why.empty()) GTEST_SKIP() << small.why;
  // The source is 1,048,576 bytes and the file system holds 65,536, so this copy cannot fit,
  // whatever else is there.
  File("src/big.dat", std::string(1 << 20, 'x'), kNew);
  File("src/small.txt", "small", kNew);
  File("small/big.dat", "old destination", kOld);
  tvxtest::WriteFile(Path("cards.txt"), "-F src\r\n-T small\r\nBIG.DAT\r\nSMALL.TXT\r\n");

  const tvxtest::ProcessResult result = Run({"cards.txt", "/C"});

  EXPECT_EQ(result.exitStatus, 2) << result.out;
  EXPECT_EQ(result.err, "tovrinax: copy to SMALL\\BIG.DAT: " + Path("small/big.dat") + ": " +
                            std::strerror(ENOSPC) + "\n");
  // The old contents and time survive, so the failed copy did not write over the destination in
  // place.
  EXPECT_EQ(ReadFile(Path("small/big.dat")), "old destination");
  EXPECT_EQ(StatOf("small/big.dat").st_mtim.tv_sec, kOld);
  // The small file comes after the big one in the cards, so it can only be written if the failed
  // copy has not kept the disk full.
  EXPECT_EQ(ReadFile(Path("small/small.txt")), "small");
  EXPECT_TRUE(HiddenNames(Path("small")).empty());
}

}  // namespace
