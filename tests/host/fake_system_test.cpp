/*
 * Pins down how the in-memory FakeSystem behaves, so that tests built on it can trust its answers.
 * Each test makes its own fake, sets up entries with the Add and Set calls, then works through the
 * System-style calls, which return 0 or an errno value and hand results back through reference
 * arguments. The outcome is read back from the fake itself: contents, name order, open descriptor
 * counts, and the created, renamed and removed records. Files, descriptors, clock, keys and
 * injected failures are state of one fake, so the order of the calls within a test matters.
 */
#include "support/fake/fake_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/list_names.h"

namespace host {
namespace {

// Reads from the descriptor's current position, not from the start of the file. The seven-byte
// buffer makes longer texts take several reads, which also checks that the position moves on. An
// error ends the loop just as the end of the file does, so a failed read shows up as a short text.
std::string ReadAll(System& system, int fd) {
  std::string text;
  char buffer[7];
  size_t got = 0;
  while (system.Read(fd, buffer, sizeof buffer, got) == 0 && got > 0) text.append(buffer, got);
  return text;
}

// Returns the error of the write and leaves the count in written. Both matter together: on a full
// disk the call can return ENOSPC and still have stored some bytes.
int WriteText(System& system, int fd, const std::string& text, size_t& written) {
  return system.Write(fd, text.data(), text.size(), written);
}

// Adding a file also makes its missing parent directories, so /d needs no call of its own. Names
// are listed as they were added, not sorted, which lets tests tell directory order from
// alphabetical order.
TEST(FakeSystemTest, DirectoryKeepsInsertionOrder) {
  FakeSystem fake;
  fake.AddFile("/d/zeta", "z");
  fake.AddFile("/d/alpha", "a");
  fake.AddDirectory("/d/mid");
  fake.AddFile("/d/beta", "b");
  std::vector<std::string> names;
  ASSERT_EQ(tvxtest::ListNames(fake, "/d", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
  EXPECT_EQ(fake.listDirectoryCalls, 1);

  // A rename over an existing name keeps that name's place; a new name goes last.
  ASSERT_EQ(fake.Rename("/d/beta", "/d/alpha"), 0);
  ASSERT_EQ(fake.Rename("/d/zeta", "/d/omega"), 0);
  // The list goes from zeta, alpha, mid, beta to zeta, alpha, mid when beta takes alpha's place,
  // then to alpha, mid, omega when zeta leaves and omega is appended.
  EXPECT_EQ(fake.Names("/d"), (std::vector<std::string>{"alpha", "mid", "omega"}));
  EXPECT_EQ(fake.Contents("/d/alpha"), "b");
}

// The walk is depth first: /d/sub/x is seen before /d/alpha, because sub was added before alpha
// and is finished before its next sibling. The root directory itself is not reported.
TEST(FakeSystemTest, VisitTreeGoesParentsFirstInDirectoryOrder) {
  FakeSystem fake;
  // The third argument is the modification time in seconds, which the visitor checks below.
  fake.AddFile("/d/zeta", "z", 1000);
  fake.AddFile("/d/sub/x", "xx");
  fake.AddDirectory("/e");
  fake.AddFile("/d/alpha", "a");
  std::vector<std::string> seen;
  fake.VisitTree([&](const std::string& path, const FileInfo& info, const std::string& contents) {
    // One string holds both kind and contents: a directory ends in a slash, a file in an equals
    // sign and its text.
    seen.push_back(path + (info.type == FileType::Directory ? "/" : "=" + contents));
    if (path == "/d/zeta") {
      EXPECT_EQ(info.mtimeSeconds, 1000);
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"/d/", "/d/zeta=z", "/d/sub/", "/d/sub/x=xx",
                                            "/d/alpha=a", "/e/"}));
}

// One failing open; what is printed with a mismatch to tell the cases apart.
struct OpenCase {
  const char* what;
  const char* path;
  unsigned flags;
  int error;
};

// The cases share one tree and run in turn, which works because a failed open must change nothing.
TEST(FakeSystemTest, OpenFailsWithPosixErrors) {
  const OpenCase cases[] = {
      {"missing file", "/d/none", kOpenRead, ENOENT},
      {"missing directory on the way", "/none/f", kOpenWrite | kOpenCreate, ENOENT},
      {"file used as directory", "/d/file/f", kOpenRead, ENOTDIR},
      {"file with trailing slash", "/d/file/", kOpenRead, ENOTDIR},
      {"directory opened for writing", "/d/sub", kOpenWrite, EISDIR},
      {"exclusive create of an existing name", "/d/file", kOpenWrite | kOpenCreate | kOpenExclusive,
       EEXIST},
      {"unreadable file read", "/d/secret", kOpenRead, EACCES},
      {"read-only file written", "/d/readonly", kOpenWrite, EACCES},
      {"fifo without reader written", "/d/fifo", kOpenWrite | kOpenNonBlocking, ENXIO},
      {"empty path", "", kOpenRead, ENOENT},
  };
  FakeSystem fake;
  fake.AddFile("/d/file", "x");
  fake.AddDirectory("/d/sub");
  fake.AddFile("/d/secret", "s");
  fake.SetUnreadable("/d/secret");
  // The last two arguments are the modification time and the permission bits; 0444 has no write
  // bit, so opening for writing gives EACCES.
  fake.AddFile("/d/readonly", "r", 0, 0444);
  fake.AddSpecial("/d/fifo");
  for (const auto& c : cases) {
    // Starts at a value other than -1, so the check below proves that a failing Open itself sets
    // the descriptor to -1.
    int fd = 99;
    EXPECT_EQ(fake.Open(c.path, c.flags, 0644, fd), c.error) << c.what;
    EXPECT_EQ(fd, -1) << c.what;
  }
  // The cases with kOpenCreate must not leave a descriptor, a record or a new name behind.
  EXPECT_EQ(fake.OpenFileCount(), 0);
  EXPECT_TRUE(fake.created.empty());
  EXPECT_EQ(fake.Names("/d"),
            (std::vector<std::string>{"file", "sub", "secret", "readonly", "fifo"}));
}

// Being unreadable is kept apart from the permission to write: Stat reports readable as false
// while ownerWritable stays true, and an open for writing alone succeeds.
TEST(FakeSystemTest, UnreadableFileMayStillBeWrittenAndStatSaysSo) {
  FakeSystem fake;
  fake.AddFile("/secret", "s");
  fake.SetUnreadable("/secret");
  FileInfo info;
  ASSERT_EQ(fake.Stat("/secret", info), 0);
  EXPECT_FALSE(info.readable);
  EXPECT_TRUE(info.ownerWritable);
  int fd = -1;
  EXPECT_EQ(fake.Open("/secret", kOpenWrite, 0, fd), 0);
  EXPECT_EQ(fake.Close(fd), 0);
}

TEST(FakeSystemTest, CreateAppliesUmaskStampsWithNowAndRecords) {
  FakeSystem fake;
  fake.AddDirectory("/dst");
  fake.SetCurrentDirectory("/dst");
  int fd = -1;
  fake.AddDirectory("/dst/sub");
  // The path is taken from the current directory and cleaned of the dots and the doubled slash, so
  // the record below holds /dst/new.txt rather than the text given here.
  ASSERT_EQ(fake.Open("sub/..//new.txt", kOpenWrite | kOpenCreate | kOpenExclusive, 0666, fd), 0);
  size_t written = 0;
  EXPECT_EQ(WriteText(fake, fd, "hello", written), 0);
  EXPECT_EQ(written, 5u);
  FileInfo info;
  ASSERT_EQ(fake.FileStat(fd, info), 0);
  EXPECT_EQ(info.type, FileType::Regular);
  // The requested 0666 loses the bits of the default umask 022, which leaves 0644.
  EXPECT_EQ(info.permissions, 0644u);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.mtimeSeconds, 737474709);  // 1993-05-15 14:05:09
  ASSERT_EQ(fake.Close(fd), 0);
  EXPECT_EQ(fake.created, (std::vector<std::string>{"/dst/new.txt"}));
  EXPECT_EQ(fake.Contents("/dst/new.txt"), "hello");
}

// The mode given at creation governs later opens, not the descriptor that created the file. POSIX
// works the same way, and a copy can thus fill a file that is read-only from the start.
TEST(FakeSystemTest, ReadOnlyCreateModeStillGivesAWritableDescriptor) {
  FakeSystem fake;
  int fd = -1;
  ASSERT_EQ(fake.Open("/f", kOpenWrite | kOpenCreate | kOpenExclusive, 0444, fd), 0);
  size_t written = 0;
  EXPECT_EQ(WriteText(fake, fd, "ok", written), 0);
  EXPECT_FALSE(fake.InfoOf("/f").ownerWritable);
  fake.Close(fd);
}

TEST(FakeSystemTest, TruncateOnOpenAndPositions) {
  FakeSystem fake;
  fake.AddFile("/f", "0123456789");
  int fd = -1;
  ASSERT_EQ(fake.Open("/f", kOpenRead | kOpenWrite, 0, fd), 0);
  // Position 8 of a ten-byte file: ABCD replaces 8 and 9 and extends the file to twelve bytes.
  ASSERT_EQ(fake.Seek(fd, 8), 0);
  size_t written = 0;
  ASSERT_EQ(WriteText(fake, fd, "ABCD", written), 0);
  EXPECT_EQ(fake.Contents("/f"), "01234567ABCD");
  // Seeking past the end is allowed. The write at 14 fills bytes 12 and 13 with zeros, so the file
  // has 15 bytes; the expected string needs its length spelled out because it contains NULs.
  ASSERT_EQ(fake.Seek(fd, 14), 0);
  ASSERT_EQ(WriteText(fake, fd, "Z", written), 0);
  EXPECT_EQ(fake.Contents("/f"), std::string("01234567ABCD\0\0Z", 15));
  ASSERT_EQ(fake.Seek(fd, 10), 0);
  EXPECT_EQ(ReadAll(fake, fd), std::string("CD\0\0Z", 5));
  ASSERT_EQ(fake.Truncate(fd, 3), 0);
  EXPECT_EQ(fake.Contents("/f"), "012");
  fake.Close(fd);

  // With kOpenTruncate the file is emptied by the open itself, before any write.
  ASSERT_EQ(fake.Open("/f", kOpenWrite | kOpenTruncate, 0, fd), 0);
  EXPECT_EQ(fake.Contents("/f"), "");
  char byte;
  size_t got = 0;
  EXPECT_EQ(fake.Read(fd, &byte, 1, got), EBADF);  // opened for writing only
  fake.Close(fd);
}

// Calls on a descriptor that was closed, or on a number this test was not given, return EBADF
// instead of reaching a file.
TEST(FakeSystemTest, ClosedDescriptorsGiveEbadf) {
  FakeSystem fake;
  fake.AddFile("/f", "x");
  int fd = -1;
  ASSERT_EQ(fake.Open("/f", kOpenRead, 0, fd), 0);
  EXPECT_EQ(fake.OpenFileCount(), 1);
  ASSERT_EQ(fake.Close(fd), 0);
  EXPECT_EQ(fake.OpenFileCount(), 0);
  char byte;
  size_t count = 0;
  FileInfo info;
  EXPECT_EQ(fake.Close(fd), EBADF);
  EXPECT_EQ(fake.Read(fd, &byte, 1, count), EBADF);
  EXPECT_EQ(fake.Write(fd, &byte, 1, count), EBADF);
  EXPECT_EQ(fake.FileStat(fd, info), EBADF);
  EXPECT_EQ(fake.SetModificationTime(fd, 1, 0), EBADF);
  EXPECT_EQ(fake.Write(fd + 100, &byte, 1, count), EBADF);
}

// A descriptor belongs to the file, not to its name. The old contents stay readable after the name
// /d/dest leads to the new file.
TEST(FakeSystemTest, RenameReplacesTargetWhileOpenDescriptorsKeepOldFile) {
  FakeSystem fake;
  fake.AddFile("/d/dest", "old");
  fake.AddFile("/d/.tmp", "new");
  int fd = -1;
  ASSERT_EQ(fake.Open("/d/dest", kOpenRead, 0, fd), 0);
  ASSERT_EQ(fake.Rename("/d/.tmp", "/d/dest"), 0);
  EXPECT_EQ(ReadAll(fake, fd), "old");
  fake.Close(fd);
  EXPECT_EQ(fake.Contents("/d/dest"), "new");
  EXPECT_FALSE(fake.Exists("/d/.tmp"));
  EXPECT_EQ(fake.renamed, (std::vector<std::string>{"/d/.tmp -> /d/dest"}));
  // A target replaced by a rename is recorded under renamed, not as a removal.
  EXPECT_TRUE(fake.removed.empty());
}

// Covers the refusals first, while the tree is unchanged, then one rename that succeeds.
TEST(FakeSystemTest, RenameErrors) {
  FakeSystem fake;
  fake.AddFile("/d/f", "x");
  fake.AddFile("/d/sub/inner", "y");
  fake.AddDirectory("/d/empty");
  EXPECT_EQ(fake.Rename("/d/none", "/d/g"), ENOENT);
  EXPECT_EQ(fake.Rename("/d/f", "/nowhere/g"), ENOENT);
  EXPECT_EQ(fake.Rename("/d/f", "/d/sub"), EISDIR);
  EXPECT_EQ(fake.Rename("/d/empty", "/d/f"), ENOTDIR);
  EXPECT_EQ(fake.Rename("/d/empty", "/d/sub"), ENOTEMPTY);
  // A directory cannot be moved below itself, as it would be cut off from the tree.
  EXPECT_EQ(fake.Rename("/d/sub", "/d/sub/deeper"), EINVAL);
  // Renaming a name to itself succeeds but does nothing, so it leaves no record, like the failures
  // before it.
  EXPECT_EQ(fake.Rename("/d/f", "/d/f"), 0);
  EXPECT_TRUE(fake.renamed.empty());
  // The entries below a directory move with it: inner is now found under /moved.
  ASSERT_EQ(fake.Rename("/d/sub", "/moved"), 0);
  EXPECT_EQ(fake.Contents("/moved/inner"), "y");
}

// Unlink takes files, not directories. The relative name f is resolved against /d, and the record
// holds the full path.
TEST(FakeSystemTest, UnlinkRemovesAndRecords) {
  FakeSystem fake;
  fake.AddFile("/d/f", "x");
  fake.SetCurrentDirectory("/d");
  EXPECT_EQ(fake.Unlink("/d"), EISDIR);
  EXPECT_EQ(fake.Unlink("g"), ENOENT);
  ASSERT_EQ(fake.Unlink("f"), 0);
  EXPECT_FALSE(fake.Exists("/d/f"));
  EXPECT_EQ(fake.removed, (std::vector<std::string>{"/d/f"}));
  FileInfo info;
  EXPECT_EQ(fake.Stat("/d/f", info), ENOENT);
  // After a failed Stat the type reads Missing, so a caller can look at info without keeping the
  // error.
  EXPECT_EQ(info.type, FileType::Missing);
}

TEST(FakeSystemTest, StatDescribesEntries) {
  FakeSystem fake;
  fake.AddFile("/f", "abc", 1000, 0640);
  fake.SetModificationTimeOf("/f", 1000, 250);
  fake.AddSpecial("/fifo");
  FileInfo file;
  ASSERT_EQ(fake.Stat("/f", file), 0);
  EXPECT_EQ(file.type, FileType::Regular);
  EXPECT_EQ(file.size, 3);
  EXPECT_EQ(file.permissions, 0640u);
  EXPECT_EQ(file.mtimeSeconds, 1000);
  EXPECT_EQ(file.mtimeNanoseconds, 250);
  FileInfo fifo;
  ASSERT_EQ(fake.Lstat("/fifo", fifo), 0);
  EXPECT_EQ(fifo.type, FileType::Other);
  // Entries have distinct inode numbers, which matters to code that compares identities to tell
  // whether two paths are the same file.
  EXPECT_NE(fifo.identity.inode, file.identity.inode);
  FileInfo root;
  ASSERT_EQ(fake.Stat("/", root), 0);
  EXPECT_EQ(root.type, FileType::Directory);
  std::vector<std::string> names;
  EXPECT_EQ(tvxtest::ListNames(fake, "/f", names), ENOTDIR);
  EXPECT_EQ(tvxtest::ListNames(fake, "/none", names), ENOENT);
}

// A special entry has no contents: the first read succeeds with zero bytes, which ReadAll takes as
// the end.
TEST(FakeSystemTest, SpecialEntryReadsAsEmpty) {
  FakeSystem fake;
  fake.AddSpecial("/fifo");
  int fd = -1;
  ASSERT_EQ(fake.Open("/fifo", kOpenRead | kOpenNonBlocking, 0, fd), 0);
  EXPECT_EQ(ReadAll(fake, fd), "");
  fake.Close(fd);
}

// Seconds and nanoseconds are stored separately, and a time set through a descriptor is visible by
// path at once, before the descriptor is closed.
TEST(FakeSystemTest, ModificationTimeSetByDescriptorAndPath) {
  FakeSystem fake;
  fake.AddFile("/f", "x", 5);
  int fd = -1;
  ASSERT_EQ(fake.Open("/f", kOpenWrite, 0, fd), 0);
  ASSERT_EQ(fake.SetModificationTime(fd, 123456789, 987654321), 0);
  EXPECT_EQ(fake.InfoOf("/f").mtimeSeconds, 123456789);
  EXPECT_EQ(fake.InfoOf("/f").mtimeNanoseconds, 987654321);
  fake.Close(fd);
  ASSERT_EQ(fake.SetModificationTimeByPath("/f", 42, 7), 0);
  EXPECT_EQ(fake.InfoOf("/f").mtimeSeconds, 42);
  EXPECT_EQ(fake.SetModificationTimeByPath("/g", 42, 7), ENOENT);
}

TEST(FakeSystemTest, DiskCapacityWritesWhatFitsThenEnospc) {
  FakeSystem fake;
  fake.AddFile("/existing", "12345");
  // Existing files count towards the capacity: 10 less the 5 bytes of /existing leaves 5 for /new.
  fake.SetDiskCapacity(10);
  int fd = -1;
  ASSERT_EQ(fake.Open("/new", kOpenWrite | kOpenCreate, 0644, fd), 0);
  size_t written = 0;
  EXPECT_EQ(WriteText(fake, fd, "abc", written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(WriteText(fake, fd, "defg", written), ENOSPC);
  // After abc there is room for 2 bytes, so de is stored and fg is not. The error comes with a
  // count that is not zero, and a caller has to look at both.
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(WriteText(fake, fd, "h", written), ENOSPC);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(fake.Contents("/new"), "abcde");
  // Overwriting within the file needs no new space.
  ASSERT_EQ(fake.Seek(fd, 0), 0);
  EXPECT_EQ(WriteText(fake, fd, "XY", written), 0);
  fake.Close(fd);
  EXPECT_EQ(fake.Contents("/new"), "XYcde");

  // Removing a file frees its space.
  ASSERT_EQ(fake.Unlink("/existing"), 0);
  ASSERT_EQ(fake.Open("/new", kOpenWrite, 0, fd), 0);
  // With /existing gone, the 5 bytes of /new leave 5 free. Writing 5 more from position 5 fills
  // the disk to exactly 10, which still succeeds.
  ASSERT_EQ(fake.Seek(fd, 5), 0);
  EXPECT_EQ(WriteText(fake, fd, "12345", written), 0);
  fake.Close(fd);
}

// The name is gone, but the held descriptor keeps the 5 bytes in use. Of the capacity of 8 only 3
// remain, so abc fits and def does not.
TEST(FakeSystemTest, UnlinkedButOpenFileStillTakesSpace) {
  FakeSystem fake;
  fake.AddFile("/f", "12345");
  fake.SetDiskCapacity(8);
  int held = -1;
  ASSERT_EQ(fake.Open("/f", kOpenRead, 0, held), 0);
  ASSERT_EQ(fake.Unlink("/f"), 0);
  int fd = -1;
  ASSERT_EQ(fake.Open("/g", kOpenWrite | kOpenCreate, 0644, fd), 0);
  size_t written = 0;
  EXPECT_EQ(WriteText(fake, fd, "abcdef", written), ENOSPC);
  EXPECT_EQ(written, 3u);
  fake.Close(fd);
  fake.Close(held);
}

// FailNext makes the coming calls of one operation fail with the given error, then lets the
// operation work again.
TEST(FakeSystemTest, FailNextCountsDown) {
  FakeSystem fake;
  fake.AddFile("/f", "x");
  fake.FailNext(FakeSystem::Op::Open, EMFILE, 2);
  int fd = -1;
  EXPECT_EQ(fake.Open("/f", kOpenRead, 0, fd), EMFILE);
  EXPECT_EQ(fake.Open("/f", kOpenRead, 0, fd), EMFILE);
  ASSERT_EQ(fake.Open("/f", kOpenRead, 0, fd), 0);
  // Calls made to fail are counted too: two failures and one success.
  EXPECT_EQ(fake.openCalls, 3);

  // Without a count, one call fails. The failed read does not use up the byte, which the next read
  // still gets.
  fake.FailNext(FakeSystem::Op::Read, EIO);
  char byte;
  size_t got = 0;
  EXPECT_EQ(fake.Read(fd, &byte, 1, got), EIO);
  EXPECT_EQ(fake.Read(fd, &byte, 1, got), 0);
  EXPECT_EQ(got, 1u);

  fake.FailNext(FakeSystem::Op::Close, EIO);
  EXPECT_EQ(fake.Close(fd), EIO);
  // A close that reports an error has released its descriptor all the same, so the caller must not
  // close it again.
  EXPECT_EQ(fake.OpenFileCount(), 0);

  fake.FailNext(FakeSystem::Op::Rename, EXDEV);
  EXPECT_EQ(fake.Rename("/f", "/g"), EXDEV);
  fake.FailNext(FakeSystem::Op::Unlink, EBUSY);
  EXPECT_EQ(fake.Unlink("/f"), EBUSY);
  fake.FailNext(FakeSystem::Op::Stat, EIO);
  FileInfo info;
  EXPECT_EQ(fake.Stat("/f", info), EIO);
  fake.FailNext(FakeSystem::Op::ListDirectory, EIO);
  std::vector<std::string> names;
  EXPECT_EQ(tvxtest::ListNames(fake, "/", names), EIO);
  fake.FailNext(FakeSystem::Op::SetTime, EPERM);
  EXPECT_EQ(fake.SetModificationTimeByPath("/f", 1, 0), EPERM);
  // The rename and the unlink that were made to fail had no effect: /f is still there under its
  // old name.
  EXPECT_TRUE(fake.Exists("/f"));
  EXPECT_EQ(fake.Stat("/f", info), 0);
}

TEST(FakeSystemTest, FailNextWriteLeavesFileUntouched) {
  FakeSystem fake;
  int fd = -1;
  ASSERT_EQ(fake.Open("/f", kOpenWrite | kOpenCreate, 0644, fd), 0);
  fake.FailNext(FakeSystem::Op::Write, EIO);
  // Starts at 7 so that the 0 below shows the failing write reset the count.
  size_t written = 7;
  EXPECT_EQ(WriteText(fake, fd, "abc", written), EIO);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(fake.Contents("/f"), "");
  fake.Close(fd);
}

// Until it is enabled, CopyRange answers ENOSYS, as on a host without such a call, so callers have
// to fall back to reading and writing.
TEST(FakeSystemTest, CopyRangeDisabledByDefault) {
  FakeSystem fake;
  fake.AddFile("/src", "0123456789");
  int in = -1, out = -1;
  ASSERT_EQ(fake.Open("/src", kOpenRead, 0, in), 0);
  ASSERT_EQ(fake.Open("/dst", kOpenWrite | kOpenCreate, 0644, out), 0);
  size_t copied = 9;
  EXPECT_EQ(fake.CopyRange(in, out, 100, copied), ENOSYS);
  EXPECT_EQ(copied, 0u);

  fake.EnableCopyRange(true);
  // Copying starts at the source position. From 2 there are 8 bytes left: the calls give 3, then 5
  // of the 100 asked for, then 0.
  ASSERT_EQ(fake.Seek(in, 2), 0);
  ASSERT_EQ(fake.CopyRange(in, out, 3, copied), 0);
  EXPECT_EQ(copied, 3u);
  ASSERT_EQ(fake.CopyRange(in, out, 100, copied), 0);
  EXPECT_EQ(copied, 5u);
  ASSERT_EQ(fake.CopyRange(in, out, 100, copied), 0);
  EXPECT_EQ(copied, 0u);  // end of the source
  EXPECT_EQ(fake.Contents("/dst"), "23456789");
  fake.Close(in);
  fake.Close(out);
}

TEST(FakeSystemTest, KeysComeOneByOneThenNoneOrEnd) {
  FakeSystem fake;
  unsigned char byte = 0;
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::None);
  // The length is given because the text holds a NUL, which must arrive as a key byte like the
  // others.
  fake.QueueKeys(std::string("a\0;", 3));
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::Byte);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::Byte);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::Byte);
  EXPECT_EQ(byte, ';');
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::None);
  fake.QueueKeys("o");
  // Ending the keys does not drop those queued: o is delivered first, and End is then repeated on
  // further reads.
  fake.EndKeys();
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::Byte);
  EXPECT_EQ(byte, 'o');
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::End);
  EXPECT_EQ(fake.ReadKeyByte(byte), KeyRead::End);
}

