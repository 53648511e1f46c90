/*
 * Drives CopyFileKeepStamp on an in-memory host and checks what a copy leaves behind: contents,
 * stamp, owner and bits, the percentages shown, the line on standard error, and no stray temporary
 * file or open descriptor. CopyFixture is a template over the host's type, so a subclass that
 * overrides Read, Write, Open, Close or CopyRange can disturb the copy at a chosen moment while
 * the same helpers drive it. A copy can report failure in its status or end the run, and the
 * helpers keep the two apart. A Run remembers directories it has looked at, so several tests
 * change the host behind that view, and others build a new Run first.
 */
#include "engine/file_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_copy_impl.h"
#include "engine/run.h"
#include "fileservices/failure_detail.h"
#include "support/fake/fake_system.h"
#include "support/hidden_names.h"
#include "support/run_ending.h"

namespace tvx {
namespace {

constexpr int64_t kSourceTime = 738'000'000;  // 1993-05-21 (UTC, the fake's local time)
// Not zero, so that a copy which kept whole seconds and lost the rest would be noticed.
constexpr int32_t kSourceNanos = 123'456'789;

// The line standard error should carry, with the C library's own text.
std::string Line(const std::string& what, const std::string& path, const std::string& reason) {
  return "tovrinax: " + what + ": " + path + ": " + reason + "\n";
}
// For a host's error number. The form above takes a reason in the program's own words, such as
// "not a regular file".
std::string Line(const std::string& what, const std::string& path, int error) {
  return Line(what, path, std::string(std::strerror(error)));
}

// The letters repeat after 26 bytes, and 12000 is no multiple of 26, so neighbouring blocks
// differ: block 0 begins with a, block 1 with u (12000 * 7 % 26 is 20). A block put in the wrong
// place therefore shows. No byte is zero, so none of these blocks can be taken for a hole.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

// A host on which another program shortens one file as soon as the copy starts
// reading it.
class ShrinkingSystem : public host::FakeSystem {
 public:
  std::string shrinkPath;
  int64_t shrinkTo = 0;
  // Remembers the descriptor under which the watched file was opened, so that Read can tell it
  // from other files.
  int Open(const std::string& path, unsigned flags, uint32_t mode, int& fd) override {
    const int error = FakeSystem::Open(path, flags, mode, fd);
    if (error == 0 && path == shrinkPath) shrinkFd_ = fd;
    return error;
  }
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    if (fd == shrinkFd_ && !shrunk_) {
      // Set before the file is cut, so that the cut happens once, at the first read of the watched
      // descriptor. By then the copy has the file open and expects its former length.
      shrunk_ = true;
      int writer = -1;
      // Called on the base class by name: the override would take this writer's descriptor for the
      // copy's own and store it in shrinkFd_.
      FakeSystem::Open(shrinkPath, host::kOpenWrite, 0, writer);
      FakeSystem::Truncate(writer, shrinkTo);
      FakeSystem::Close(writer);
    }
    return FakeSystem::Read(fd, buffer, count, got);
  }

 private:
  int shrinkFd_ = -1;
  bool shrunk_ = false;
};

// A host on which a signal arrives while the first block is being read.
class InterruptedSystem : public host::FakeSystem {
 public:
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    // The signal comes first and the read then succeeds, so the copy can't learn of it from a
    // failed read; it has to look for the signal itself.
    RaiseSignal(SIGINT);
    return FakeSystem::Read(fd, buffer, count, got);
  }
};

template <typename System = host::FakeSystem>
class CopyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    system.AddDirectory("/src");
    system.AddDirectory("/dst");
    run = std::make_unique<tvx::Run>(system, "");
  }

  void AddSource(const std::string& hostName, const std::string& contents,
                 uint32_t permissions = 0644) {
    system.AddFile("/src/" + hostName, contents, kSourceTime, permissions);
    // AddFile was given whole seconds, so the nanoseconds are set in a second step.
    system.SetModificationTimeOf("/src/" + hostName, kSourceTime, kSourceNanos);
  }

  // The status is passed by reference and goes in with the caller's value, which a copy may leave
  // as it is. What is returned is its value after the call, so a test can tell CopyDone,
  // CopyReplaced, CopyRefused and CopyInProgress apart.
  int16_t Copy(const std::string& name, std::string_view flag = "Y", int16_t status = CopyDone) {
    CopyFileKeepStamp(*run, "C:\\SRC\\" + name, "C:\\DST\\" + name, flag, status);
    return status;
  }

  // The line of a copy that fails (status CopyInProgress) for standard error.
  std::string FailedCopyLine(const std::string& name) {
    // Starts from CopyDone, so that CopyInProgress afterwards must come from the copy. The run
    // goes on after such a failure, and the line is built from the detail handed back instead of
    // being read from standard error. A missing detail gives an empty string, which then fails the
    // caller's comparison.
    int16_t status = CopyDone;
    FailureDetail failure;
    CopyFileKeepStamp(*run, "C:\\SRC\\" + name, "C:\\DST\\" + name, "Y", status, &failure);
    EXPECT_EQ(status, CopyInProgress);
    return failure.empty() ? "" : FailureLine(failure);
  }

  // The exit status of a copy that ends the run.
  int CopyEndingRun(const std::string& name) {
    // Ending gives -1 when the action returned and the run went on. That is reported as a failure
    // here, so a test that expects a stop can't pass by accident; the function returns a value,
    // which rules out a fatal assertion.
    const int status = tvxtest::Ending(run->frame, [&] { Copy(name); });
    if (status == -1) ADD_FAILURE() << "the copy did not end the run";
    return status;
  }

  // Declared before run on purpose: members are destroyed in reverse order, so the Run goes before
  // the host it works on.
  System system;
  std::unique_ptr<tvx::Run> run;
};

using FileCopyTest = CopyFixture<>;

TEST_F(FileCopyTest, NewFileGetsContentsExactStampSourceHostNameAndMaskedPermissions) {
  system.SetUmask(027);
  AddSource("ReadMe.txt", Pattern(30000), 0664);

  EXPECT_EQ(Copy("README.TXT"), CopyDone);

  // The copy was asked for as README.TXT, but a new file takes the spelling its source has on the
  // host.
  EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"ReadMe.txt"});
  EXPECT_EQ(system.Contents("/dst/ReadMe.txt"), Pattern(30000));
  const host::FileInfo info = system.InfoOf("/dst/ReadMe.txt");
  EXPECT_EQ(info.mtimeSeconds, kSourceTime);
  EXPECT_EQ(info.mtimeNanoseconds, kSourceNanos);
  // The source's 0664 less the umask 027: the group loses its write bit and others lose their read
  // bit, which leaves 0640.
  EXPECT_EQ(info.permissions, 0640u);
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(FileCopyTest, PrivateSourceStaysPrivateAndSpecialBitsAreDropped) {
  // With a umask of 0 nothing is masked out, so the loss of the set-user-ID bit from 04700 must be
  // the copy's own doing.
  system.SetUmask(0);
  AddSource("a.txt", "x", 04700);
  EXPECT_EQ(Copy("A.TXT"), CopyDone);
  EXPECT_EQ(system.InfoOf("/dst/a.txt").permissions, 0700u);
}

