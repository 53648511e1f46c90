/*
 * Checks that a run with /L foretells what a real run over the same trees does, and changes
 * nothing itself. The fixture builds the trees, a snapshot is taken, and the list-only run must
 * leave it as it was; the real run that follows then supplies the expected file list file, screen
 * output and exit status. The list-only run has to come first, because a real run may change what
 * it would judge. Both write to the same file name, so the first result is renamed before the
 * second run starts. AsRealRunShowsIt takes out the differences in the output that are allowed.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

const int64_t kTime = Utc(2021, 3, 4, 5, 6, 8);
constexpr int64_t kDay = 86400;

// Every entry below a directory, hidden ones included, links not followed:
// kind, mode, bytes (or the link's target) and stamp to the nanosecond.
using Snapshot = std::map<std::string, std::string>;

// ASSERT_EQ returns from the function it stands in and needs a void one, so the result goes
// through a reference and the overload below hands it out by value. A failure ends only this level
// of the recursion.
void TakeSnapshot(const std::string& directory, Snapshot& snapshot) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string path = entry.path().string();
    struct stat st = {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    std::string& line = snapshot[path];
    // The inode number shows a file that was replaced by another with the same mode, bytes and
    // stamp.
    line = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // lstat does not follow links, so a link to a directory is recorded by its target and not
    // entered. A FIFO matches no branch, which matters because reading one could block.
    if (S_ISDIR(st.st_mode)) {
      TakeSnapshot(path, snapshot);
    } else if (S_ISREG(st.st_mode)) {
      line += " " + ReadFile(path);
    } else if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(path).string();
    }
  }
}

Snapshot TakeSnapshot(const std::string& directory, const std::vector<std::string>& leaveOut) {
  Snapshot snapshot;
  TakeSnapshot(directory, snapshot);
  // Only names directly below the directory are left out. The directory has no entry of its own,
  // so the new stamp it gets when a run makes its list file there does not count as a change.
  for (const std::string& name : leaveOut) snapshot.erase(directory + "/" + name);
  return snapshot;
}

// Every time of day becomes "hh:mm:ss", "Would copy" reads "Copying", and
// lines lose their trailing blanks: the output of a real run over the same trees.
std::string AsRealRunShowsIt(std::string text) {
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (size_t i = 0; i + 8 <= text.size(); ++i) {
    if (digit(i) && digit(i + 1) && text[i + 2] == ':' && digit(i + 3) && digit(i + 4) &&
        text[i + 5] == ':' && digit(i + 6) && digit(i + 7)) {
      // Both texts are eight characters long, so the positions after i stay valid: "at 10:20:30"
      // becomes "at hh:mm:ss" at i = 3.
      text.replace(i, 8, "hh:mm:ss");
    }
  }
  for (size_t at; (at = text.find("Would copy")) != std::string::npos;) {
    text.replace(at, 10, "Copying");
  }
  std::string trimmed;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased. The carriage return has to go first, or it would hide the blanks
    // before it.
    line.erase(line.find_last_not_of(' ') + 1);
    trimmed += line + "\n";
  }
  // What follows the last newline is kept with its trailing blanks; a text without any newline
  // gets only the replacements above.
  return trimmed + text.substr(start);
}

// The members are public because the spoil functions below reach them through a ListOnlyE2eTest
// reference, which protected access from a test's derived class would not allow.
class ListOnlyE2eTest : public ::testing::Test {
 public:
  tvxtest::ProcessResult Run(const std::vector<std::string>& args) {
    return tvxtest::RunTovrinax(dir_->path(), args);
  }

  std::string Path(const std::string& name) const { return *dir_ / name; }
  // A new work directory in place of the one before.
  void Fresh() {
    dir_.reset();
    dir_ = std::make_unique<tvxtest::TempDir>();
  }

  void File(const std::string& name, const std::string& contents, int64_t seconds,
            long nanoseconds = 0, fs::perms mode = fs::perms(0644)) {
    WriteFile(Path(name), contents);
    fs::permissions(Path(name), mode);
    // The stamp comes last, since writing the contents sets a new one.
    SetTime(Path(name), seconds, nanoseconds);
  }

  void Directories(const std::vector<std::string>& names) {
    for (const std::string& name : names) tvxtest::MakeDirectories(Path(name));
  }

  // The trees below the work directory, the control card file and the file
  // list files left out.
  Snapshot Trees() { return TakeSnapshot(dir_->path(), {"cards.txt", "lo.lst", "out.lst"}); }

  // Every disposition; a specification met twice; a section whose source is an
  // earlier section's destination, once by the same path and once through a
  // link to that directory.
  void EveryDisposition() {
    Directories({"src1", "dst1", "src2", "dst2", "dst3", "dst4", "dst5"});
    File("src1/new.txt", "new", kTime, 250'000'000, fs::perms(0640));
    File("src1/date.txt", "date", kTime, 5);
    File("dst1/date.txt", "old date", kTime - kDay, 0, fs::perms(0600));
    File("src1/Time.Txt", "time", kTime);
    File("dst1/TIME.TXT", "old time", kTime - 2);
    // The stamps lie almost a second apart, but within the same whole second.
    // OptionWordFollowsTheCommandLinesRules expects "Same anyway" for this file, so the fraction
    // must not make either one newer.
    File("src1/same.txt", "same", kTime, 1);
    File("dst1/same.txt", "same", kTime, 999'999'999);
    File("src1/newer.txt", "newer", kTime);
    File("dst1/newer.txt", "newest", kTime + kDay, 0, fs::perms(0604));
    File("src1/skip.bak", "excluded", kTime);
    File("src1/.hidden.txt", "hidden", kTime);
    File("dst1/.keep", "hidden in the destination", kTime - kDay);
    Directories({"src1/sub.txt"});
    // The euro and pound signs have no code page 850 form: two files all the same.
    File("src1/x\u20ac.txt", "euro", kTime);
    File("src1/x\u20a4.txt", "pound", kTime);
    File("src2/Data.Csv", "a,b\n1,2\n", Utc(2022, 12, 31, 23, 59, 58), 999'999'999);
    File("dst2/data.csv", "old", Utc(2022, 12, 30, 10, 0, 0));
    File("dst3/data.csv", "older", Utc(2022, 12, 29, 10, 0, 0));
    ASSERT_EQ(symlink("dst4", Path("link4").c_str()), 0);
    // N*.TXT meets new.txt and newer.txt again after *.TXT has matched them. The later sections
    // read dst2 and dst4, which earlier sections write: a list-only run finds the old data.csv in
    // dst2 and nothing at all in dst4, yet has to list what the real run would find there.
    WriteFile(Path("cards.txt"),
              "; every disposition\r\n"
              "-F src1\r\n-T dst1\r\n-X *.BAK\r\n"
              "*.TXT\r\n"
              "*.BAK\r\n"
              "N*.TXT\r\n"
              "NONE.XYZ  ; not there\r\n"
              "-F src2\r\n-T dst2\r\n-X\r\n"
              "*.CSV\r\n"
              "-F dst2\r\n-T dst3\r\n"
              "DATA.CSV\r\n"
              "-F src1\r\n-T link4\r\n"
              "NEW.TXT\r\n"
              "-F dst4\r\n-T dst5\r\n"
              "NEW.TXT\r\n");
  }

  std::unique_ptr<tvxtest::TempDir> dir_ = std::make_unique<tvxtest::TempDir>();
};

TEST_F(ListOnlyE2eTest, ListFileIsTheRealRunsAndNothingIsTouched) {
  const std::vector<std::vector<std::string>> variants = {{}, {"/FULL"}, {"/ALL", "/FULL"}};
  for (const std::vector<std::string>& options : variants) {
    SCOPED_TRACE(options.empty() ? "" : options.back());
    Fresh();
    EveryDisposition();
    const Snapshot before = Trees();
    std::vector<std::string> args{"cards.txt", "/Fout.lst", "/L"};
    args.insert(args.end(), options.begin(), options.end());

    tvxtest::ProcessResult listOnly = Run(args);

    ASSERT_EQ(listOnly.exitStatus, 0) << listOnly.out;
    EXPECT_EQ(Trees(), before);
    // The real run below writes out.lst again; using one name keeps /L the only difference between
    // the two command lines.
    fs::rename(Path("out.lst"), Path("lo.lst"));

    // Index 2 is /L, after the card file and the list file; the variant's options stay.
    args.erase(args.begin() + 2);
    tvxtest::ProcessResult real = Run(args);

    ASSERT_EQ(real.exitStatus, 0) << real.out;
    EXPECT_NE(Trees(), before) << "the real run copied nothing";
    const std::string list = ReadFile(Path("lo.lst"));
    EXPECT_EQ(list, ReadFile(Path("out.lst")));
    EXPECT_NE(list.find("DATA.CSV      DST2\\                 DST3\\                 Copied:  "
                        "Newer date"),
              std::string::npos)
        << list;
    // dst4 is still empty on disk during the list-only run. This line can only come from the copy
    // into LINK4 that the section before would have made, with LINK4 and DST4 taken as one
    // directory.
    EXPECT_NE(list.find("NEW.TXT       DST4\\                 DST5\\                 Copied:  "
                        "Not there bef"),
              std::string::npos)
        << list;
    EXPECT_EQ(AsRealRunShowsIt(listOnly.out), AsRealRunShowsIt(real.out));
    EXPECT_NE(listOnly.out.find("Would copy"), std::string::npos);
  }
}

TEST_F(ListOnlyE2eTest, ScreenSaysWouldCopy) {
  if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  EveryDisposition();
  std::vector<std::string> screens[2];
  // The list-only run goes first and fills screens[0]. It leaves the trees as they were, so the
  // real run can use them without a fresh directory.
  for (std::string words : {" /L", ""}) {
    tvxtest::TmuxSession session(tvxtest::TovrinaxBinary() + " cards.txt" + words, dir_->path(),
                                 {{"TZ", "UTC"}});
    ASSERT_EQ(session.WaitForExit(), 0);
    std::vector<std::string>& rows = screens[words.empty() ? 1 : 0];
    rows = session.Capture();
    for (std::string& row : rows) row = AsRealRunShowsIt(row);
  }
  EXPECT_EQ(screens[0], screens[1]);
  // The real run has made its copies by now, so /ALL is what still lists files with equal stamps
  // as copies.
  tvxtest::TmuxSession again(tvxtest::TovrinaxBinary() + " cards.txt /ALL -l", dir_->path(),
                             {{"TZ", "UTC"}});
  ASSERT_EQ(again.WaitForExit(), 0);
  // The words stay after the number has gone, as "Copying" does.
  EXPECT_EQ(again.Capture()[5], std::string("File name:  NEW.TXT").append(10, ' ') + "Would copy");
}

TEST_F(ListOnlyE2eTest, OptionWordFollowsTheCommandLinesRules) {
  EveryDisposition();
  const Snapshot before = Trees();
  tvxtest::ProcessResult combined = Run({"/q", "cards.txt", "-l", "/all", "/full", "/Flo.lst"});
  EXPECT_EQ(combined.exitStatus, 0) << combined.out;
  EXPECT_NE(ReadFile(Path("lo.lst"))
                .find("SAME.TXT      SRC1\\                 DST1\\      "
                      "           Copied:  Same anyway   (S)D="),
            std::string::npos);
  EXPECT_EQ(combined.out.find("File name:"), std::string::npos) << combined.out;

  // Here /L is the first word and the card file's name is refused, while /q was accepted in that
  // place above.
  tvxtest::ProcessResult first = Run({"/L", "cards.txt"});
  EXPECT_EQ(first.exitStatus, 1);
  EXPECT_NE(first.out.find("Unexpected parameter: CARDS.TXT"), std::string::npos) << first.out;

  tvxtest::ProcessResult help = Run({"/?"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.find("/L"), std::string::npos) << help.out;
  EXPECT_EQ(Trees(), before);
}

// What only a copy would meet: nothing of it is attempted, and the file is
// listed as the copy that a real run, if it could, would make.
TEST_F(ListOnlyE2eTest, NothingFailsThatOnlyACopyWouldMeet) {
  const struct {
    const char* what;
    std::function<bool(ListOnlyE2eTest&)> spoil;  // false: not possible here
    std::string disposition;
  } cases[] = {
      {"read-only destination file",
       [](ListOnlyE2eTest& t) {
         fs::permissions(t.Path("dst/a.txt"), fs::perms(0444));
         return true;
       },
       "Copied:  Newer date    "},
      // Root may write in it, and so the real run copies; any other user's
      // list-only run foresees the stop (ForeseesTheStopWhereTheRunMayNotWrite).
      {"read-only destination directory, as root",
       [](ListOnlyE2eTest& t) {
         fs::permissions(t.Path("dst"), fs::perms(0555));
         return geteuid() == 0;
       },
       "Copied:  Newer date    "},
      {"destination that is a FIFO",
       [](ListOnlyE2eTest& t) {
         // Opening a FIFO to write blocks until a reader comes, so a run that tried the copy could
         // hang here. The expected disposition treats the name as not there.
         fs::remove(t.Path("dst/a.txt"));
         return mkfifo(t.Path("dst/a.txt").c_str(), 0644) == 0;
       },
       "Copied:  Not there bef "},
      {"full disk",
       [](ListOnlyE2eTest& t) {
         if (geteuid() != 0) return false;
         fs::rename(t.Path("dst"), t.Path("old"));
         tvxtest::MakeDirectories(t.Path("dst"));
         // The file system holds 64 KiB and the source file is 1 MiB, so a real copy could not
         // fit.
         if (mount("tvxfull", t.Path("dst").c_str(), "tmpfs", 0, "size=64k") != 0) return false;
         fs::copy_file(t.Path("old/a.txt"), t.Path("dst/a.txt"));
         // copy_file does not keep the stamp; with the present time the destination would be newer
         // than the source and no copy would be listed.
         SetTime(t.Path("dst/a.txt"), kTime - kDay);
         return true;
       },
       "Copied:  Newer date    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Directories({"src", "dst"});
    std::string big(1 << 20, 'x');
    File("src/a.txt", big, kTime);
    File("dst/a.txt", "old", kTime - kDay);
    WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\nA.TXT\r\n");
    if (!c.spoil(*this)) {
      std::printf("skipped: %s (needs root)\n", c.what);
      continue;
    }
    // The destructor runs at the end of each pass, also when an assertion leaves the test, and so
    // before the work directory is replaced or removed. Where nothing is mounted, umount2 fails
    // and the result is ignored.
    struct Unmount {
      std::string path;
      ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{Path("dst")};
    const Snapshot before = Trees();

    tvxtest::ProcessResult result = Run({"cards.txt", "/Flo.lst", "/L", "/FULL"});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    // The name takes 14 columns and the two directories 22 each, so the disposition starts at 14 +
    // 22 + 22 = 58. The 23 characters are its 22 columns and the blank after them.
    EXPECT_EQ(ReadFile(Path("lo.lst")).substr(58, 23), c.disposition);
    EXPECT_NE(result.out.find("Updated   1  Skipped   0  Bytes copied  1,048,576"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(Trees(), before);
    fs::permissions(Path("dst"), fs::perms(0755));
  }
}

// A destination directory that the run may not write: a mode 0555 directory
// for another user than root, a read-only file system for root, who may
// write in any directory of a writable one. The list-only run stops where the
// real run's first copy into it stops, with the same output.
TEST_F(ListOnlyE2eTest, ForeseesTheStopWhereTheRunMayNotWrite) {
  Directories({"src", "dst"});
  File("src/a.txt", "a", kTime);
  File("src/b.txt", "b", kTime);
  File("dst/b.txt", "old", kTime - kDay);
  WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\n*.TXT\r\n");
  // The path stays empty until a mount has succeeded, so the other ways out of the test unmount
  // nothing.
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
  } unmount;
  if (geteuid() != 0) {
    fs::permissions(Path("dst"), fs::perms(0555));
  } else {
    fs::rename(Path("dst"), Path("old"));
    tvxtest::MakeDirectories(Path("dst"));
    if (mount("tvxro", Path("dst").c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "root, and no tmpfs can be mounted: " << std::strerror(errno);
    }
    unmount.path = Path("dst");
    fs::copy_file(Path("old/b.txt"), Path("dst/b.txt"));
    SetTime(Path("dst/b.txt"), kTime - kDay);
    // The file system is made read-only only now, after b.txt has been put in it. Mode bits do not
    // stop root, but a read-only file system does.
    ASSERT_EQ(mount(nullptr, Path("dst").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
        << std::strerror(errno);
  }
  const Snapshot before = Trees();

  tvxtest::ProcessResult listOnly = Run({"cards.txt", "/Fout.lst", "/L"});
  fs::rename(Path("out.lst"), Path("lo.lst"));
  tvxtest::ProcessResult real = Run({"cards.txt", "/Fout.lst"});

  EXPECT_EQ(real.exitStatus, 255) << real.out << real.err;
  EXPECT_EQ(listOnly.exitStatus, real.exitStatus) << listOnly.out << listOnly.err;
  EXPECT_EQ(ReadFile(Path("lo.lst")), ReadFile(Path("out.lst")));
  EXPECT_NE(ReadFile(Path("lo.lst")).find("Copy failed"), std::string::npos);
  EXPECT_EQ(AsRealRunShowsIt(listOnly.out), AsRealRunShowsIt(real.out));
  EXPECT_NE(listOnly.out.find(" in module TOVRINAX at address "), std::string::npos)
      << listOnly.out;
  EXPECT_EQ(listOnly.err, real.err);
  EXPECT_NE(listOnly.err.find("tovrinax: copy to DST\\"), std::string::npos) << listOnly.err;
  // The real run could not write into dst either, so the same trees serve the two runs under /C
  // without being built again.
  EXPECT_EQ(Trees(), before);

  // Under /C both go on past each copy with the same "Copy failed" line.
  tvxtest::ProcessResult listOnlyOn =
      Run({"cards.txt", "/Fout.lst", "/OVERWRITE", "/L", "/C", "/Jplan.json"});
  fs::rename(Path("out.lst"), Path("lo.lst"));
  fs::rename(Path("plan.json"), Path("lo.json"));
  tvxtest::ProcessResult realOn =
      Run({"cards.txt", "/Fout.lst", "/OVERWRITE", "/C", "/Jplan.json"});
  EXPECT_EQ(realOn.exitStatus, 2) << realOn.out << realOn.err;
  EXPECT_EQ(listOnlyOn.exitStatus, realOn.exitStatus) << listOnlyOn.out << listOnlyOn.err;
  EXPECT_EQ(ReadFile(Path("lo.lst")), ReadFile(Path("out.lst")));
  // Both files, in the order the directory lists them.
  const std::vector<std::string> failed = tvxtest::CrLfLines(ReadFile(Path("lo.lst")));
  // Two lines show that the run went on after the first failure, and that nothing of the earlier
  // real run's out.lst, which still stood there, was kept.
  ASSERT_EQ(failed.size(), 2u);
  for (const std::string& line : failed) EXPECT_EQ(line.substr(58), "Copy failed           ");
  EXPECT_EQ(AsRealRunShowsIt(listOnlyOn.out), AsRealRunShowsIt(realOn.out));
  EXPECT_EQ(listOnlyOn.err, realOn.err);
  // The records agree but for the start's words and the run's time.
  auto lines = [](const std::string& text) {
    std::vector<std::string> found;
    // Starting after the first newline passes over the start record, whose words differ between
    // the two runs.
    for (size_t from = text.find('\n') + 1, end; (end = text.find('\n', from)) != std::string::npos;
         from = end + 1) {
      std::string line = text.substr(from, end - from);
      // A record without "seconds" gives npos, on which erase would throw; min turns it into the
      // line's length, and nothing is erased.
      line.erase(std::min(line.size(), line.find(",\"seconds\":")));
      found.push_back(line);
    }
    return found;
  };
  EXPECT_EQ(lines(ReadFile(Path("lo.json"))), lines(ReadFile(Path("plan.json"))));
  // Trees leaves out the list files but not these two, which would show up as new entries.
  fs::remove(Path("lo.json"));
  fs::remove(Path("plan.json"));
  EXPECT_EQ(Trees(), before);
  // Without write permission on the directory, a user other than root could not remove the b.txt
  // in it.
  if (geteuid() != 0) fs::permissions(Path("dst"), fs::perms(0755));
}

}  // namespace