// No real time passes in the test. The clock adds up the waits, 30 and 20 giving 50, so timing in
// tests is exact.
TEST(FakeSystemTest, MonotonicClockMovesOnlyByWaits) {
  FakeSystem fake;
  EXPECT_EQ(fake.MonotonicMilliseconds(), 0u);
  fake.SleepMilliseconds(30);
  fake.WaitForKey(20);  // no key: the whole wait passes
  EXPECT_EQ(fake.MonotonicMilliseconds(), 50u);
  fake.QueueKeys("x");
  fake.WaitForKey(1000);  // a key is waiting: returns at once
  EXPECT_EQ(fake.MonotonicMilliseconds(), 50u);
  fake.AdvanceMilliseconds(5);
  EXPECT_EQ(fake.MonotonicMilliseconds(), 55u);
}

// Having no time zone makes the results the same on each machine. Besides the epoch, the cases
// cover a leap day in 2000, a year past 2038 and a second before 1970.
TEST(FakeSystemTest, LocalTimeIsUtc) {
  struct Case {
    int64_t seconds;
    LocalTime time;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {315532800, {1980, 1, 1, 0, 0, 0, 0}},
      {737474709, {1993, 5, 15, 14, 5, 9, 0}},
      {951825600, {2000, 2, 29, 12, 0, 0, 0}},
      {4354819198, {2107, 12, 31, 23, 59, 58, 0}},
      {-1, {1969, 12, 31, 23, 59, 59, 0}},
  };
  FakeSystem fake;
  for (const auto& c : cases) {
    LocalTime t = fake.ToLocalTime(c.seconds);
    EXPECT_EQ(t.year, c.time.year) << c.seconds;
    EXPECT_EQ(t.month, c.time.month) << c.seconds;
    EXPECT_EQ(t.day, c.time.day) << c.seconds;
    EXPECT_EQ(t.hour, c.time.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.time.minute) << c.seconds;
    EXPECT_EQ(t.second, c.time.second) << c.seconds;
    // The way back must give the same second, so the table checks both directions.
    EXPECT_EQ(fake.FromLocalTime(c.time), c.seconds);
  }
  // Fields out of range carry over as with mktime.
  EXPECT_EQ(fake.FromLocalTime({1993, 13, 1, 0, 0, 0, 0}), fake.FromLocalTime({1994, 1, 1}));
  // 1993 is not a leap year, so 29 February is 1 March. The fields left out of the shorter value
  // are zero.
  EXPECT_EQ(fake.FromLocalTime({1993, 2, 29, 0, 0, 0, 0}), fake.FromLocalTime({1993, 3, 1}));
}