TEST_F(FileCopyTest, ReplacedFileKeepsItsHostNameAndPermissionsAndGetsNewContents) {
  AddSource("readme.txt", "new contents", 0644);
  // Differs from the source in spelling and in bits, so the checks below can tell which of the two
  // files the copy took them from.
  system.AddFile("/dst/README.TXT", "old", kSourceTime - 86400, 0600);

  EXPECT_EQ(Copy("README.TXT"), CopyReplaced);

  EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(system.Contents("/dst/README.TXT"), "new contents");
  EXPECT_EQ(system.InfoOf("/dst/README.TXT").permissions, 0600u);
  EXPECT_EQ(system.InfoOf("/dst/README.TXT").mtimeNanoseconds, kSourceNanos);
  // The old file is replaced by a rename, never deleted first.
  EXPECT_TRUE(system.removed.empty());
}

constexpr uint32_t kUs = 1000;
constexpr uint32_t kOther = 12345;

// A run of user kUs (in group 2000 too, umask 022), privileged or not,
// copies SRC\PROG (bits `source`) into DST once arrange has made the rest;
// the copy's information.
host::FileInfo CopyProgram(bool privileged, uint32_t source, int16_t wantStatus,
                           const std::function<void(host::FakeSystem&)>& arrange) {
  host::FakeSystem system;
  system.SetIdentity(kUs, kUs, {2000}, privileged);
  system.SetUmask(022);
  system.AddFile("/src/prog", "new program", kSourceTime, source);
  // Runs before the Run is made, so that the Run first looks at a host which is already complete.
  arrange(system);
  tvx::Run run(system, "");
  int16_t status = CopyDone;
  CopyFileKeepStamp(run, "C:\\SRC\\PROG", "C:\\DST\\PROG", "Y", status);
  EXPECT_EQ(status, wantStatus);
  EXPECT_EQ(system.Contents("/dst/prog"), "new program");
  return system.InfoOf("/dst/prog");
}

void ExpectOwnership(const host::FileInfo& info, uint32_t owner, uint32_t group,
                     uint32_t permissions) {
  EXPECT_EQ(info.owner, owner);
  EXPECT_EQ(info.group, group);
  EXPECT_EQ(info.permissions, permissions) << std::oct << info.permissions;
}

