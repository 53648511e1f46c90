/*
 * Runs the real operating-system layer against the kernel: files, times, pipes, standard streams,
 * signals and terminals. The fixture gives each of its tests a fresh temporary directory. Standard
 * descriptors are swapped for the length of a scope, while changes that are hard to undo, such as
 * a lower descriptor limit or another user, are made in a forked child that reports through its
 * exit status. Buffered output and restored terminal settings are checked after the system object
 * is gone, since its end has to write out the one and bring back the other.
 */
#include "host/os/real_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace host {
namespace {

class RealSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TOVRINAX_TEST_TMP");
    // A variable that is unset or empty falls back to /tmp.
    std::string parent = base && *base ? base : "/tmp";
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/host-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real name only after this
    // call. If it fails, dir_ stays empty and TearDown has nothing to remove.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) {
      std::error_code ignored;
      // Entries cannot be removed from a directory whose owner may not write to or search it, so
      // these rights are added first. Errors are dropped so that a failed cleanup does not fail
      // the test.
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& contents) {
    std::ofstream(Path(name), std::ios::binary) << contents;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

TEST_F(RealSystemTest, ModificationTimeKeepsNanosecondsAndLeavesAccessTime) {
  RealSystem system;
  WriteFile("f", "data");
  // The first entry is the access time, the second the modification time. Both get a known value,
  // so a call that disturbed the access time would show.
  struct timespec atime[2] = {{1000000000, 5}, {1000000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("f").c_str(), atime, 0), 0);

  int fd = -1;
  ASSERT_EQ(system.Open(Path("f"), kOpenWrite, 0, fd), 0);
  ASSERT_EQ(system.SetModificationTime(fd, 737474709, 123456789), 0);
  FileInfo info;
  ASSERT_EQ(system.FileStat(fd, info), 0);
  ASSERT_EQ(system.Close(fd), 0);
  EXPECT_EQ(info.mtimeSeconds, 737474709);
  EXPECT_EQ(info.mtimeNanoseconds, 123456789);
  struct stat st;
  ASSERT_EQ(stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);

  // 4354819198 is above 4294967295, so the seconds survive only if they are kept in more than 32
  // bits. 999999999 is the largest valid count of nanoseconds.
  ASSERT_EQ(system.SetModificationTimeByPath(Path("f"), 4354819198, 999999999), 0);
  ASSERT_EQ(system.Stat(Path("f"), info), 0);
  EXPECT_EQ(info.mtimeSeconds, 4354819198);
  EXPECT_EQ(info.mtimeNanoseconds, 999999999);
  ASSERT_EQ(stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(system.SetModificationTimeByPath(Path("none"), 1, 0), ENOENT);
}

TEST_F(RealSystemTest, FifoWithoutWriterOpensForReadingAtOnceAndReadsEnd) {
  RealSystem system;
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  int fd = -1;
  // Without the non-blocking flag, opening a FIFO for reading waits until somebody opens it for
  // writing.
  ASSERT_EQ(system.Open(Path("fifo"), kOpenRead | kOpenNonBlocking, 0, fd), 0);
  // The flag is meant for the opening only: the descriptor that comes back has to be a blocking
  // one.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  char buffer[4];
  // Starts at 9 so that the 0 checked below must have been stored by Read.
  size_t got = 9;
  EXPECT_EQ(system.Read(fd, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(system.Close(fd), 0);
}

TEST_F(RealSystemTest, FifoWithoutReaderRefusesWritingAndWithOneAcceptsIt) {
  RealSystem system;
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Starts at 7 to show that a failed Open sets it to -1.
  int fd = 7;
  EXPECT_EQ(system.Open(Path("fifo"), kOpenWrite | kOpenNonBlocking, 0, fd), ENXIO);
  EXPECT_EQ(fd, -1);

  // The reader has to be open before the next attempt, because a non-blocking open for writing
  // gives ENXIO as long as nobody reads the FIFO.
  int reader = -1;
  ASSERT_EQ(system.Open(Path("fifo"), kOpenRead | kOpenNonBlocking, 0, reader), 0);
  int writer = -1;
  ASSERT_EQ(system.Open(Path("fifo"), kOpenWrite | kOpenNonBlocking, 0, writer), 0);
  size_t written = 0;
  ASSERT_EQ(system.Write(writer, "abc", 3, written), 0);
  EXPECT_EQ(written, 3u);
  char buffer[8];
  size_t got = 0;
  ASSERT_EQ(system.Read(reader, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "abc");
  system.Close(writer);
  system.Close(reader);
}

// Counts the entries of /proc/self/fd. The iteration holds a descriptor of its own, which is
// counted too, so only the difference between two results means something.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST_F(RealSystemTest, RenameLetsGoOfEveryFileItReplaces) {
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
  // Taken before the system exists, so the last check also covers what the system itself keeps
  // open while it lives.
  const size_t before = OpenDescriptors();
  {
    RealSystem system;
    for (int i = 0; i < 200; ++i) {
      WriteFile("new", "new " + std::to_string(i));
      WriteFile("old", "old");
      ASSERT_EQ(system.Rename(Path("new"), Path("old")), 0);
      EXPECT_EQ(ReadFile("old"), "new " + std::to_string(i));
    }
    // A rename that fails keeps nothing open either.
    const size_t now = OpenDescriptors();
    EXPECT_EQ(system.Rename(Path("missing"), Path("old")), ENOENT);
    // At most, not equal: files replaced earlier may still be waiting to be closed, so the count
    // can fall in the meantime but must not rise.
    EXPECT_LE(OpenDescriptors(), now);
    EXPECT_EQ(ReadFile("old"), "new 199");
  }
  // Equality can be asked for only here, where the system is destroyed and must have finished
  // closing the replaced files.
  EXPECT_EQ(OpenDescriptors(), before);
}

// A host whose closer is slow to begin, as on a disk that frees blocks
// slowly: the replaced files wait in it meanwhile.
class SlowCloserSystem : public RealSystem {
 public:
  // The sleep is part of the work handed to the new thread, so the thread that calls Rename is not
  // held up by it. The work is moved into the lambda because it has to outlive this call.
  std::thread NewThread(std::function<void()> work) override {
    return RealSystem::NewThread([work = std::move(work)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      work();
    });
  }
};

// Replaces a file again and again with few descriptors: 0, or the errno of
// the call that failed (in the low byte).
int ReplaceUnderALowLimit(const std::string& directory, int replacements) {
  // Soft and hard limit are both 24, far below the 200 replacements the test asks for, so the run
  // fails if each replaced file keeps a descriptor until the slow closer begins.
  const struct rlimit low = {24, 24};
  // The caller takes 100 as a sign to skip the test, not as an errno.
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 100;
  SlowCloserSystem system;
  const std::string target = directory + "/target";
  const std::string made = directory + "/made";
  for (int i = 0; i < replacements; ++i) {
    int fd = -1;
    // The rename at the end of each round takes the name away, so exclusive creation succeeds
    // again in the next one.
    if (const int error = system.Open(made, kOpenWrite | kOpenCreate | kOpenExclusive, 0644, fd);
        error != 0) {
      return error;
    }
    // Duplicate needs a free descriptor as well, so it too must succeed while replaced files wait
    // to be closed.
    int copy = -1;
    if (const int error = system.Duplicate(fd, copy); error != 0) return error;
    system.Close(copy);
    system.Close(fd);
    if (const int error = system.Rename(made, target); error != 0) return error;
  }
  return 0;
}

TEST_F(RealSystemTest, ReplacedFilesWaitingToBeClosedNeverExhaustTheDescriptors) {
  WriteFile("target", "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The limit holds for the whole process, and an ordinary user could not raise the hard limit
  // again, so it is lowered in a child. _exit keeps the child from running the exit handlers it
  // inherited from the test runner.
  if (child == 0) _exit(ReplaceUnderALowLimit(dir_, 200));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot lower the descriptor limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << std::strerror(WEXITSTATUS(status));
}

TEST_F(RealSystemTest, StatTellsKindsAndFollowsLinks) {
  RealSystem system;
  WriteFile("file", "12345");
  ASSERT_EQ(chmod(Path("file").c_str(), 0640), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  // No file named none exists, so this link leads nowhere: Stat has to fail on it while Lstat
  // still finds the link.
  ASSERT_EQ(symlink("none", Path("broken").c_str()), 0);
  std::filesystem::create_directory(Path("sub"));

  FileInfo info;
  ASSERT_EQ(system.Stat(Path("file"), info), 0);
  EXPECT_EQ(info.type, FileType::Regular);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.permissions, 0640u);
  EXPECT_TRUE(info.ownerWritable);
  EXPECT_TRUE(info.readable);
  const uint64_t inode = info.identity.inode;

  // Stat follows the link and so gives the type and inode of the file. Lstat describes the link
  // itself, which counts as Other.
  ASSERT_EQ(system.Stat(Path("link"), info), 0);
  EXPECT_EQ(info.type, FileType::Regular);
  EXPECT_EQ(info.identity.inode, inode);
  ASSERT_EQ(system.Lstat(Path("link"), info), 0);
  EXPECT_EQ(info.type, FileType::Other);
  EXPECT_EQ(system.Stat(Path("broken"), info), ENOENT);
  // info held Other from the call before, so a failed Stat has to set the type and not leave it
  // alone.
  EXPECT_EQ(info.type, FileType::Missing);
  ASSERT_EQ(system.Lstat(Path("broken"), info), 0);
  EXPECT_EQ(info.type, FileType::Other);
  ASSERT_EQ(system.Stat(Path("fifo"), info), 0);
  EXPECT_EQ(info.type, FileType::Other);
  ASSERT_EQ(system.Stat(Path("sub"), info), 0);
  EXPECT_EQ(info.type, FileType::Directory);
  // The error is ENOTDIR and not ENOENT, because file exists but cannot have entries.
  EXPECT_EQ(system.Stat(Path("file/x"), info), ENOTDIR);

  ASSERT_EQ(chmod(Path("file").c_str(), 0444), 0);
  ASSERT_EQ(system.Stat(Path("file"), info), 0);
  // This must hold for root too, who could write the file anyway: the answer goes by the owner's
  // write bit, not by what the caller may do.
  EXPECT_FALSE(info.ownerWritable);
}

TEST_F(RealSystemTest, StatAtAnswersAsStatByPath) {
  RealSystem system;
  WriteFile("file", "12345");
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  ASSERT_EQ(symlink("none", Path("broken").c_str()), 0);
  std::filesystem::create_directory(Path("sub"));
  int dir = -1;
  ASSERT_EQ(system.OpenDirectory(dir_, dir), 0);
  for (const char* name : {"file", "link", "broken", "sub", "none"}) {
    // Fresh for each name, because the fields are compared even when the calls fail, and values
    // left from the name before could hide a difference.
    FileInfo byPath, byName;
    EXPECT_EQ(system.StatAt(dir, name, byName), system.Stat(Path(name), byPath)) << name;
    EXPECT_EQ(byName.type, byPath.type) << name;
    EXPECT_EQ(byName.identity.inode, byPath.identity.inode) << name;
    EXPECT_EQ(byName.readable, byPath.readable) << name;
    EXPECT_EQ(byName.mtimeNanoseconds, byPath.mtimeNanoseconds) << name;
    EXPECT_EQ(system.LstatAt(dir, name, byName), system.Lstat(Path(name), byPath)) << name;
    EXPECT_EQ(byName.type, byPath.type) << name;
    EXPECT_EQ(byName.readable, byPath.readable) << name;
  }
  EXPECT_EQ(system.Close(dir), 0);
  EXPECT_EQ(system.OpenDirectory(Path("file"), dir), ENOTDIR);
  EXPECT_EQ(system.OpenDirectory(Path("none"), dir), ENOENT);
}

// Bits of what went wrong; 0 when the owner's missing read bit is seen everywhere.
int CheckUnreadable(const std::string& path) {
  RealSystem system;
  // Each check has its own bit. A result of 3, for example, is 1 | 2: Stat failed or called the
  // file readable, and opening it for reading did not give EACCES.
  int failures = 0;
  FileInfo info;
  if (system.Stat(path, info) != 0 || info.readable) failures |= 1;
  // Splits at the last slash: /tmp/d/secret gives the directory /tmp/d and the name secret, which
  // StatAt looks up in it.
  const size_t cut = path.rfind('/');
  int dir = -1;
  if (system.OpenDirectory(path.substr(0, cut), dir) != 0) return failures | 16;
  if (system.StatAt(dir, path.substr(cut + 1), info) != 0 || info.readable) failures |= 32;
  system.Close(dir);
  int fd = -1;
  if (system.Open(path, kOpenRead, 0, fd) != EACCES) failures |= 2;
  // The file has mode 0200, so its owner may open it for writing though not for reading. This
  // gives FileStat a descriptor to work on.
  if (system.Open(path, kOpenWrite, 0, fd) != 0) return failures | 4;
  if (system.FileStat(fd, info) != 0 || info.readable) failures |= 8;
  system.Close(fd);
  return failures;
}

TEST_F(RealSystemTest, UnreadableFileIsNotReadableForOrdinaryUsers) {
  WriteFile("secret", "s");
  ASSERT_EQ(chmod(Path("secret").c_str(), 0200), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(CheckUnreadable(Path("secret")), 0);
    return;
  }
  // Root reads anything, so the check runs as an ordinary user in a child.
  const uid_t nobody = 65534;
  // The child must own the file, so that the owner's bits decide what it may do. It must also be
  // able to enter the directory, which mkdtemp made for its creator alone.
  ASSERT_EQ(chown(Path("secret").c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it.
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(100);
    _exit(CheckUnreadable(Path("secret")));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RealSystemTest, OpenMapsFlagsAndErrors) {
  RealSystem system;
  std::filesystem::create_directory(Path("sub"));
  int fd = -1;
  EXPECT_EQ(system.Open(Path("none"), kOpenRead, 0, fd), ENOENT);
  EXPECT_EQ(system.Open(Path("sub"), kOpenWrite, 0, fd), EISDIR);
  EXPECT_EQ(system.Open(Path("none/f"), kOpenWrite | kOpenCreate, 0644, fd), ENOENT);

  ASSERT_EQ(system.Open(Path("new"), kOpenWrite | kOpenCreate | kOpenExclusive, 0666, fd), 0);
  // Close-on-exec has to be set, or programs started later would inherit the descriptor.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  size_t written = 0;
  ASSERT_EQ(system.Write(fd, "0123456789", 10, written), 0);
  EXPECT_EQ(written, 10u);
  FileInfo info;
  ASSERT_EQ(system.FileStat(fd, info), 0);
  // The kernel takes the bits of the umask off the requested mode: 0666 with a umask of 022 gives
  // 0644.
  EXPECT_EQ(info.permissions, 0666u & ~system.Umask());
  ASSERT_EQ(system.Close(fd), 0);
  int again = -1;
  EXPECT_EQ(system.Open(Path("new"), kOpenWrite | kOpenCreate | kOpenExclusive, 0666, again),
            EEXIST);

  ASSERT_EQ(system.Open(Path("new"), kOpenRead | kOpenWrite, 0, fd), 0);
  // Position 8 of ten bytes leaves two to read, "89".
  ASSERT_EQ(system.Seek(fd, 8), 0);
  char buffer[16];
  size_t got = 0;
  ASSERT_EQ(system.Read(fd, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "89");
  ASSERT_EQ(system.Truncate(fd, 4), 0);
  ASSERT_EQ(system.SetPermissions(fd, 0600), 0);
  ASSERT_EQ(system.FileStat(fd, info), 0);
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(info.permissions, 0600u);
  ASSERT_EQ(system.Close(fd), 0);
  // Nothing was opened since the first Close, so the number is still unused and closing it again
  // gives EBADF.
  EXPECT_EQ(system.Close(fd), EBADF);

  ASSERT_EQ(system.Open(Path("new"), kOpenWrite | kOpenTruncate, 0, fd), 0);
  system.Close(fd);
  EXPECT_EQ(ReadFile("new"), "");
}

TEST_F(RealSystemTest, CopyRangeCopiesAndMovesPositionsOrAsksForAFallback) {
  RealSystem system;
  std::string contents;
  for (int i = 0; i < 20000; ++i) contents.push_back(static_cast<char>('a' + i % 26));
  WriteFile("src", contents);
  int in = -1, out = -1;
  ASSERT_EQ(system.Open(Path("src"), kOpenRead, 0, in), 0);
  ASSERT_EQ(system.Open(Path("dst"), kOpenWrite | kOpenCreate, 0644, out), 0);
  // Starting at 100 shows that the copy begins at the descriptor's position and not at the start
  // of the file.
  ASSERT_EQ(system.Seek(in, 100), 0);
  size_t copied = 0;
  const int error = system.CopyRange(in, out, 12000, copied);
  // These errors say that copying this way does not work here. Nothing may have been copied then,
  // so that a caller can start a plain copy from the same positions.
  if (error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP) {
    EXPECT_EQ(copied, 0u);
  } else {
    ASSERT_EQ(error, 0);
    size_t total = copied;
    // A call may copy less than it was asked to, so it is repeated until all 19900 bytes after the
    // start position are through. With full copies that takes 12000 and then 7900.
    while (total < contents.size() - 100) {
      ASSERT_EQ(system.CopyRange(in, out, 12000, copied), 0);
      // 0 means the end of the source. Without this the loop would never finish if the total
      // stayed short.
      if (copied == 0) break;
      total += copied;
    }
    EXPECT_EQ(total, contents.size() - 100);
    ASSERT_EQ(system.CopyRange(in, out, 12000, copied), 0);
    EXPECT_EQ(copied, 0u);
    // Both positions moved, so a plain write follows the copied bytes.
    size_t written = 0;
    ASSERT_EQ(system.Write(out, "!", 1, written), 0);
    system.Close(in);
    system.Close(out);
    EXPECT_EQ(ReadFile("dst"), contents.substr(100) + "!");
    return;
  }
  system.Close(in);
  system.Close(out);
}

TEST_F(RealSystemTest, LocalTimeRoundTripsAndNowIsSane) {
  RealSystem system;
  const LocalTime noon{2004, 1, 15, 12, 34, 56, 0};
  // Both conversions use the local zone, so the fields must come back the same wherever the test
  // runs.
  const int64_t seconds = system.FromLocalTime(noon);
  const LocalTime back = system.ToLocalTime(seconds);
  EXPECT_EQ(back.year, 2004);
  EXPECT_EQ(back.month, 1);
  EXPECT_EQ(back.day, 15);
  EXPECT_EQ(back.hour, 12);
  EXPECT_EQ(back.minute, 34);
  EXPECT_EQ(back.second, 56);
  const LocalTime now = system.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
  const uint64_t before = system.MonotonicMilliseconds();
  system.SleepMilliseconds(5);
  EXPECT_GE(system.MonotonicMilliseconds(), before + 5);
}

TEST_F(RealSystemTest, NowMovesOnPastTheSecondItKeepsAndLeavesStampsTheirOwn) {
  RealSystem system;
  const int64_t stamp = system.FromLocalTime(LocalTime{2004, 1, 15, 12, 34, 56, 0});
  const LocalTime first = system.Now();
  LocalTime now = first;
  const uint64_t start = system.MonotonicMilliseconds();
  // Ends when the second changes, or after 5 seconds, so that a clock that stands still fails the
  // last check and does not hang the test.
  while (now.second == first.second && system.MonotonicMilliseconds() - start < 5000) {
    // Another time is converted between two calls of Now, so anything kept from one of them would
    // show up in the other.
    const LocalTime back = system.ToLocalTime(stamp);
    EXPECT_EQ(back.year, 2004);
    EXPECT_EQ(back.second, 56);
    system.SleepMilliseconds(10);
    now = system.Now();
    EXPECT_GE(now.year, 2020);
  }
  EXPECT_NE(now.second, first.second);
}

// Puts a descriptor in place of a standard one for the length of a test.
class StandardDescriptor {
 public:
  StandardDescriptor(int standard, int replacement) : standard_(standard) {
    // dup2 closes what the standard number stood for, so this duplicate is what keeps the original
    // open until the destructor puts it back.
    saved_ = dup(standard);
    dup2(replacement, standard);
  }
  // Tests declare their RealSystem after this object, so it is destroyed first, while the
  // replacement is still in place. The other way round, its last output or terminal settings would
  // go to the original descriptor.
  ~StandardDescriptor() {
    dup2(saved_, standard_);
    close(saved_);
  }

 private:
  int standard_;
  int saved_;
};

TEST_F(RealSystemTest, KeysFromAPipeAreItsBytesThenEnd) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::vector<KeyRead> reads;
  std::string bytes;
  {
    StandardDescriptor stdinFromPipe(STDIN_FILENO, pipeFds[0]);
    RealSystem system;
    unsigned char byte = 0;
    // An empty pipe that still has a writer means None, not End, and the call must not wait for a
    // byte.
    reads.push_back(system.ReadKeyByte(byte));  // nothing written yet
    ASSERT_EQ(write(pipeFds[1], "q\r", 2), 2);
    // With the last writer gone, the pipe gives its two bytes and then its end, so the three reads
    // below are Byte, Byte and End.
    close(pipeFds[1]);
    for (int i = 0; i < 3; ++i) {
      reads.push_back(system.ReadKeyByte(byte));
      if (reads.back() == KeyRead::Byte) bytes.push_back(static_cast<char>(byte));
    }
  }
  close(pipeFds[0]);
  EXPECT_EQ(reads,
            (std::vector<KeyRead>{KeyRead::None, KeyRead::Byte, KeyRead::Byte, KeyRead::End}));
  EXPECT_EQ(bytes, "q\r");
}

TEST_F(RealSystemTest, ClosedStdinBecomesAnEmptyInput) {
  std::vector<KeyRead> reads;
  bool stdinOpen = false;
  int fd = -1;
  {
    const int saved = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    {
      RealSystem system;
      stdinOpen = fcntl(STDIN_FILENO, F_GETFD) != -1;
      WriteFile("f", "x");
      // An open takes the lowest free number. If 0 were still free, this file would become the
      // standard input, which is why fd is checked to be above 2.
      system.Open(Path("f"), kOpenRead, 0, fd);
      system.Close(fd);
      unsigned char byte = 0;
      reads.push_back(system.ReadKeyByte(byte));
    }
    // Done after the system is gone, and only then are the results checked, with the real standard
    // input back in place.
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
  EXPECT_TRUE(stdinOpen);
  EXPECT_GT(fd, 2);
  EXPECT_EQ(reads, (std::vector<KeyRead>{KeyRead::End}));
}

TEST_F(RealSystemTest, StdoutIsBufferedUntilFlushed) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  bool readableBeforeFlush = true;
  std::string out;
  {
    StandardDescriptor stdoutToPipe(STDOUT_FILENO, pipeFds[1]);
    RealSystem system;
    EXPECT_FALSE(system.StdoutIsTerminal());
    system.WriteStdout("line 1\r\n");
    system.WriteStdout("line 2\r\n");
    // With a timeout of 0, poll only asks whether something is in the pipe now; nothing may have
    // arrived before the flush.
    struct pollfd ready = {pipeFds[0], POLLIN, 0};
    readableBeforeFlush = poll(&ready, 1, 0) > 0;
    system.FlushStdout();
    system.WriteStdout("tail");  // written on destruction
  }
  // The read loop ends only when no writing end is left. The copy on standard output went with the
  // scope above, and this is the last one.
  close(pipeFds[1]);
  char buffer[64];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  EXPECT_FALSE(readableBeforeFlush);
  EXPECT_EQ(out, "line 1\r\nline 2\r\ntail");
}

TEST_F(RealSystemTest, StdoutPiecesOfEverySizeArriveWholeAndInOrder) {
  // Around and beyond the size of the buffer that gathers them.
  const size_t sizes[] = {1, 100, 65535, 3, 65536, 70000, 10, 200000, 2, 65534, 65536};
  std::string expected;
  const int fd = open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    StandardDescriptor stdoutToFile(STDOUT_FILENO, fd);
    RealSystem system;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      // Each piece has its own letter and ends in a digit, so a lost, doubled or swapped part
      // changes the result. The fourth, 3 bytes long, is "dd3".
      std::string piece(sizes[i], static_cast<char>('a' + i));
      piece.back() = static_cast<char>('0' + i % 10);
      system.WriteStdout(piece);
      expected += piece;
      // A flush in the middle: the pieces after it must follow what is already in the file. The
      // rest is left to the destructor.
      if (i == 6) system.FlushStdout();
    }
  }
  close(fd);
  const std::string out = ReadFile("out");
  EXPECT_EQ(out.size(), expected.size());
  // Compared as a bool, so that a failure does not print two strings of more than 500,000
  // characters.
  EXPECT_TRUE(out == expected);
}

TEST_F(RealSystemTest, WritingToAClosedPipeIsIgnored) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // With its only reader gone, a write to the pipe raises SIGPIPE, which by default ends the
  // process.
  close(pipeFds[0]);
  {
    StandardDescriptor stdoutToPipe(STDOUT_FILENO, pipeFds[1]);
    RealSystem system;
    system.WriteStdout("nobody reads this");
    system.FlushStdout();  // EPIPE, not death by SIGPIPE
  }
  close(pipeFds[1]);
  // Getting this far is the result: the process is still alive.
  SUCCEED();
}

TEST_F(RealSystemTest, TerminatingSignalsAreOnlyNoted) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A new system for each signal, which must start with none pending even though the round
    // before noted one.
    RealSystem system;
    EXPECT_EQ(system.PendingSignal(), 0);
    // raise returns only after the handler has run, so the signal can be asked for at once.
    raise(signal);
    EXPECT_EQ(system.PendingSignal(), signal);
  }
}

TEST_F(RealSystemTest, TerminalStdinGoesRawOnFirstKeyAndBackAfterwards) {
  // What is written to the master side arrives at the slave side as if typed. O_NOCTTY keeps the
  // pair from becoming the controlling terminal of the test.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // Line mode has to be on at first, or the switch to raw would not show.
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  struct termios during {};
  // Both start at End, a value not expected from either read, so a read that did not happen cannot
  // pass.
  KeyRead first = KeyRead::End;
  KeyRead second = KeyRead::End;
  unsigned char key = 0;
  bool terminal = false;
  {
    StandardDescriptor stdinFromTerminal(STDIN_FILENO, slave);
    RealSystem system;
    terminal = system.StdinIsTerminal();
    // Nothing is typed yet, so this read gives None, but it is the one that makes the terminal
    // raw.
    first = system.ReadKeyByte(key);
    tcgetattr(slave, &during);
    // Without canonical mode a single byte is a key at once, with no Enter.
    if (write(master, "x", 1) == 1) {
      // Up to 100 waits of 20 ms give the byte about two seconds to come through the terminal.
      for (int i = 0; i < 100 && second != KeyRead::Byte; ++i) {
        system.WaitForKey(20);
        second = system.ReadKeyByte(key);
      }
    }
  }
  struct termios after;
  tcgetattr(slave, &after);
  close(slave);
  close(master);

  EXPECT_TRUE(terminal);
  EXPECT_EQ(first, KeyRead::None);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  // Signal keys stay on, so that Ctrl-C still sends a signal while the terminal is raw.
  EXPECT_NE(during.c_lflag & ISIG, 0u);
  // VMIN and VTIME at 0 make a read return at once, with no bytes when nothing was typed.
  EXPECT_EQ(during.c_cc[VMIN], 0);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  EXPECT_EQ(second, KeyRead::Byte);
  EXPECT_EQ(key, 'x');
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

struct Pty {
  int master = -1;
  int slave = -1;            // -1 when no terminal could be made
  struct termios before {};  // the slave's settings as it was opened
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // Returning here leaves slave at -1 for the test to check; the destructor still closes the
    // master if it was opened.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave >= 0 && tcgetattr(slave, &before) != 0) {
      close(slave);
      slave = -1;
    }
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// Waits at most ten seconds for the child; kills it after that.
int WaitForChild(pid_t child) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10000);
  }
  // The second waitpid collects the killed child. Its status then tells of SIGKILL, so the
  // callers' checks fail.
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return status;
}