// The defaults other tests rely on: a fixed date, umask 022, the root as current directory, no
// terminal and an unset environment variable.
TEST(FakeSystemTest, NowAndSurroundings) {
  FakeSystem fake;
  LocalTime now = fake.Now();
  EXPECT_EQ(now.year, 1993);
  EXPECT_EQ(now.month, 5);
  EXPECT_EQ(now.day, 15);
  EXPECT_EQ(now.hour, 14);
  EXPECT_EQ(now.minute, 5);
  EXPECT_EQ(now.second, 9);
  EXPECT_EQ(now.hundredths, 0);
  fake.SetNow({2001, 2, 3, 4, 5, 6, 78});
  EXPECT_EQ(fake.Now().hundredths, 78);
  EXPECT_EQ(fake.Umask(), 022u);
  EXPECT_EQ(fake.CurrentDirectory(), "/");
  EXPECT_FALSE(fake.Environment("TOVRINAX_DRIVES").has_value());
  fake.SetEnvironment("TOVRINAX_DRIVES", "D=/backup");
  EXPECT_EQ(fake.Environment("TOVRINAX_DRIVES").value_or(""), "D=/backup");
  EXPECT_FALSE(fake.StdinIsTerminal());
  EXPECT_FALSE(fake.StdoutIsTerminal());
  fake.WriteStdout("ab");
  fake.WriteStdout("c\r\n");
  fake.FlushStdout();
  EXPECT_EQ(fake.StdoutBytes(), "abc\r\n");
  // Zero means that no signal is waiting.
  EXPECT_EQ(fake.PendingSignal(), 0);
  fake.RaiseSignal(2);
  EXPECT_EQ(fake.PendingSignal(), 2);
}

// Going up from the root stays at the root, so surplus parent steps do no harm. From /a/b, the
// path ../c.txt means /a/c.txt, which does not exist.
TEST(FakeSystemTest, PathsNormalise) {
  FakeSystem fake;
  fake.AddFile("/a/b/c.txt", "c");
  fake.SetCurrentDirectory("/a/b");
  EXPECT_EQ(fake.Contents("c.txt"), "c");
  EXPECT_EQ(fake.Contents("./../b//c.txt"), "c");
  EXPECT_EQ(fake.Contents("/../../a/./b/c.txt"), "c");
  EXPECT_EQ(fake.Contents("../../../a/b/c.txt"), "c");
  EXPECT_FALSE(fake.Exists("../c.txt"));
  FileInfo info;
  // A trailing slash is accepted on a directory; on a file, opening gives ENOTDIR.
  EXPECT_EQ(fake.Stat("../b/", info), 0);
  EXPECT_EQ(info.type, FileType::Directory);
}

}  // namespace
}  // namespace host