// Where owner and group can be kept, the owner's digit and the set-ID bits stay those of the old
// file, while the group and others get the bits that both files grant. Source 0444 over 0664 gives
// 0644: 6 stays, then 6 and 4 share 4, and 4 and 4 share 4. Source 0750 over 04755 gives 04750, as
// the source grants others nothing.
TEST(FileCopyOwnerTest, ReplacementKeepsOwnerAndGroupOrDropsTheRightsItCannotKeep) {
  const struct {
    std::string what;
    bool privileged;
    uint32_t source;        // the source's bits
    uint32_t owner, group;  // of the replaced file
    uint32_t permissions;
    // When the owner or group can't be kept, the set-ID bits go. If the group is lost, the new
    // group also gets no more than others had. Source 0777 over 0671 in group 5000 gives 0611: the
    // owner keeps 6, the group's 7 is cut to the 1 of others, and others keep 1.
    uint32_t wantOwner, wantGroup, wantPermissions;
  } cases[] = {
      {"privileged: another user's set-user-ID program", true, 0755, kOther, kOther, 04755, kOther,
       kOther, 04755},
      {"privileged: another user's private file", true, 0644, kOther, 54321, 0600, kOther, 54321,
       0600},
      {"privileged: set-group-ID directory program", true, 0755, kOther, 54321, 02711, kOther,
       54321, 02711},
      // The group and others get nothing that the source does not give them.
      {"privileged: private source over a file all may read", true, 0600, kOther, 54321, 0644,
       kOther, 54321, 0600},
      {"privileged: group-only source over a program all may run", true, 0750, kOther, 54321, 04755,
       kOther, 54321, 04750},
      {"privileged: source all may write, over a file of fewer rights", true, 0666, kOther, 54321,
       0640, kOther, 54321, 0640},
      {"privileged: the owner's bits stay the old file's", true, 0444, kOther, 54321, 0664, kOther,
       54321, 0644},
      {"our own set-ID program", false, 0755, kUs, kUs, 06755, kUs, kUs, 06755},
      {"ours, in another of our groups", false, 0755, kUs, 2000, 02750, kUs, 2000, 02750},
      {"ours: private source over a file all may read", false, 0600, kUs, kUs, 0666, kUs, kUs,
       0600},
      {"ours: source the group may only read", false, 0640, kUs, 2000, 0775, kUs, 2000, 0740},
      {"another user's set-user-ID program", false, 0755, kOther, kUs, 04755, kUs, kUs, 0755},
      {"another user's, in one of our groups", false, 0775, kOther, 2000, 06775, kUs, 2000, 0775},
      // Our group's members get nothing that group 5000's had and others had not.
      {"ours, in a group we are not in", false, 0755, kUs, 5000, 02750, kUs, kUs, 0700},
      {"another user's, in a group we are not in", false, 0644, kOther, 5000, 0664, kUs, kUs, 0644},
      {"another user's, group we are not in, others less", false, 0777, kOther, 5000, 0671, kUs,
       kUs, 0611},
      {"another user's, private source", false, 0600, kOther, 5000, 0666, kUs, kUs, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const host::FileInfo info =
        CopyProgram(c.privileged, c.source, CopyReplaced, [&](host::FakeSystem& system) {
          system.AddFile("/dst/prog", "old program", kSourceTime - 60, c.permissions);
          system.SetOwnerOf("/dst/prog", c.owner, c.group);
        });
    ExpectOwnership(info, c.wantOwner, c.wantGroup, c.wantPermissions);
  }
}

// A privileged run hands the new file to the source's owner and group; otherwise it belongs to the
// user who runs the copy. The bits follow the source, less the umask and the set-ID bits: 0666
// with umask 022 becomes 0644, and 06755 becomes 0755.
TEST(FileCopyOwnerTest, NewFileIsItsSourcesOwnersWhereTheRunMayGiveFilesAway) {
  const struct {
    std::string what;
    bool privileged;
    uint32_t owner, group;  // of the source
    uint32_t source;
    uint32_t wantOwner, wantGroup, wantPermissions;
  } cases[] = {
      {"privileged: another user's file", true, kOther, 54321, 0640, kOther, 54321, 0640},
      {"privileged: the umask still applies", true, kOther, 54321, 0666, kOther, 54321, 0644},
      {"privileged: never a set-ID copy", true, kOther, 54321, 06755, kOther, 54321, 0755},
      {"another user's file", false, kOther, 54321, 0644, kUs, kUs, 0644},
      {"another user's private file", false, kOther, 54321, 0600, kUs, kUs, 0600},
      {"another user's set-ID program", false, kOther, 54321, 06755, kUs, kUs, 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const host::FileInfo info =
        CopyProgram(c.privileged, c.source, CopyDone, [&](host::FakeSystem& system) {
          system.SetOwnerOf("/src/prog", c.owner, c.group);
          // In the replacement cases the old file brings its directory with it. There is none
          // here, so the directory has to be made.
          system.AddDirectory("/dst");
        });
    ExpectOwnership(info, c.wantOwner, c.wantGroup, c.wantPermissions);
  }
}

// The flag is compared whole and with its case: "YES" is refused although it begins with Y, and so
// are "y" and the empty flag. A refusal is a status and not a stop, and it leaves the old file's
// contents and stamp alone.
TEST_F(FileCopyTest, ReplaceFlagMustBeExactlyYOrO) {
  const struct {
    std::string_view flag;
    int16_t status;
  } cases[] = {{"Y", CopyReplaced}, {"O", CopyReplaced}, {"y", CopyRefused},  {"o", CopyRefused},
               {"N", CopyRefused},  {"", CopyRefused},   {"YES", CopyRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag));
    // Both files are set anew in each turn, since the turn before may have replaced the
    // destination.
    system.AddFile("/src/a.txt", "source", kSourceTime);
    system.AddFile("/dst/a.txt", "destination", kSourceTime - 60);
    EXPECT_EQ(Copy("A.TXT", c.flag), c.status);
    if (c.status == CopyRefused) {
      EXPECT_EQ(system.Contents("/dst/a.txt"), "destination");
      EXPECT_EQ(system.InfoOf("/dst/a.txt").mtimeSeconds, kSourceTime - 60);
    } else {
      EXPECT_EQ(system.Contents("/dst/a.txt"), "source");
    }
    EXPECT_EQ(system.OpenFileCount(), 0);
    EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
  }
}

TEST_F(FileCopyTest, EmptySourceKeepsCallersStatusUnlessItReplacedAFile) {
  AddSource("empty.dat", "");
  EXPECT_EQ(Copy("EMPTY.DAT"), CopyDone);
  EXPECT_EQ(system.Contents("/dst/empty.dat"), "");
  EXPECT_EQ(system.InfoOf("/dst/empty.dat").mtimeSeconds, kSourceTime);
  // The first copy left a file there, so this one replaces it and the status changes even though
  // there are no bytes to copy.
  EXPECT_EQ(Copy("EMPTY.DAT"), CopyReplaced);
}

// A percentage follows each block of 12000 bytes, rounded down: for 12001 bytes the first block
// gives 1200000 / 12001, shown as 99, and the last byte brings 100. With 30000 bytes the steps are
// 40, 80 and 100. The five characters are shown from columns 2 to 75; at 1 and 76 they are left
// out, though the line may still be ended.
TEST_F(FileCopyTest, PercentageAfterEveryBlockOnlyWhenTheNotedColumnAllowsIt) {
  const struct {
    size_t size;
    int column;
    std::string shown;  // the stream form: each cursor move ends the line
  } cases[] = {
      {0, 10, "\r\n"},
      {12000, 10, " 100%\r\n"},
      {12001, 10, "  99%\r\n 100%\r\n"},
      {30000, 10, "  40%\r\n  80%\r\n 100%\r\n"},
      {30000, 2, "  40%\r\n  80%\r\n 100%\r\n"},
      {30000, 75, "  40%\r\n  80%\r\n 100%\r\n"},
      {30000, 1, ""},
      {0, 1, "\r\n"},
      {30000, 76, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes at column " + std::to_string(c.column));
    AddSource("a.dat", Pattern(c.size));
    run->frame.screen().MoveCursor(7, c.column);
    // Cleared after the cursor is placed, so that the comparison sees the copy's own output and
    // nothing from the move.
    system.ClearStdout();
    Copy("A.DAT");
    EXPECT_EQ(system.StdoutBytes(), c.shown);
    if (c.size != 0 && c.column > 1 && c.column < 76) {
      // Columns count from 1 and the string from 0. The later percentages overwrite the earlier
      // ones in place, so the row ends with " 100%" at the column where the copy began.
      EXPECT_EQ(run->frame.screen().RowText(7).substr(c.column - 1, 5), " 100%");
    }
  }
}

TEST_F(FileCopyTest, ZeroBlocksBecomeHolesAndTheCopyIsStillExact) {
  // Four blocks, the last of 5 bytes. The x at offset 24007 falls in the third, so two zero blocks
  // come before the data and a short one after it. The second file is zeros throughout, which
  // checks that a file ending in zeros still gets its full length.
  std::string contents(3 * 12000 + 5, '\0');
  contents[12000 * 2 + 7] = 'x';
  AddSource("sparse.bin", contents);
  AddSource("zeros.bin", std::string(24000, '\0'));

  EXPECT_EQ(Copy("SPARSE.BIN"), CopyDone);
  EXPECT_EQ(Copy("ZEROS.BIN"), CopyDone);

  // Compared inside EXPECT_TRUE, so that a failure doesn't print tens of thousands of bytes.
  EXPECT_TRUE(system.Contents("/dst/sparse.bin") == contents);
  EXPECT_TRUE(system.Contents("/dst/zeros.bin") == std::string(24000, '\0'));
}

TEST_F(FileCopyTest, SameFileIsLeftAloneAndCountsAsDone) {
  AddSource("a.txt", Pattern(30000));
  int16_t status = CopyDone;
  // The two DOS paths differ in case alone and lead to one host file. Writing it would mean
  // reading and replacing the same file, so nothing is created or renamed, yet the status is that
  // of a replacement.
  CopyFileKeepStamp(*run, "C:\\SRC\\A.TXT", "C:\\SRC\\a.txt", "Y", status);
  EXPECT_EQ(status, CopyReplaced);
  EXPECT_EQ(system.Contents("/src/a.txt"), Pattern(30000));
  EXPECT_EQ(system.InfoOf("/src/a.txt").mtimeNanoseconds, kSourceNanos);
  EXPECT_TRUE(system.created.empty());
  EXPECT_TRUE(system.renamed.empty());
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(FileCopyTest, VanishedSourceFailsTheCopyAndIsNotCreatedAnew) {
  system.AddFile("/dst/gone.txt", "keep", kSourceTime);
  // A missing source fails this copy through its status and the run goes on. The destination
  // exists and the flag would allow replacing it, but it stays as it was.
  EXPECT_EQ(FailedCopyLine("GONE.TXT"),
            Line("copy from C:\\SRC\\GONE.TXT", "/src/gone.txt", ENOENT));
  EXPECT_FALSE(system.Exists("/src/gone.txt"));
  EXPECT_EQ(system.Contents("/dst/gone.txt"), "keep");
  EXPECT_TRUE(system.created.empty());
}

TEST_F(FileCopyTest, SourceRemovedBehindTheIndexFailsTheCopy) {
  AddSource("a.txt", "text");
  // Resolving first puts the name into the Run's view. The file is then removed on the host alone,
  // so the view still lists it and the copy finds out when it turns to the file itself.
  ASSERT_EQ(run->dos.Resolve("C:\\SRC\\A.TXT").status, host::PathStatus::Found);
  ASSERT_EQ(system.Unlink("/src/a.txt"), 0);
  EXPECT_EQ(Copy("A.TXT"), CopyInProgress);
  EXPECT_FALSE(system.Exists("/src/a.txt"));
  EXPECT_TRUE(system.Names("/dst").empty());
}

TEST_F(FileCopyTest, FileAppearingBehindTheViewIsNeverReplaced) {
  // A file without a name is linked; a named temporary file is renamed to a
  // new name in one step, or, where the file system cannot, after a look.
  struct Case {
    const char* name;
    bool unnamed;
    bool renameNewRefused;
  };
  for (const Case c : {Case{"unnamed", true, false}, Case{"named", false, false},
                       Case{"named, no rename to a new name", false, true}}) {
    SCOPED_TRACE(c.name);
    system.EnableUnnamedFiles(c.unnamed);
    AddSource("a.txt", "new");
    // A new Run for each way, so that it starts without a view of the directories left by the turn
    // before.
    run = std::make_unique<tvx::Run>(system, "");
    // The view has looked at the destination directory and found no such file.
    ASSERT_EQ(run->dos.Resolve("C:\\DST\\A.TXT").status, host::PathStatus::Missing);
    system.AddFile("/dst/a.txt", "never compared", kSourceTime + 86400);
    // Fails one rename, the one that would refuse an existing name, with the error of a file
    // system that lacks it. The copy then has to look for the name itself before it renames.
    if (c.renameNewRefused) system.FailNext(host::FakeSystem::Op::Rename, EINVAL);
    EXPECT_EQ(FailedCopyLine("A.TXT"),
              Line("copy to C:\\DST\\A.TXT", "/dst/a.txt",
                   std::string(std::strerror(EEXIST)) + " (made while the copy was written)"));
    EXPECT_EQ(system.Contents("/dst/a.txt"), "never compared");
    EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
    EXPECT_EQ(system.OpenFileCount(), 0);
    // Cleared away so that the next turn finds the name missing again when it resolves it.
    system.Unlink("/dst/a.txt");
  }
}

TEST_F(FileCopyTest, LongPathsAreCopiedWholeAndPathsTooLongForTheHostAreBadNames) {
  AddSource("a.txt", "older");
  // A directory name of 300 characters, which a short fixed buffer would cut; the copy has to
  // arrive under the whole name.
  const std::string longDir(300, 'L');
  system.AddDirectory("/dst/" + longDir);
  int16_t status = CopyDone;
  CopyFileKeepStamp(*run, "C:\\SRC\\A.TXT", "C:\\DST\\" + longDir + "\\A.TXT", "Y", status);
  EXPECT_EQ(status, CopyDone);
  EXPECT_EQ(system.Contents("/dst/" + longDir + "/a.txt"), "older");

  // A path too long for the host is a bad name, never cut into another.
  const std::string tooLong(4100, 'T');
  // The fake host accepts this path, so there is a file that a copy going on with it would
  // replace. Its contents are checked at the end to show that the run stopped before that.
  system.AddDirectory("/dst/" + tooLong);
  system.AddFile("/dst/" + tooLong + "/a.txt", "newer", kSourceTime + 86400);
  system.ClearStderr();
  EXPECT_EQ(tvxtest::Ending(run->frame,
                            [&] {
                              CopyFileKeepStamp(*run, "C:\\SRC\\A.TXT",
                                                "C:\\DST\\" + tooLong + "\\A.TXT", "Y", status);
                            }),
            255);
  EXPECT_NE(system.StdoutBytes().find("Bad file name"), std::string::npos);
  EXPECT_EQ(system.StderrBytes(), "tovrinax: copy to C:\\DST\\" + tooLong +
                                      "\\A.TXT: longer than the 4095 bytes of a host path\n");
  EXPECT_EQ(system.Contents("/dst/" + tooLong + "/a.txt"), "newer");
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst/" + tooLong).empty());
}

// The line names the part of the path that failed, not the file: /dst/sub when it is missing,
// /dst/plain when a file stands where a directory is needed. Drive Q: has no host path at all, so
// the line gives the DOS path and the reason.
TEST_F(FileCopyTest, DestinationPathThatCannotBeReachedNamesWhy) {
  AddSource("a.txt", "text");
  system.AddFile("/dst/plain", "");
  const struct {
    std::string dest;
    std::string line;
  } cases[] = {
      {"C:\\DST\\SUB\\A.TXT", Line("copy to C:\\DST\\SUB\\A.TXT", "/dst/sub", ENOENT)},
      {"C:\\DST\\PLAIN\\A.TXT", Line("copy to C:\\DST\\PLAIN\\A.TXT", "/dst/plain", ENOTDIR)},
      {"Q:\\A.TXT", "tovrinax: copy to Q:\\A.TXT: drive Q: is not mapped (TOVRINAX_DRIVES)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    system.ClearStderr();
    // The case before ended its run, so this one gets its own.
    run = std::make_unique<tvx::Run>(system, "");
    EXPECT_EQ(tvxtest::Ending(run->frame,
                              [&] {
                                int16_t status = CopyDone;
                                CopyFileKeepStamp(*run, "C:\\SRC\\A.TXT", c.dest, "Y", status);
                              }),
              255);
    EXPECT_EQ(system.StderrBytes(), c.line);
  }
}

// A source that exists but can't be read ends the run with status 255, unlike one that has
// vanished, which fails the single copy. The old destination is left whole.
TEST_F(FileCopyTest, UnreadableSourceStopsWithAccessErrorAndWritesNothing) {
  AddSource("secret.txt", "text");
  system.SetUnreadable("/src/secret.txt");
  system.AddFile("/dst/secret.txt", "old", kSourceTime - 60);
  EXPECT_EQ(CopyEndingRun("SECRET.TXT"), 255);
  EXPECT_NE(system.StdoutBytes().find("Path/File access error"), std::string::npos);
  EXPECT_EQ(system.StderrBytes(), Line("copy from C:\\SRC\\SECRET.TXT", "/src/secret.txt", EACCES));
  EXPECT_EQ(system.Contents("/dst/secret.txt"), "old");
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
}

TEST_F(FileCopyTest, DestinationThatCannotBeReplacedStopsWithAccessError) {
  const struct {
    std::string what;
    void (*make)(host::FakeSystem&);
    std::string reason;
  } cases[] = {
      {"read-only file",
       [](host::FakeSystem& s) { s.AddFile("/dst/a.txt", "old", kSourceTime - 60, 0444); },
       std::strerror(EACCES)},
      {"directory", [](host::FakeSystem& s) { s.AddDirectory("/dst/a.txt"); },
       std::strerror(EISDIR)},
      {"special file", [](host::FakeSystem& s) { s.AddSpecial("/dst/a.txt"); },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a host of its own, because the same path is a file, a directory or a special
    // file in turn.
    host::FakeSystem fresh;
    fresh.AddFile("/src/a.txt", Pattern(20000), kSourceTime);
    c.make(fresh);
    // Taken before the copy, to compare with afterwards. Contents are asked for when the
    // destination is a regular file, as the other two kinds have none to compare.
    const host::FileInfo before = fresh.InfoOf("/dst/a.txt");
    const std::string contentsBefore =
        before.type == host::FileType::Regular ? fresh.Contents("/dst/a.txt") : "";
    tvx::Run freshRun(fresh, "");
    const int exitStatus = tvxtest::Ending(freshRun.frame, [&] {
      int16_t status = CopyDone;
      CopyFileKeepStamp(freshRun, "C:\\SRC\\A.TXT", "C:\\DST\\A.TXT", "Y", status);
    });
    EXPECT_EQ(exitStatus, 255);
    EXPECT_NE(fresh.StdoutBytes().find("Path/File access error"), std::string::npos);
    EXPECT_EQ(fresh.StderrBytes(),
              "tovrinax: copy to C:\\DST\\A.TXT: /dst/a.txt: " + c.reason + "\n");
    EXPECT_EQ(fresh.Names("/dst"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(fresh.InfoOf("/dst/a.txt").type, before.type);
    if (before.type == host::FileType::Regular) {
      EXPECT_EQ(fresh.Contents("/dst/a.txt"), contentsBefore);
    }
    // Nothing was created at any point, so the copy turns the destination down before it makes a
    // temporary file, not after writing one.
    EXPECT_TRUE(fresh.created.empty());
    EXPECT_EQ(fresh.OpenFileCount(), 0);
  }
}

// The copy by hand (false) and the kernel's copy (true).
class EitherCopyTest : public CopyFixture<>, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CopyFixture::SetUp();
    system.EnableCopyRange(GetParam());
  }
};

TEST_P(EitherCopyTest, DiskFullMidCopyLeavesOldDestinationAndNoTemporaryFile) {
  AddSource("big.dat", Pattern(50000));
  system.AddFile("/dst/big.dat", "old destination", kSourceTime - 60);
  // The source takes 50000 bytes and the old destination 15, which leaves 20000 for a copy that
  // needs 50000. The disk therefore fills partway, after the copy has begun to write.
  system.SetDiskCapacity(50000 + 15 + 20000);

  EXPECT_EQ(CopyEndingRun("BIG.DAT"), 255);

  EXPECT_NE(system.StdoutBytes().find("Disk full"), std::string::npos);
  EXPECT_EQ(system.StderrBytes(), Line("copy to C:\\DST\\BIG.DAT", "/dst/big.dat", ENOSPC));
  EXPECT_EQ(system.Contents("/dst/big.dat"), "old destination");
  EXPECT_EQ(system.InfoOf("/dst/big.dat").mtimeSeconds, kSourceTime - 60);
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
  EXPECT_EQ(system.Contents("/src/big.dat"), Pattern(50000));
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_P(EitherCopyTest, DiskFullLineNamesTheNewFileByTheNameItWasMadeUnder) {
  // A new file takes its source's host name, whatever case the DOS name has.
  const struct {
    std::string sourceName;
    std::string dosName;
  } cases[] = {{"BIG.DAT", "BIG.DAT"}, {"Big.Dat", "BIG.DAT"}, {"big.dat", "BIG.DAT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sourceName);
    host::FakeSystem fresh;
    fresh.EnableCopyRange(GetParam());
    fresh.AddFile("/src/" + c.sourceName, Pattern(50000), kSourceTime);
    fresh.AddDirectory("/dst");
    // No old destination here, so the capacity is the source's 50000 bytes and 20000 more, again
    // too little for the copy.
    fresh.SetDiskCapacity(50000 + 20000);
    tvx::Run freshRun(fresh, "");
    EXPECT_EQ(tvxtest::Ending(freshRun.frame,
                              [&] {
                                int16_t status = CopyDone;
                                CopyFileKeepStamp(freshRun, "C:\\SRC\\" + c.dosName,
                                                  "C:\\DST\\" + c.dosName, "Y", status);
                              }),
              255);
    // Two names in one line: the DOS path as the caller gave it, and the host path in the source's
    // spelling. For Big.Dat that is C:\DST\BIG.DAT and /dst/Big.Dat.
    EXPECT_EQ(fresh.StderrBytes(),
              Line("copy to C:\\DST\\" + c.dosName, "/dst/" + c.sourceName, ENOSPC));
    EXPECT_TRUE(fresh.Names("/dst").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ByHandAndInTheKernel, EitherCopyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                           return test.param ? "Kernel" : "ByHand";
                         });

TEST_F(FileCopyTest, WriteErrorLeavesNoNewFileBehind) {
  AddSource("a.dat", Pattern(30000));
  // There was no file of this name before, so after the stop the directory must be empty.
  system.FailNext(host::FakeSystem::Op::Write, EIO);
  EXPECT_EQ(CopyEndingRun("A.DAT"), 255);
  EXPECT_NE(system.StdoutBytes().find("Device I/O error"), std::string::npos);
  EXPECT_TRUE(system.Names("/dst").empty());
}

TEST_F(FileCopyTest, FailedRenameLeavesOldDestination) {
  AddSource("a.dat", Pattern(300));
  system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
  // By the time of the rename the new contents are written in full. The old file must survive a
  // failure even at this last step, and the finished temporary file must go.
  system.FailNext(host::FakeSystem::Op::Rename, EIO);
  EXPECT_EQ(CopyEndingRun("A.DAT"), 255);
  EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
}

TEST_F(FileCopyTest, TemporaryNameInUseIsSkippedAndOneAbandonedIsRemoved) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    system.EnableUnnamedFiles(unnamed);
    AddSource("a.dat", "new");
    system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
    system.AddFile("/dst/.a.dat.1.tvx-tmp", "a live run's", 0);
    system.AddFile("/dst/.a.dat.2.tvx-tmp", "a killed run's", 0);
    system.AddFile("/dst/.a.dat.1.tmp", "another program's", 0);
    // The lock is what tells the two leftovers apart. Number 1 is held locked, as by a run still
    // at work, so the copy passes over it; number 2 has no lock and is removed. The third name
    // lacks the tvx-tmp ending and is not the copy's to touch.
    int live = -1;
    ASSERT_EQ(system.Open("/dst/.a.dat.1.tvx-tmp", host::kOpenRead, 0, live), 0);
    ASSERT_EQ(system.Lock(live), 0);
    run = std::make_unique<tvx::Run>(system, "");

    EXPECT_EQ(Copy("A.DAT"), CopyReplaced);

    EXPECT_EQ(system.Contents("/dst/a.dat"), "new");
    EXPECT_EQ(system.Contents("/dst/.a.dat.1.tvx-tmp"), "a live run's");
    EXPECT_FALSE(system.Exists("/dst/.a.dat.2.tvx-tmp"));
    EXPECT_EQ(system.Contents("/dst/.a.dat.1.tmp"), "another program's");
    EXPECT_EQ(tvxtest::HiddenNames(system, "/dst"),
              (std::vector<std::string>{".a.dat.1.tvx-tmp", ".a.dat.1.tmp"}));
    // Undone by hand, so that the second turn can set up and lock the same names again.
    system.Close(live);
    system.Unlink("/dst/.a.dat.1.tvx-tmp");
    system.Unlink("/dst/.a.dat.1.tmp");
  }
}

TEST_F(FileCopyTest, DestinationHeldOnAChannelIsNotReplaced) {
  AddSource("out.lst", "source");
  system.AddFile("/dst/out.lst", "", 0);
  // The run itself has the file open for output on channel 2, as it would a list it is writing.
  // Replacing it would leave that channel writing to a file that no longer has the name, so the
  // run stops.
  run->frame.channels().OpenChannel("C:\\DST\\OUT.LST", 2, ChannelMode::Output);
  EXPECT_EQ(CopyEndingRun("OUT.LST"), 255);
  EXPECT_NE(system.StdoutBytes().find("File already open"), std::string::npos);
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
}

using ShrinkingCopyTest = CopyFixture<ShrinkingSystem>;

TEST_F(ShrinkingCopyTest, SourceShorterThanItsLengthFailsTheCopy) {
  AddSource("a.dat", Pattern(30000));
  system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
  system.shrinkPath = "/src/a.dat";
  // Half of the 30000 bytes. The reads reach the end early, and the copy has to compare what it
  // got with the length it started from instead of taking the end of the file for success.
  system.shrinkTo = 15000;

  EXPECT_EQ(FailedCopyLine("A.DAT"),
            Line("copy from C:\\SRC\\A.DAT", "/src/a.dat",
                 "shorter than the 30000 bytes it had when the copy began"));

  EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
  EXPECT_EQ(system.OpenFileCount(), 0);
}

// A host that records how each file was opened.
class RecordingSystem : public host::FakeSystem {
 public:
  std::vector<std::pair<std::string, unsigned>> opens;
  int Open(const std::string& path, unsigned flags, uint32_t mode, int& fd) override {
    // Recorded before the call is passed on, so an open that fails is on the list as well.
    opens.emplace_back(path, flags);
    return FakeSystem::Open(path, flags, mode, fd);
  }
};

using RecordingCopyTest = CopyFixture<RecordingSystem>;

TEST_F(RecordingCopyTest, SourceIsOnlyEverOpenedForReading) {
  AddSource("a.dat", Pattern(30000));
  system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
  EXPECT_EQ(Copy("A.DAT"), CopyReplaced);
  int sourceOpens = 0;
  for (const auto& [path, flags] : system.opens) {
    if (path != "/src/a.dat") continue;
    ++sourceOpens;
    EXPECT_EQ(flags & (host::kOpenWrite | host::kOpenCreate), 0u);
  }
  // Without this count the loop would also pass on a list that lacks the source. One open means
  // that the length, the bytes and the stamp can't come from two different files of that name.
  EXPECT_EQ(sourceOpens, 1);
}

using InterruptedCopyTest = CopyFixture<InterruptedSystem>;

TEST_F(InterruptedCopyTest, SignalBetweenBlocksUndoesTheCopy) {
  AddSource("a.dat", Pattern(60000));
  system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
  // The usual status for a run ended by a signal: 128 and the signal's number, 130 for SIGINT
  // where that is 2.
  EXPECT_EQ(CopyEndingRun("A.DAT"), 128 + SIGINT);
  EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
  EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
  EXPECT_EQ(system.OpenFileCount(), 0);
}

// The screen and stream output of one copy of a file of the given size, with
// the cursor at column 10.
template <typename System>
std::pair<std::string, std::string> CopyShown(System& system, size_t size) {
  system.AddDirectory("/dst");
  system.AddFile("/src/a.dat", Pattern(size), kSourceTime);
  tvx::Run run(system, "");
  run.frame.screen().MoveCursor(7, 10);
  int16_t status = CopyDone;
  CopyFileKeepStamp(run, "C:\\SRC\\A.DAT", "C:\\DST\\A.DAT", "Y", status);
  EXPECT_EQ(status, CopyDone);
  EXPECT_TRUE(system.Contents("/dst/a.dat") == Pattern(size));
  EXPECT_EQ(system.OpenFileCount(), 0);
  // Stream and screen row are returned together, so that one comparison covers both. The row is
  // read while the Run still exists.
  return {system.StdoutBytes(), run.frame.screen().RowText(7)};
}

// A host whose kernel copy gives up with the given error after a first part.
class RefusingKernelSystem : public host::FakeSystem {
 public:
  RefusingKernelSystem() { EnableCopyRange(true); }
  // How many bytes the kernel copy carries over before it refuses; 0 refuses the first call.
  size_t allowed = 0;
  int refusal = EXDEV;
  int rangeCalls = 0;
  int CopyRange(int in, int out, size_t count, size_t& copied) override {
    // Counted before the refusal, so a test can see that the kernel's copy was tried even when it
    // moved nothing.
    ++rangeCalls;
    copied = 0;
    if (allowed == 0) return refusal;
    const int error = FakeSystem::CopyRange(in, out, std::min(count, allowed), copied);
    // Less what was really copied. Once this reaches 0, the next call gives the refusal.
    allowed -= copied;
    return error;
  }
};

TEST(KernelCopyBlocksTest, PercentagesAreThoseOfTheBlocksHoweverTheBytesWentOver) {
  // Past one stretch of the kernel copy, and a last block that is not whole.
  const size_t size = (size_t{16} << 20) + 30001;
  host::FakeSystem byHand;
  const auto expected = CopyShown(byHand, size);

  host::FakeSystem kernel;
  kernel.EnableCopyRange(true);
  EXPECT_TRUE(CopyShown(kernel, size) == expected);

  RefusingKernelSystem stopsInsideABlock;
  // The kernel stops at byte 60007, 7 bytes into the sixth block. The copy by hand has to carry on
  // from there and still show the percentages at the block ends, as if nothing had changed hands.
  stopsInsideABlock.allowed = 5 * 12000 + 7;
  EXPECT_TRUE(CopyShown(stopsInsideABlock, size) == expected);
  // One call that copied and one that refused. Fewer would mean that the change from one way to
  // the other was not tested.
  EXPECT_GE(stopsInsideABlock.rangeCalls, 2);
}

TEST(KernelCopyBlocksTest, RefusedKernelCopyCopiesByHand) {
  // EIO is among them: an error of the kernel's copy doesn't end the run by itself, because the
  // copy by hand then meets the real fault, if there is one. One call is enough to give up on the
  // kernel for the file.
  for (int refusal : {ENOSYS, EXDEV, EINVAL, EOPNOTSUPP, EIO}) {
    SCOPED_TRACE(refusal);
    RefusingKernelSystem system;
    system.refusal = refusal;
    CopyShown(system, 30000);
    EXPECT_EQ(system.rangeCalls, 1);
  }
}

// A host on which another program shortens the source during the kernel copy.
class ShrinkingKernelSystem : public host::FakeSystem {
 public:
  ShrinkingKernelSystem() { EnableCopyRange(true); }
  int CopyRange(int in, int out, size_t count, size_t& copied) override {
    // At most 1000 bytes go over before the cut, so the copy still has far to go when the source
    // drops to 15000. Later calls cut it to the same length, which changes nothing.
    const int error = FakeSystem::CopyRange(in, out, std::min<size_t>(count, 1000), copied);
    int writer = -1;
    FakeSystem::Open("/src/a.dat", host::kOpenWrite, 0, writer);
    FakeSystem::Truncate(writer, 15000);
    FakeSystem::Close(writer);
    return error;
  }
};

using ShrinkingKernelCopyTest = CopyFixture<ShrinkingKernelSystem>;

TEST_F(ShrinkingKernelCopyTest, SourceShorterThanItsLengthFailsTheCopy) {
  AddSource("a.dat", Pattern(30000));
  EXPECT_EQ(FailedCopyLine("A.DAT"),
            Line("copy from C:\\SRC\\A.DAT", "/src/a.dat",
                 "shorter than the 30000 bytes it had when the copy began"));
  EXPECT_TRUE(system.Names("/dst").empty());
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(FileCopyTest, NewFileIsNamedOnlyWhenCompleteWithoutATemporaryName) {
  AddSource("a.dat", Pattern(30000), 0640);
  EXPECT_EQ(Copy("A.DAT"), CopyDone);
  // The final name is the one name created, and no rename follows: the file was written without a
  // name and linked in when complete, so another program never sees half of it there.
  EXPECT_EQ(system.created, std::vector<std::string>{"/dst/a.dat"});
  EXPECT_TRUE(system.renamed.empty());
  EXPECT_EQ(system.InfoOf("/dst/a.dat").permissions, 0640u);
}

TEST_F(FileCopyTest, WithoutUnnamedFilesANewFileGoesThroughANamedTemporaryFile) {
  system.EnableUnnamedFiles(false);
  system.SetUmask(027);
  AddSource("a.dat", Pattern(30000), 0664);
  EXPECT_EQ(Copy("A.DAT"), CopyDone);
  // A single rename from the temporary name to the final one. Contents, masked bits and
  // nanoseconds are checked as well, because they must come out the same whichever way the file
  // was put in place.
  EXPECT_EQ(system.renamed, std::vector<std::string>{"/dst/.a.dat.1.tvx-tmp -> /dst/a.dat"});
  EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"a.dat"});
  EXPECT_TRUE(system.Contents("/dst/a.dat") == Pattern(30000));
  EXPECT_EQ(system.InfoOf("/dst/a.dat").permissions, 0640u);
  EXPECT_EQ(system.InfoOf("/dst/a.dat").mtimeNanoseconds, kSourceNanos);
}

// A host on which another program makes the destination's name while the
// copy reads its source.
class RacingSystem : public host::FakeSystem {
 public:
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    // Made at the first read, which comes after the copy has judged the name to be free and before
    // it puts its own file there. The stamp is a day newer than the source's.
    if (!Exists("/dst/a.dat")) AddFile("/dst/a.dat", "made meanwhile", kSourceTime + 86400);
    return FakeSystem::Read(fd, buffer, count, got);
  }
};

using RacingCopyTest = CopyFixture<RacingSystem>;

TEST_F(RacingCopyTest, NameMadeDuringTheCopyIsNeverReplaced) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    system.EnableUnnamedFiles(unnamed);
    system.Unlink("/dst/a.dat");
    AddSource("a.dat", Pattern(30000));
    // Guards the premise of the test: if the Run already knew of a file there, the copy would be
    // an ordinary replacement, which the flag allows.
    ASSERT_EQ(run->dos.Resolve("C:\\DST\\A.DAT").status, host::PathStatus::Missing);
    EXPECT_EQ(Copy("A.DAT"), CopyInProgress);
    EXPECT_EQ(system.Contents("/dst/a.dat"), "made meanwhile");
    EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
    EXPECT_EQ(system.OpenFileCount(), 0);
  }
}

// A host whose close of the copy's named temporary file reports an error, as
// a network file system may when the last bytes fail to reach the server.
class FailingTemporaryCloseSystem : public host::FakeSystem {
 public:
  // Without unnamed files the copy has to open a temporary file by name, which is the open that
  // OpenAt watches for.
  FailingTemporaryCloseSystem() { EnableUnnamedFiles(false); }
  int OpenAt(int directory, const std::string& name, unsigned flags, uint32_t mode,
             int& fd) override {
    const int error = FakeSystem::OpenAt(directory, name, flags, mode, fd);
    // The temporary file is recognised by the exclusive flag, with which a name is made that must
    // not exist yet.
    if (error == 0 && (flags & host::kOpenExclusive) != 0) temporaryFd_ = fd;
    return error;
  }
  int Close(int fd) override {
    // The descriptor is really closed before the error is reported, as on a real host, so the
    // count of open files can still come to 0.
    const int error = FakeSystem::Close(fd);
    return fd == temporaryFd_ ? EIO : error;
  }

 private:
  int temporaryFd_ = -1;
};

using FailingTemporaryCloseTest = CopyFixture<FailingTemporaryCloseSystem>;

TEST_F(FailingTemporaryCloseTest, StopFromAFailingCloseRemovesTheTemporaryFile) {
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "new");
    AddSource("a.dat", Pattern(30000));
    if (replacing) system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
    EXPECT_EQ(CopyEndingRun("A.DAT"), 255);
    EXPECT_NE(system.StdoutBytes().find("Device I/O error"), std::string::npos);
    EXPECT_EQ(system.Names("/dst"),
              replacing ? std::vector<std::string>{"a.dat"} : std::vector<std::string>{});
    if (replacing) {
      EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
    }
    EXPECT_EQ(system.OpenFileCount(), 0);
    // The stop ended the old Run, so the next turn needs a new one.
    run = std::make_unique<tvx::Run>(system, "");
  }
}