// In a child whose standard input is a terminal: the first key read makes it
// raw, or the child ends with status 3.
struct termios TakeTerminalRaw(RealSystem& system) {
  unsigned char byte = 0;
  system.ReadKeyByte(byte);
  struct termios raw;
  tcgetattr(STDIN_FILENO, &raw);
  // Still in line mode, the terminal was never taken, and later checks that it was restored would
  // prove nothing.
  if (raw.c_lflag & ICANON) _exit(3);
  return raw;
}

enum class Ending { Exit, QuitSignal, AbortSignal };

TEST(RealSystemEndingTest, TerminalIsRestoredOnEveryWayOut) {
  for (Ending ending : {Ending::Exit, Ending::QuitSignal, Ending::AbortSignal}) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Keeps the abort below from leaving a core file.
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      dup2(pty.slave, STDIN_FILENO);
      // Never destroyed: only the exit handler or the signal handler restores.
      auto* system = new RealSystem;
      TakeTerminalRaw(*system);
      if (ending == Ending::QuitSignal) {
        // Only noted, like Ctrl-C: the program ends the run itself.
        raise(SIGQUIT);
        exit(system->PendingSignal() == SIGQUIT ? 0 : 4);
      }
      if (ending == Ending::AbortSignal) abort();
      // exit runs the exit handlers, which _exit would skip, and one of them has to restore the
      // terminal here.
      exit(0);
    }
    const int status = WaitForChild(child);
    struct termios after;
    // The parent kept the slave open, so the terminal and its settings outlive the child and can
    // be read here.
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    const int which = static_cast<int>(ending);
    switch (ending) {
      case Ending::Exit:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        break;
      case Ending::QuitSignal:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        break;
      case Ending::AbortSignal:
        // The signal must still end the child: its handler may restore the terminal but not
        // swallow the abort.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        break;
    }
    EXPECT_EQ(after.c_lflag, pty.before.c_lflag) << which;
    EXPECT_EQ(after.c_iflag, pty.before.c_iflag) << which;
  }
}

