/*
 * Runs the tovrinax binary as a separate process on small directory trees and checks its exit
 * status, output, list file and the files it leaves behind. A test builds source and destination
 * files with chosen contents and modification times, writes a control card file, runs the program
 * in the test's own directory and then inspects the result with lstat, directory listings and file
 * reads. Modification times decide whether a file is copied, so the helpers set them after the
 * contents. Inode numbers tell a replaced file from an untouched one. Tests that need root, tmux,
 * setpriv or a shell skip themselves where it is not available, and some expect a different
 * outcome for root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/hidden_names.h"
#include "support/mounted_tmpfs.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using tvxtest::HiddenNames;
using tvxtest::MountedTmpfs;
using tvxtest::Names;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

// Uses lstat, so a symbolic link is described itself and not its target; the link tests rely on
// this. A failure is recorded without stopping the test, and the caller then gets an all-zero
// struct, because the fatal ASSERT macros cannot be used in a function that returns a value.
struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Equal to the nanosecond: a copy that kept whole seconds but lost the fraction counts as
// different.
bool SameTime(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A sparse file of the given length whose last bytes are the tail.
void MakeSparse(const std::string& path, int64_t length, const std::string& tail) {
  // The ASSERT macros need a void function and return from this helper only, so after a failure
  // the calling test carries on.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing data, so a file of many gibibytes takes up hardly any disk
  // space and reads as zeros up to the tail.
  ASSERT_EQ(ftruncate(fd, length), 0);
  // The tail must not be longer than the file, or the offset would be negative and the write would
  // fail. With a length of 4,294,967,301 and a tail of 5 bytes, the write starts at 4,294,967,296,
  // exactly 4 GiB.
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), length - static_cast<int64_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(fd);
}

// Reads a small piece of a file that is too large to load whole. The result is shorter than count
// where the file ends early, and empty if the file cannot be opened or read, so a comparison with
// the expected bytes then fails.
std::string ReadAt(const std::string& path, int64_t offset, size_t count) {
  std::string bytes(count, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  const ssize_t got = pread(fd, bytes.data(), count, offset);
  close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

// Every time of day in a row becomes "hh:mm:ss".
void MaskTimes(std::string& row) {
  // Compares with the character range directly, which keeps the test independent of the locale.
  auto digit = [&](size_t i) { return row[i] >= '0' && row[i] <= '9'; };
  // The bound keeps i + 7, the last character looked at, inside the row; rows shorter than eight
  // characters are left alone.
  for (size_t i = 0; i + 8 <= row.size(); ++i) {
    if (digit(i) && digit(i + 1) && row[i + 2] == ':' && digit(i + 3) && digit(i + 4) &&
        row[i + 5] == ':' && digit(i + 6) && digit(i + 7)) {
      // The mask is as long as the time it replaces, so the columns after it do not move. It holds
      // no digits, so the following steps of the loop cannot match inside it.
      row.replace(i, 8, "hh:mm:ss");
    }
  }
}

// Gives each test a directory of its own, as googletest builds a new fixture object for every
// test. Names passed to the helpers are relative to that directory, and so are the names in the
// control cards and arguments, because the program is started there.
class UpdateE2eTest : public ::testing::Test {
 protected:
  // The time limit leaves room for the copy of more than 4 GiB, while a program that hangs still
  // ends as a failed test.
  tvxtest::ProcessResult Run(const std::vector<std::string>& args) {
    return tvxtest::RunTovrinax(dir_.path(), args, std::chrono::seconds(120));
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  void Cards(const std::string& text) { WriteFile(Path("cards.txt"), text); }

  // The time has to be set last, since writing the contents moves the modification time to now.
  void File(const std::string& name, const std::string& contents, int64_t seconds,
            long nanoseconds = 0) {
    WriteFile(Path(name), contents);
    SetTime(Path(name), seconds, nanoseconds);
  }

  // src/a.txt newer than dst/a.txt, and a control card file that copies it.
  void NewerSourceOverOlderDestination() {
    tvxtest::MakeDirectories(Path("src"));
    tvxtest::MakeDirectories(Path("dst"));
    File("src/a.txt", "new", Utc(2021, 1, 1, 0, 0, 0));
    File("dst/a.txt", "old", Utc(2020, 1, 1, 0, 0, 0));
    // The card names the file in upper case while the file on disk is in lower case, so these
    // tests also depend on the program matching names without regard to case.
    Cards("-F src\r\n-T dst\r\nA.TXT\r\n");
  }

  tvxtest::TempDir dir_;
};

// Starts the binary with standard output in a file, for tests that signal it.
pid_t Spawn(const std::vector<std::string>& args, const std::string& workDir,
            const std::string& outPath) {
  std::vector<std::string> argv{tvxtest::TovrinaxBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  // The parent leaves here with the child's process ID; the lines below run in the child alone. No
  // shell stands between, so a signal sent to this ID reaches the program itself.
  if (pid != 0) return pid;
  // The child must end with _exit, as exit would run the test program's own exit handlers and
  // flush its copied output buffers a second time. The statuses 126 and 127 tell a failed chdir
  // from a failed exec.
  if (chdir(workDir.c_str()) != 0) _exit(126);
  // Times of day that the program prints would otherwise depend on the time zone of the machine.
  setenv("TZ", "UTC", 1);
  const int in = open("/dev/null", O_RDONLY);
  // Opened after the chdir, so a relative path would be taken from workDir.
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(out, 1);
  // Both streams share one open file and so one file position; neither overwrites what the other
  // wrote.
  dup2(out, 2);
  std::vector<char*> pointers;
  // The pointers lead into the strings of argv, which therefore must not change or go away before
  // execv.
  for (std::string& a : argv) pointers.push_back(a.data());
  // execv finds the end of the arguments by this null pointer.
  pointers.push_back(nullptr);
  execv(pointers[0], pointers.data());
  _exit(127);
}

// Whether the process holds a file of the directory open, as a copy into it
// does (its temporary file may have no name there).
bool WritesInto(pid_t pid, const std::string& directory) {
  std::error_code error;
  // The links in /proc hold resolved absolute paths, so the directory is resolved too, in case it
  // is reached through a link. The closing slash keeps "dst" from matching a file in "dst2", and
  // keeps a descriptor of the directory itself from counting as a file in it.
  const std::string prefix = fs::canonical(directory, error).string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // A descriptor may be closed between the listing and the reading of its link; the error then
    // means that this entry is passed over.
    if (!error && target.starts_with(prefix)) return true;
  }
  return false;
}

// The exit status (128 + the signal for a killed process), or -1 after the
// timeout, when the process is killed.
int WaitFor(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child is still running, which lets the loop
  // watch the clock between its looks.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Waits without a limit, which is short after SIGKILL, and collects the child so that no
      // zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Follows the shell's convention: SIGINT is signal 2 and gives 130. A program that catches the
  // signal and exits with 130 itself gives the same result.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The /FULL list of a first run, in the order of the cards. T= is the second of the day without
// its fraction: 05:06:08 is 5 * 3600 + 6 * 60 + 8 = 18,368, and 23:59:58.999999999 stays 86,398.
// D= counts days, so December 30 and 31 give 45,288 and 45,289. A side without a file shows zeros
// in both. old.bak has no row, as the -X card excludes it.
const std::string kFirstRun =
    "README.TXT    SRC1\\                 DST1\\                 Copied:  Not there bef (S)D= "
    "44,622 T= 18,368  (D)D=      0 T=      0\r\n"
    "NOTES.DOC     SRC1\\                 DST1\\                 Copied:  Not there bef (S)D= "
    "44,622 T= 25,200  (D)D=      0 T=      0\r\n"
    "DATA.CSV      SRC2\\                 DST2\\                 Copied:  Newer date    (S)D= "
    "45,289 T= 86,398  (D)D= 45,288 T= 36,000\r\n"
    "NOTHING.XYZ   SRC2\\                 DST2\\                 Missing                (S)D=      "
    "0 T=      0  (D)D=      0 T=      0\r\n";
// After the first run the destination columns (D) equal the source columns (S), which is why the
// three files that exist are skipped. The missing one is reported again.
const std::string kSecondRun =
    "README.TXT    SRC1\\                 DST1\\                 Skipped: Same versions (S)D= "
    "44,622 T= 18,368  (D)D= 44,622 T= 18,368\r\n"
    "NOTES.DOC     SRC1\\                 DST1\\                 Skipped: Same versions (S)D= "
    "44,622 T= 25,200  (D)D= 44,622 T= 25,200\r\n"
    "DATA.CSV      SRC2\\                 DST2\\                 Skipped: Same versions (S)D= "
    "45,289 T= 86,398  (D)D= 45,289 T= 86,398\r\n"
    "NOTHING.XYZ   SRC2\\                 DST2\\                 Missing                (S)D=      "
    "0 T=      0  (D)D=      0 T=      0\r\n";
// Only NOTES.DOC has changed, from 07:00 (25,200) to 09:30 (34,200) on the same day, so the reason
// is a newer time and not a newer date. The (D) columns show the destination as it was before the
// copy.
const std::string kThirdRun =
    "README.TXT    SRC1\\                 DST1\\                 Skipped: Same versions (S)D= "
    "44,622 T= 18,368  (D)D= 44,622 T= 18,368\r\n"
    "NOTES.DOC     SRC1\\                 DST1\\                 Copied:  Newer time    (S)D= "
    "44,622 T= 34,200  (D)D= 44,622 T= 25,200\r\n"
    "DATA.CSV      SRC2\\                 DST2\\                 Skipped: Same versions (S)D= "
    "45,289 T= 86,398  (D)D= 45,289 T= 86,398\r\n"
    "NOTHING.XYZ   SRC2\\                 DST2\\                 Missing                (S)D=      "
    "0 T=      0  (D)D=      0 T=      0\r\n";

// Two sections with their own source and destination, which together cover a new file, an older
// destination, an excluded file and a card that matches nothing. The expected lists above are tied
// to the names and times set here.
class SectionsE2eTest : public UpdateE2eTest {
 protected:
  void SetUp() override {
    for (const char* d : {"src1", "src2", "dst1", "dst2"}) tvxtest::MakeDirectories(Path(d));
    // The fraction of a second does not show in the list, but the copy has to carry it, as
    // SameTime checks.
    File("src1/readme.txt", "read me\n", Utc(2021, 3, 4, 5, 6, 8), 250'000'000);
    File("src1/notes.doc", "notes", Utc(2021, 3, 4, 7, 0, 0));
    File("src1/old.bak", "backup", Utc(2021, 3, 4, 7, 0, 0));
    // Differs in case from dst2/data.csv. The copy is expected to go into that existing entry and
    // keep its name, not to add a second one. The nanoseconds are at their maximum, so any
    // rounding up would show as 86,399 in the list.
    File("src2/Data.Csv", "a,b\n1,2\n", Utc(2022, 12, 31, 23, 59, 58), 999'999'999);
    // One day older than the source, yet earlier in the day as well; the date alone already
    // decides.
    File("dst2/data.csv", "old", Utc(2022, 12, 30, 10, 0, 0));
    Cards(
        "; two sections\r\n"
        "-F src1\r\n"
        "-T dst1\r\n"
        "-X *.BAK\r\n"
        "README.TXT\r\n"
        "NOTES.DOC\r\n"
        "*.BAK\r\n"
        "-F src2\r\n"
        "-T dst2\r\n"
        "*.CSV\r\n"
        "NOTHING.XYZ  ; not there\r\n");
  }
};

TEST_F(SectionsE2eTest, CopiesThenSkipsThenCopiesOnlyTheTouchedFile) {
  tvxtest::ProcessResult first = Run({"cards.txt", "/Fout1.lst", "/FULL"});
  // A card that finds no file still ends in status 0; it is reported in the list only.
  ASSERT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_EQ(ReadFile(Path("out1.lst")), kFirstRun);
  EXPECT_EQ(Names(Path("dst1")), (std::vector<std::string>{"notes.doc", "readme.txt"}));
  EXPECT_EQ(Names(Path("dst2")), std::vector<std::string>{"data.csv"});
  EXPECT_EQ(ReadFile(Path("dst1/readme.txt")), "read me\n");
  EXPECT_EQ(ReadFile(Path("dst2/data.csv")), "a,b\n1,2\n");
  for (const char* name : {"src1/readme.txt", "src1/notes.doc"}) {
    const std::string copy = Path("dst1/") + fs::path(name).filename().string();
    EXPECT_TRUE(SameTime(StatOf(Path(name)), StatOf(copy))) << name;
  }
  EXPECT_TRUE(SameTime(StatOf(Path("src2/Data.Csv")), StatOf(Path("dst2/data.csv"))));

  // Taken between the runs, so that the later comparisons can tell whether a file was replaced or
  // left alone even when its contents are the same.
  const struct stat readmeBefore = StatOf(Path("dst1/readme.txt"));
  const struct stat notesBefore = StatOf(Path("dst1/notes.doc"));
  tvxtest::ProcessResult second = Run({"cards.txt", "/Fout2.lst", "/FULL"});
  ASSERT_EQ(second.exitStatus, 0) << second.out;
  EXPECT_EQ(ReadFile(Path("out2.lst")), kSecondRun);
  // The same inode number shows that a skipped file was not written anew with equal contents.
  EXPECT_EQ(StatOf(Path("dst1/readme.txt")).st_ino, readmeBefore.st_ino);
  EXPECT_EQ(StatOf(Path("dst1/notes.doc")).st_ino, notesBefore.st_ino);

  SetTime(Path("src1/notes.doc"), Utc(2021, 3, 4, 9, 30, 0));
  tvxtest::ProcessResult third = Run({"cards.txt", "/Fout3.lst", "/FULL"});
  ASSERT_EQ(third.exitStatus, 0) << third.out;
  EXPECT_EQ(ReadFile(Path("out3.lst")), kThirdRun);
  EXPECT_EQ(StatOf(Path("dst1/readme.txt")).st_ino, readmeBefore.st_ino);
  // The updated file is a new one put in the place of the old, not the old one overwritten, so its
  // inode number has to differ.
  EXPECT_NE(StatOf(Path("dst1/notes.doc")).st_ino, notesBefore.st_ino);
  EXPECT_TRUE(SameTime(StatOf(Path("src1/notes.doc")), StatOf(Path("dst1/notes.doc"))));
  EXPECT_TRUE(HiddenNames(Path("dst1")).empty());
}

// Without /FULL a row ends after the result: 14 characters for the name, 22 for each directory and
// 22 for the result make 80. Short results are padded with spaces, and the line end adds two more
// characters, which gives the 82 per row that other tests count on.
TEST_F(SectionsE2eTest, NormalListLinesAreEightyCharacters) {
  ASSERT_EQ(Run({"cards.txt", "/Fout.lst"}).exitStatus, 0);
  EXPECT_EQ(
      ReadFile(Path("out.lst")),
      "README.TXT    SRC1\\                 DST1\\                 Copied:  Not there bef\r\n"
      "NOTES.DOC     SRC1\\                 DST1\\                 Copied:  Not there bef\r\n"
      "DATA.CSV      SRC2\\                 DST2\\                 Copied:  Newer date   \r\n"
      "NOTHING.XYZ   SRC2\\                 DST2\\                 Missing               \r\n");
}

TEST_F(SectionsE2eTest, WholeScreenOfARun) {
  if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  // The program runs in a real terminal here, so the test sees the finished screen and not the
  // stream of bytes that drew it.
  tvxtest::TmuxSession session(tvxtest::TovrinaxBinary() + " cards.txt /Fout.lst", dir_.path(),
                               {{"TZ", "UTC"}});
  ASSERT_EQ(session.WaitForExit(), 0);
  std::vector<std::string> rows = session.Capture();
  // The clock times differ from run to run; all else on the screen has to match exactly.
  for (std::string& row : rows) MaskTimes(row);

  // The directory and file lines show the last copy, from the second section. The byte count is 8
  // + 5 + 8 = 21 for the three files copied. Created counts the 2 that had no destination, while
  // the 3 under Updated matches all the copies.
  std::vector<std::string> expected = {
      "TOVRINAX           Last revised 05/15/93",
      "hh:mm:ss: Control card file: CARDS.TXT",
      "          File list file:    OUT.LST",
      "Source dir: SRC2\\",
      "Dest dir:   DST2\\",
      "File name:  DATA.CSV         Copying",
      "hh:mm:ss: Files created   2  Updated   3  Skipped   0  Bytes copied         21",
      "",
      "Copied:                                                           Missing:",
      "README.TXT                                                        NOTHING.XYZ",
      "NOTES.DOC",
      "DATA.CSV",
  };
  // Fills up with empty rows to the 25 of the screen, so stray text below the lists fails the test
  // too.
  expected.resize(25);
  EXPECT_EQ(rows, expected);
}

TEST_F(UpdateE2eTest, TimesBeforeTheDosRangeAreComparedAsTheyAre) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // DOS file times begin in 1980. If both times were raised to that limit, they would compare
  // equal and the copy would be skipped.
  File("src/old.txt", "from 1979", Utc(1979, 6, 1, 10, 0, 0));
  File("dst/old.txt", "from 1975", Utc(1975, 6, 1, 10, 0, 0));
  // Reproducible builds and some archives stamp their files at the epoch.
  File("src/epoch.txt", "epoch", 0);
  // Time 0 is a real time here and must not be taken for a file that is not there: the expected
  // result is a skip for equal versions.
  File("dst/epoch.txt", "epoch", 0);
  Cards("-F src\r\n-T dst\r\nOLD.TXT\r\nEPOCH.TXT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt", "/Flist.txt"});

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("dst/old.txt")), "from 1979");
  EXPECT_EQ(StatOf(Path("dst/old.txt")).st_mtim.tv_sec, Utc(1979, 6, 1, 10, 0, 0));
  const std::string list = ReadFile(Path("list.txt"));
  EXPECT_NE(
      list.find("OLD.TXT       SRC\\                  DST\\                  Copied:  Newer date"),
      std::string::npos)
      << list;
  EXPECT_NE(
      list.find(
          "EPOCH.TXT     SRC\\                  DST\\                  Skipped: Same versions"),
      std::string::npos)
      << list;
}

TEST_F(UpdateE2eTest, DiskFullLeavesTheOldDestinationAndNoTemporaryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("small"));
  // The mount has to come before any file is put into the directory, as it would hide what was
  // there. A nonempty reason means that it failed.
  const MountedTmpfs small(Path("small"), "size=64k");
  if (!small.why.empty()) GTEST_SKIP() << small.why;
  std::string contents(1 << 20, 'x');
  // Breaks up the run of equal bytes: every seventh one becomes a letter that depends on its
  // position. At 1 MiB the contents are 16 times the size of the file system.
  for (size_t i = 0; i < contents.size(); i += 7) contents[i] = static_cast<char>('a' + i % 26);
  File("src/big.dat", contents, Utc(2021, 1, 1, 0, 0, 0));
  File("small/big.dat", "old destination", Utc(2020, 1, 1, 0, 0, 0));
  Cards("-F src\r\n-T small\r\nBIG.DAT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt", "/Flist.txt"});

  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.out.find("Disk full"), std::string::npos) << result.out;
  // The message names the destination twice, first in the upper-case form with backslashes and
  // then as the host path, followed by the system's text for the error.
  EXPECT_EQ(result.err, "tovrinax: copy to SMALL\\BIG.DAT: " + Path("small/big.dat") + ": " +
                            std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(ReadFile(Path("small/big.dat")), "old destination");
  EXPECT_EQ(StatOf(Path("small/big.dat")).st_mtim.tv_sec, Utc(2020, 1, 1, 0, 0, 0));
  EXPECT_TRUE(HiddenNames(Path("small")).empty());
  EXPECT_EQ(Names(Path("small")), std::vector<std::string>{"big.dat"});
  // The list still gets its row for the failed copy, although the run ends with status 255.
  EXPECT_EQ(
      ReadFile(Path("list.txt")),
      "BIG.DAT       SRC\\                  SMALL\\                Copy failed           \r\n");
}

TEST_F(UpdateE2eTest, ReplacementsFitWhereEachOneFitsBesideTheOldFile) {
  // Each replacement needs room for its new file beside the old one, and no
  // more: the old file of the one before is let go of in time, also when that
  // happens on another thread, and also when that thread lets go of it just
  // after a write of the next copy found no room.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("small"));
  const MountedTmpfs small(Path("small"), "size=1m");
  if (!small.why.empty()) GTEST_SKIP() << small.why;
  const std::vector<std::string> names = {"a.dat", "b.dat", "c.dat", "d.dat"};
  for (const std::string& name : names) {
    // Four old files of 200 KiB take 800 of the 1024 KiB and leave 224. That is room for one new
    // file beside them but not for two, so the space of each replaced file has to be free again
    // before the next copy can finish.
    File("src/" + name, std::string(200 << 10, name[0]), Utc(2021, 1, 1, 0, 0, 0));
    File("small/" + name, std::string(200 << 10, 'o'), Utc(2020, 1, 1, 0, 0, 0));
  }
  Cards("-F src\r\n-T small\r\n*.DAT\r\n");

  // The times are equal after the first round, so /ALL is needed to have the files copied again.
  // Repeating gives a fault that depends on thread timing more chances to show.
  for (int round = 0; round < 3; ++round) {
    tvxtest::ProcessResult result = Run({"cards.txt", "/ALL", "/Q"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const std::string& name : names) {
      EXPECT_EQ(ReadFile(Path("small/" + name)), std::string(200 << 10, name[0])) << name;
    }
    EXPECT_EQ(Names(Path("small")), names);
  }
}

TEST_F(UpdateE2eTest, InterruptDuringALargeCopyUndoesIt) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // Sixteen gibibytes keep the copy busy long enough for the signal to arrive in the middle of it.
  // No time is set, so the source is from now and newer than the destination from 2020.
  MakeSparse(Path("src/huge.dat"), int64_t{16} << 30, "tail");
  File("dst/huge.dat", "old destination", Utc(2020, 1, 1, 0, 0, 0));
  Cards("-F src\r\n-T dst\r\nHUGE.DAT\r\n");

  const pid_t pid = Spawn({"cards.txt"}, dir_.path(), Path("out.txt"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the program has a file in the destination open, as a signal sent earlier would not
  // test the undoing of a copy.
  while (!WritesInto(pid, Path("dst")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop also ends at its deadline, so the condition is looked at once more to tell the two
  // apart.
  ASSERT_TRUE(WritesInto(pid, Path("dst"))) << "the copy never started";
  kill(pid, SIGINT);
  const int status = WaitFor(pid, std::chrono::seconds(60));

  EXPECT_EQ(status, 130) << ReadFile(Path("out.txt"));
  EXPECT_EQ(ReadFile(Path("dst/huge.dat")), "old destination");
  EXPECT_TRUE(HiddenNames(Path("dst")).empty());
}

TEST_F(UpdateE2eTest, FileLargerThanFourGibibytes) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // Five bytes over 4 GiB: a size or offset cut to 32 bits would come out as 5.
  const int64_t length = (int64_t{4} << 30) + 5;
  MakeSparse(Path("src/big.img"), length, "tail!");
  SetTime(Path("src/big.img"), Utc(2021, 6, 1, 12, 0, 0), 42);
  Cards("-F src\r\n-T dst\r\nBIG.IMG\r\n");

  tvxtest::ProcessResult first = Run({"cards.txt"});

  ASSERT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_NE(first.out.find("Copying %4,294,967,301 bytes"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Bytes copied%4,294,967,301"), std::string::npos) << first.out;
  const struct stat copy = StatOf(Path("dst/big.img"));
  EXPECT_EQ(copy.st_size, length);
  EXPECT_EQ(ReadAt(Path("dst/big.img"), length - 5, 5), "tail!");
  // A place inside the hole has to read as zeros, whether or not the copy is sparse as well.
  EXPECT_EQ(ReadAt(Path("dst/big.img"), int64_t{3} << 30, 4), std::string(4, '\0'));
  EXPECT_TRUE(SameTime(StatOf(Path("src/big.img")), copy));

  // The second run has to see the same versions, which shows that the time of the large copy was
  // kept well enough to compare equal.
  tvxtest::ProcessResult second = Run({"cards.txt", "/Fout.lst"});
  ASSERT_EQ(second.exitStatus, 0);
  EXPECT_NE(ReadFile(Path("out.lst")).find("Skipped: Same versions"), std::string::npos);
}

TEST_F(UpdateE2eTest, ReadOnlyDestinationStopsWithAccessErrorAndIsKept) {
  NewerSourceOverOlderDestination();
  // There is no branch for root in this test: the write-protected file is expected to be refused
  // for root as well, although the system would let root write.
  chmod(Path("dst/a.txt").c_str(), 0444);

  tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.out.find("Path/File access error"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "tovrinax: copy to DST\\A.TXT: " + Path("dst/a.txt") + ": " +
                            std::strerror(EACCES) + "\n");
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "old");
  // The mask drops the file type bits and keeps the permission, set-ID and sticky bits.
  EXPECT_EQ(StatOf(Path("dst/a.txt")).st_mode & 07777, 0444u);
  EXPECT_EQ(Names(Path("dst")), std::vector<std::string>{"a.txt"});
}

TEST_F(UpdateE2eTest, DestinationThatIsADirectoryIsNotTouched) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst/a.txt"));
  WriteFile(Path("dst/a.txt/inside"), "kept");
  File("src/a.txt", "new", Utc(2021, 1, 1, 0, 0, 0));
  Cards("-F src\r\n-T dst\r\nA.TXT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.out.find("Path/File access error"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "tovrinax: copy to DST\\A.TXT: " + Path("dst/a.txt") + ": " +
                            std::strerror(EISDIR) + "\n");
  EXPECT_EQ(ReadFile(Path("dst/a.txt/inside")), "kept");
  EXPECT_TRUE(HiddenNames(Path("dst")).empty());
}

TEST_F(UpdateE2eTest, ReadOnlyDestinationDirectoryIsNeverHalfWritten) {
  NewerSourceOverOlderDestination();
  // Without write permission on the directory an ordinary user cannot create or rename entries in
  // it, even where the old file itself is writable.
  chmod(Path("dst").c_str(), 0555);

  tvxtest::ProcessResult result = Run({"cards.txt"});

  if (geteuid() == 0) {
    // Root may write into it all the same.
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(ReadFile(Path("dst/a.txt")), "new");
  } else {
    EXPECT_EQ(result.exitStatus, 255) << result.out;
    EXPECT_EQ(ReadFile(Path("dst/a.txt")), "old");
  }
  EXPECT_TRUE(HiddenNames(Path("dst")).empty());
  // Entries can be removed from a directory only with write permission on it, so the mode is put
  // back for the clean-up.
  chmod(Path("dst").c_str(), 0755);
}

TEST_F(UpdateE2eTest, UnreadableSourceIsNeverReportedAsCopied) {
  NewerSourceOverOlderDestination();
  chmod(Path("src/a.txt").c_str(), 0);

  tvxtest::ProcessResult result = Run({"cards.txt"});

  if (geteuid() == 0) {
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(ReadFile(Path("dst/a.txt")), "new");
  } else {
    EXPECT_EQ(result.exitStatus, 255) << result.out;
    EXPECT_NE(result.out.find("Path/File access error"), std::string::npos) << result.out;
    EXPECT_EQ(ReadFile(Path("dst/a.txt")), "old");
  }
  // The program must not loosen the mode of a source in order to read it.
  EXPECT_EQ(StatOf(Path("src/a.txt")).st_mode & 07777, 0u);
  EXPECT_TRUE(HiddenNames(Path("dst")).empty());
}

TEST_F(UpdateE2eTest, SourceAsDestinationUnderAllChangesNothing) {
  tvxtest::MakeDirectories(Path("src"));
  std::string big(30000, 'b');
  File("src/a.txt", "aaa", Utc(2021, 1, 1, 0, 0, 0), 5);
  File("src/b.dat", big, Utc(2021, 1, 2, 0, 0, 0));
  // Source and destination are the same directory, and /ALL asks for copies in spite of equal
  // times. The rows say that the files were copied, but the inode numbers, times and contents have
  // to stay as they were.
  Cards("-F src\r\n-T src\r\n*.*\r\n");
  const struct stat aBefore = StatOf(Path("src/a.txt"));
  const struct stat bBefore = StatOf(Path("src/b.dat"));

  tvxtest::ProcessResult result = Run({"cards.txt", "/ALL", "/Fout.lst"});

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("src/a.txt")), "aaa");
  EXPECT_EQ(ReadFile(Path("src/b.dat")), big);
  EXPECT_EQ(StatOf(Path("src/a.txt")).st_ino, aBefore.st_ino);
  EXPECT_EQ(StatOf(Path("src/b.dat")).st_ino, bBefore.st_ino);
  EXPECT_TRUE(SameTime(StatOf(Path("src/a.txt")), aBefore));
  EXPECT_EQ(Names(Path("src")), (std::vector<std::string>{"a.txt", "b.dat"}));
  const std::string list = ReadFile(Path("out.lst"));
  // Two rows of 80 characters and a line end each, so no third file was picked up.
  EXPECT_EQ(list.size(), 2u * 82);
  EXPECT_NE(list.find("Copied:  Same anyway"), std::string::npos);
}

TEST_F(UpdateE2eTest, NamesDifferingOnlyByCase) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // Needs a file system that tells upper from lower case. With two sources that differ only in
  // case, neither may take over the destination's differently written entry, unlike the single
  // Data.Csv of the sections test, which goes into data.csv.
  File("src/README.TXT", "upper", Utc(2021, 1, 1, 0, 0, 0));
  File("src/readme.txt", "lower", Utc(2021, 1, 1, 0, 0, 0));
  File("dst/ReadMe.Txt", "old", Utc(2020, 1, 1, 0, 0, 0));
  Cards("-F src\r\n-T dst\r\n*.TXT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt", "/Fout.lst"});

  // Each source to the entry of exactly its host name; the destination's own
  // twin of another case is no one's.
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(Names(Path("dst")),
            (std::vector<std::string>{"README.TXT", "ReadMe.Txt", "readme.txt"}));
  EXPECT_EQ(ReadFile(Path("dst/README.TXT")), "upper");
  EXPECT_EQ(ReadFile(Path("dst/readme.txt")), "lower");
  EXPECT_EQ(ReadFile(Path("dst/ReadMe.Txt")), "old");
  EXPECT_EQ(ReadFile(Path("src/README.TXT")), "upper");
  EXPECT_EQ(ReadFile(Path("src/readme.txt")), "lower");
  EXPECT_EQ(ReadFile(Path("out.lst")).size(), 2 * 82u);
}

TEST_F(UpdateE2eTest, LinkAsDestinationIsReplacedAndNothingIsWrittenThroughIt) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  File("src/a.txt", "new", Utc(2021, 1, 1, 0, 0, 0));
  File("target.txt", "target", Utc(2020, 1, 1, 0, 0, 0));
  // The link's path is relative to dst, where the link lies, so it leads to target.txt one level
  // up.
  ASSERT_EQ(symlink("../target.txt", Path("dst/a.txt").c_str()), 0);
  Cards("-F src\r\n-T dst\r\nA.TXT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  // Since StatOf does not follow links, this shows that the link itself gave way to a regular
  // file.
  EXPECT_TRUE(S_ISREG(StatOf(Path("dst/a.txt")).st_mode));
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "new");
  EXPECT_EQ(ReadFile(Path("target.txt")), "target");
}

// A file of the test directory given to a user and group, with its mode set
// after (changing the owner clears the set-ID bits).
void GiveTo(const std::string& path, uid_t user, gid_t group, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), user, group), 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Plain numbers that need no accounts on the machine, as chown takes any ID. They differ from each
// other and from root's 0, so that a mixed-up owner or group shows.
constexpr uid_t kUser = 12345;
constexpr uid_t kOtherUser = 23456;

TEST_F(UpdateE2eTest, ReplacementKeepsOwnerGroupAndModeWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make files of other users";
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  File("src/prog", "new program", Utc(2021, 1, 1, 0, 0, 0));
  File("src/notes", "new notes", Utc(2021, 1, 1, 0, 0, 0));
  File("src/secret", "new secret", Utc(2021, 1, 1, 0, 0, 0));
  File("src/theirs", "their new file", Utc(2021, 1, 1, 0, 0, 0));
  File("dst/prog", "old program", Utc(2020, 1, 1, 0, 0, 0));
  File("dst/notes", "old notes", Utc(2020, 1, 1, 0, 0, 0));
  File("dst/secret", "old secret", Utc(2020, 1, 1, 0, 0, 0));
  ASSERT_EQ(chmod(Path("src/prog").c_str(), 0755), 0);
  GiveTo(Path("src/secret"), kOtherUser, kOtherUser, 0600);
  GiveTo(Path("src/theirs"), kOtherUser, kUser, 0640);
  GiveTo(Path("dst/prog"), kUser, kOtherUser, 06755);
  GiveTo(Path("dst/notes"), kUser, kUser, 0600);
  GiveTo(Path("dst/secret"), kUser, kUser, 0664);
  Cards("-F src\r\n-T dst\r\nPROG\r\nNOTES\r\nSECRET\r\nTHEIRS\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("dst/prog")), "new program");
  const struct stat prog = StatOf(Path("dst/prog"));
  EXPECT_EQ(prog.st_uid, kUser);
  EXPECT_EQ(prog.st_gid, kOtherUser);
  // The set-ID bits come from the old destination, as the source has plain 0755. They may stay
  // because owner and group were kept too.
  EXPECT_EQ(prog.st_mode & 07777, 06755u);
  const struct stat notes = StatOf(Path("dst/notes"));
  EXPECT_EQ(notes.st_uid, kUser);
  EXPECT_EQ(notes.st_gid, kUser);
  EXPECT_EQ(notes.st_mode & 07777, 0600u);
  // A private source stays private over a file that others could read.
  EXPECT_EQ(ReadFile(Path("dst/secret")), "new secret");
  const struct stat secret = StatOf(Path("dst/secret"));
  EXPECT_EQ(secret.st_uid, kUser);
  EXPECT_EQ(secret.st_gid, kUser);
  // The old file had 0664 and the source has 0600, so group and others lose the rights that the
  // source does not grant.
  EXPECT_EQ(secret.st_mode & 07777, 0600u);
  // A new file is its source's owner's and group's, not root's.
  EXPECT_EQ(ReadFile(Path("dst/theirs")), "their new file");
  const struct stat theirs = StatOf(Path("dst/theirs"));
  EXPECT_EQ(theirs.st_uid, kOtherUser);
  EXPECT_EQ(theirs.st_gid, kUser);
  EXPECT_EQ(theirs.st_mode & 07777, 0640u);
}

TEST_F(UpdateE2eTest, ReplacementByAnOrdinaryUserDropsTheRightsOfAnotherUsersFileItCannotKeep) {
  if (geteuid() != 0) GTEST_SKIP() << "setting up files of two users needs root";
  const std::string setpriv = tvxtest::Which("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
  const std::vector<std::string> asUser{setpriv, "--reuid=" + std::to_string(kUser),
                                        "--regid=" + std::to_string(kUser), "--clear-groups"};
  std::vector<std::string> version = asUser;
  version.insert(version.end(), {tvxtest::TovrinaxBinary(), "--version"});
  // A trial run shows whether that user can reach and start the binary at all; its directory may
  // be closed to other users, which would say nothing about copying.
  if (tvxtest::RunProgram(version).exitStatus != 0) {
    GTEST_SKIP() << "user " << kUser << " cannot run " << tvxtest::TovrinaxBinary();
  }
  // The other user has to be able to enter the test directory to work in it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // Replacing a file takes write permission on its directory, not on the file, so this lets kUser
  // replace a file that belongs to kOtherUser.
  ASSERT_EQ(chmod(Path("dst").c_str(), 0777), 0);
  File("src/theirs", "new theirs", Utc(2021, 1, 1, 0, 0, 0));
  File("src/mine", "new mine", Utc(2021, 1, 1, 0, 0, 0));
  File("dst/theirs", "old theirs", Utc(2020, 1, 1, 0, 0, 0));
  File("dst/mine", "old mine", Utc(2020, 1, 1, 0, 0, 0));
  // The source grants everything, so a right missing from the copy can only have been dropped
  // because the owner and group changed.
  ASSERT_EQ(chmod(Path("src/theirs").c_str(), 0777), 0);
  GiveTo(Path("dst/theirs"), kOtherUser, kOtherUser, 06775);
  GiveTo(Path("dst/mine"), kUser, kUser, 06750);
  Cards("-F src\r\n-T dst\r\nTHEIRS\r\nMINE\r\n");

  std::vector<std::string> argv = asUser;
  argv.insert(argv.end(), {tvxtest::TovrinaxBinary(), "cards.txt"});
  tvxtest::ProcessOptions options;
  options.workDir = dir_.path();
  options.closedInput = true;
  options.env["TZ"] = "UTC";
  tvxtest::ProcessResult result = tvxtest::RunProgram(argv, options);

  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_EQ(ReadFile(Path("dst/theirs")), "new theirs");
  const struct stat theirs = StatOf(Path("dst/theirs"));
  EXPECT_EQ(theirs.st_uid, kUser);
  // Their group could not be kept either: ours gets no more than the others.
  EXPECT_EQ(theirs.st_gid, kUser);
  // From 06775 the set-ID bits go, as they would now lend the rights of a different user and
  // group. The group's 7 is cut to the others' 5, which leaves 0755.
  EXPECT_EQ(theirs.st_mode & 07777, 0755u);
  const struct stat mine = StatOf(Path("dst/mine"));
  EXPECT_EQ(ReadFile(Path("dst/mine")), "new mine");
  EXPECT_EQ(mine.st_uid, kUser);
  EXPECT_EQ(mine.st_gid, kUser);
  // The group gets nothing that the source does not give it.
  EXPECT_EQ(mine.st_mode & 07777, 06740u);
}

TEST_F(UpdateE2eTest, LinkToASetIdProgramLendsItsModeButNotItsSetIdBits) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  File("src/prog", "new program", Utc(2021, 1, 1, 0, 0, 0));
  File("target", "target program", Utc(2020, 1, 1, 0, 0, 0));
  ASSERT_EQ(chmod(Path("src/prog").c_str(), 0755), 0);
  // Set after the contents are written, as a write can clear the set-ID bits.
  ASSERT_EQ(chmod(Path("target").c_str(), 04755), 0);
  ASSERT_EQ(symlink("../target", Path("dst/prog").c_str()), 0);
  Cards("-F src\r\n-T dst\r\nPROG\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("dst/prog")), "new program");
  // The new file belongs to whoever runs the program and not to the target's owner by right, so it
  // gets 0755 out of 04755.
  EXPECT_EQ(StatOf(Path("dst/prog")).st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFile(Path("target")), "target program");
  EXPECT_EQ(StatOf(Path("target")).st_mode & 07777, 04755u);
}

TEST_F(UpdateE2eTest, ManyReplacementsUnderALowDescriptorLimit) {
  const std::string sh = tvxtest::Which("sh");
  if (sh.empty()) GTEST_SKIP() << "no sh";
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // Far more files than the 16 descriptors allowed below, so keeping even one open per replacement
  // would stop the run early.
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    File("src/" + name, "new " + std::to_string(i), Utc(2021, 1, 1, 0, 0, 0));
    File("dst/" + name, "old", Utc(2020, 1, 1, 0, 0, 0));
  }
  Cards("-F src\r\n-T dst\r\n*.TXT\r\n");

  tvxtest::ProcessOptions options;
  options.workDir = dir_.path();
  options.closedInput = true;
  options.env["TZ"] = "UTC";
  options.timeout = std::chrono::seconds(120);
  // The binary's path is passed as $0, which spares it from being quoted inside the script. exec
  // puts the program in the shell's place, with the lowered limit, and its exit status becomes the
  // result.
  const tvxtest::ProcessResult result = tvxtest::RunProgram(
      {sh, "-c", "ulimit -n 16 && exec \"$0\" cards.txt", tvxtest::TovrinaxBinary()}, options);

  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // The number in the contents shows that no file received the data of another.
    EXPECT_EQ(ReadFile(Path("dst/" + name)), "new " + std::to_string(i)) << name;
  }
}

// The name a run killed while replacing NAME left: NAME cut, `~` and its
// FNV-1a hash, so that the whole fits in 255 bytes.
std::string CutTemporaryName(const std::string& name, const std::string& number) {
  uint32_t hash = 2166136261u;
  // The cast matters for bytes from 0x80 up: a signed char would be extended with ones and change
  // the upper bits of the hash. The multiplication is meant to wrap at 32 bits.
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // Eight hexadecimal digits and the closing null character.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", hash);
  const std::string tail = std::string("~") + digits + "." + number + ".tvx-tmp";
  // With the number "1" the tail has 1 + 8 + 1 + 1 + 8 = 19 bytes, so 255 - 1 - 19 = 235 bytes of
  // the name stay and the whole has exactly 255.
  return "." + name.substr(0, 255 - 1 - tail.size()) + tail;
}

TEST_F(UpdateE2eTest, NamesOfTheLongestLengthAreReplacedAndTheirStaleTemporariesGo) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  // The first name has the full 255 bytes. The second has 245, where the uncut form with a
  // one-digit number would need 1 + 245 + 1 + 1 + 8 = 256 bytes, just one too many.
  const std::vector<std::string> names = {std::string(251, 'a') + ".txt",
                                          std::string(241, 'b') + ".txt"};
  for (const std::string& name : names) {
    File("src/" + name, "new " + name.substr(0, 1), Utc(2021, 1, 1, 0, 0, 0));
    File("dst/" + name, "old", Utc(2020, 1, 1, 0, 0, 0));
  }
  const std::string stale = CutTemporaryName(names[0], "1");
  File("dst/" + stale, "a killed run's", 0);
  Cards("-F src\r\n-T dst\r\n*.TXT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(Path("dst/" + name)), "new " + name.substr(0, 1));
  }
  // The message is put together only when the check fails, so front is not called on an empty
  // list.
  EXPECT_TRUE(HiddenNames(Path("dst")).empty()) << HiddenNames(Path("dst")).front();
}

TEST_F(UpdateE2eTest, TemporaryFilesOfKilledRunsGoAndNothingElse) {
  tvxtest::MakeDirectories(Path("src"));
  tvxtest::MakeDirectories(Path("dst"));
  File("src/a.txt", "new", Utc(2021, 1, 1, 0, 0, 0));
  File("dst/a.txt", "old", Utc(2020, 1, 1, 0, 0, 0));
  // Four leftovers that differ in one respect each: this one is unlocked and has to go, the second
  // is locked, the third is a link and the last has another ending. The files share the same old
  // time, so age cannot be what tells them apart.
  File("dst/.a.txt.1.tvx-tmp", "a killed run's", 0);
  File("dst/.a.txt.2.tvx-tmp", "a live run's", 0);
  File("dst/.a.txt.7.tmp", "another pattern", 0);
  File("victim", "must stay", 0);
  ASSERT_EQ(symlink("../victim", Path("dst/.a.txt.3.tvx-tmp").c_str()), 0);
  const int live = open(Path("dst/.a.txt.2.tvx-tmp").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  // The lock belongs to this open file and marks it as in use by a living process. It lasts until
  // the descriptor is closed, which is why close comes after the run.
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  Cards("-F src\r\n-T dst\r\nA.TXT\r\n");

  tvxtest::ProcessResult result = Run({"cards.txt"});
  close(live);

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "new");
  EXPECT_EQ(Names(Path("dst")), (std::vector<std::string>{".a.txt.2.tvx-tmp", ".a.txt.3.tvx-tmp",
                                                          ".a.txt.7.tmp", "a.txt"}));
  EXPECT_EQ(ReadFile(Path("dst/.a.txt.2.tvx-tmp")), "a live run's");
  // Neither the link nor the file it leads to may be removed or changed.
  EXPECT_EQ(ReadFile(Path("victim")), "must stay");
}

TEST_F(UpdateE2eTest, RunningProgramCanBeCopied) {
  tvxtest::MakeDirectories(Path("bin"));
  tvxtest::MakeDirectories(Path("dst"));
  // The program runs from a copy inside the test directory, so that a control card can name the
  // very file being executed as a source.
  fs::copy_file(tvxtest::TovrinaxBinary(), Path("bin/tovrinax"));
  Cards("-F bin\r\n-T dst\r\nTOVRINAX\r\n");
  tvxtest::ProcessOptions options;
  options.workDir = dir_.path();
  options.closedInput = true;

  tvxtest::ProcessResult result = tvxtest::RunProgram({Path("bin/tovrinax"), "cards.txt"}, options);

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  // Compares the whole binary byte by byte, as std::string also holds null characters.
  EXPECT_EQ(ReadFile(Path("dst/tovrinax")), ReadFile(Path("bin/tovrinax")));
}

}  // namespace