// The ways a copy puts its file in place: a temporary file without a name
// linked in (and renamed over an old file), or a named one renamed; as a new
// file or over the old one.
struct Landing {
  std::string what;
  bool unnamed;
  bool replacing;
};
// The four combinations of the two settings. A clean-up or a stamp that works for one way of
// putting the file in place may fail for another, so the tests below go through the whole table.
const Landing kLandings[] = {
    {"new file, unnamed temporary linked", true, false},
    {"new file, named temporary renamed", false, false},
    {"replacement, unnamed temporary linked and renamed", true, true},
    {"replacement, named temporary renamed", false, true},
};

// What a host fault that unwinds as an exception throws.
struct HostFault {};

// A host on which writing throws once the copy has written its first block.
class ThrowingSystem : public host::FakeSystem {
 public:
  int writes = 0;
  int Write(int fd, const void* buffer, size_t count, size_t& written) override {
    // Thrown before the second write reaches the host, so what stands there is the first write
    // alone.
    if (++writes == 2) throw HostFault{};
    return FakeSystem::Write(fd, buffer, count, written);
  }
};

using ThrowingCopyTest = CopyFixture<ThrowingSystem>;

TEST_F(ThrowingCopyTest, ExceptionMidCopyRemovesTheTemporaryFileAndClosesBothFiles) {
  for (const Landing& c : kLandings) {
    SCOPED_TRACE(c.what);
    // Counted afresh for each way, otherwise the second write of a later turn would go through.
    // Two full requests and 50000 bytes take at least three writes, so the copy is incomplete when
    // the second one throws.
    system.writes = 0;
    system.EnableUnnamedFiles(c.unnamed);
    system.Unlink("/dst/a.dat");
    // More than one request of the copy by hand, so that the second write
    // comes in the middle of the copy.
    AddSource("a.dat", Pattern(2 * kByHandBlocks * 12000 + 50000));
    if (c.replacing) system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
    run = std::make_unique<tvx::Run>(system, "");
    // The exception leaves by unwinding and not through the end of the run, so the clean-up has to
    // happen on that path too.
    EXPECT_THROW(Copy("A.DAT"), HostFault);
    EXPECT_EQ(system.Names("/dst"),
              c.replacing ? std::vector<std::string>{"a.dat"} : std::vector<std::string>{});
    if (c.replacing) {
      EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
    }
    // No channel of the run is left on either file.
    EXPECT_EQ(system.OpenFileCount(), 0);
    // Channel 1 being the free one shows that neither file still holds the first channel.
    EXPECT_EQ(run->frame.channels().FreeChannel(), 1);
  }
}