// Waits at most ten seconds for the child to stop or end; false after that.
bool WaitForStopOrEnd(pid_t child, int& status) {
  for (int i = 0; i < 1000; ++i) {
    // WUNTRACED also reports a child that has stopped; WaitForChild, without it, would go on
    // waiting.
    if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) return true;
    usleep(10000);
  }
  return false;
}

TEST(RealSystemEndingTest, CtrlZHandsTheTerminalBackAndContinuingTakesItAgain) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own whose parent is in another group of the session, so
    // that the kernel does not discard a stop signal as it does for an
    // orphaned group.
    setpgid(0, 0);
    dup2(pty.slave, STDIN_FILENO);
    RealSystem system;
    const struct termios raw = TakeTerminalRaw(system);
    // The child stops here, with the terminal given back, and goes on to the next line when the
    // parent sends SIGCONT.
    raise(SIGTSTP);
    // Continued: raw again, with the same settings as before the stop.
    struct termios again;
    tcgetattr(STDIN_FILENO, &again);
    _exit(again.c_lflag == raw.c_lflag && again.c_iflag == raw.c_iflag && again.c_cc[VMIN] == 0 &&
                  again.c_cc[VTIME] == 0
              ? 0
              : 4);
  }
  int status = 0;
  if (!WaitForStopOrEnd(child, status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child neither stopped nor ended";
  }
  struct termios stopped;
  // Read before SIGCONT is sent, because the child makes the terminal raw again as soon as it goes
  // on.
  const bool stoppedRead = tcgetattr(pty.slave, &stopped) == 0;
  // Sent before the assertions, since one that failed would return and leave a stopped child
  // behind.
  kill(child, SIGCONT);
  const bool wasStopped = WIFSTOPPED(status);
  // A child that ended without stopping has already been collected, so waiting again would find
  // nothing.
  if (wasStopped) status = WaitForChild(child);
  ASSERT_TRUE(wasStopped) << status;
  ASSERT_TRUE(stoppedRead);
  EXPECT_EQ(stopped.c_lflag, pty.before.c_lflag);
  EXPECT_EQ(stopped.c_iflag, pty.before.c_iflag);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace host