TEST_F(FileCopyTest, StopInTheMiddleOfACopyLeavesNoTemporaryFile) {
  // Each stop of the copy itself, on a named temporary file (a replacement).
  const struct {
    std::string what;
    host::FakeSystem::Op op;
    // A read error names the source in its line; the write and rename errors name the destination.
    int error;
    std::string message;
    std::string line;  // on standard error
  } cases[] = {
      {"read error", host::FakeSystem::Op::Read, EIO, "Device I/O error",
       Line("copy from C:\\SRC\\A.DAT", "/src/a.dat", EIO)},
      {"write error", host::FakeSystem::Op::Write, ENOSPC, "Disk full",
       Line("copy to C:\\DST\\A.DAT", "/dst/a.dat", ENOSPC)},
      {"rename error", host::FakeSystem::Op::Rename, EACCES, "Path/File access error",
       Line("copy to C:\\DST\\A.DAT", "/dst/a.dat", EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AddSource("a.dat", Pattern(30000));
    system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
    system.ClearStdout();
    system.ClearStderr();
    run = std::make_unique<tvx::Run>(system, "");
    // Armed last, right before the copy, so that the failure falls on the copy's own first call of
    // this kind.
    system.FailNext(c.op, c.error);
    EXPECT_EQ(CopyEndingRun("A.DAT"), 255);
    EXPECT_NE(system.StdoutBytes().find(c.message), std::string::npos);
    EXPECT_EQ(system.StderrBytes(), c.line);
    EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"a.dat"});
    EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
    EXPECT_EQ(system.OpenFileCount(), 0);
  }
}

TEST(FileCopyStampTest, StampThatTheRenameChangedIsSetOnceMore) {
  for (const Landing& c : kLandings) {
    SCOPED_TRACE(c.what);
    host::FakeSystem system;
    system.EnableUnnamedFiles(c.unnamed);
    // The host gives a file a new time when it is renamed, so a stamp set on the temporary file
    // alone would be lost. A new file linked from an unnamed one sees no rename, and its stamp
    // must be exact as well.
    system.StampOnRename(true);
    system.AddFile("/src/a.dat", "new", kSourceTime);
    system.SetModificationTimeOf("/src/a.dat", kSourceTime, kSourceNanos);
    system.AddDirectory("/dst");
    if (c.replacing) system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
    tvx::Run run(system, "");
    int16_t status = CopyDone;
    CopyFileKeepStamp(run, "C:\\SRC\\A.DAT", "C:\\DST\\A.DAT", "Y", status);
    EXPECT_EQ(status, c.replacing ? CopyReplaced : CopyDone);
    EXPECT_EQ(system.Contents("/dst/a.dat"), "new");
    const host::FileInfo info = system.InfoOf("/dst/a.dat");
    EXPECT_EQ(info.mtimeSeconds, kSourceTime);
    EXPECT_EQ(info.mtimeNanoseconds, kSourceNanos);
    EXPECT_EQ(system.OpenFileCount(), 0);
  }
}

}  // namespace
}  // namespace tvx
