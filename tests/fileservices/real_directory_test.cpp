// The file services against real directories of the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileservices/file_services.h"
#include "fileservices/real_tree.h"
#include "host/dosview/dos_view.h"
#include "host/os/real_system.h"

namespace tvx {
namespace {

using testing::RealTree;

// Runs the file services on the real system inside a fresh temporary tree. Tests make files with
// tree, then ask for them by the upper-case DOS path that tree.Dos gives. FileExists and DirExists
// answer -1 for yes and 0 for no.
class RealDirectory : public ::testing::Test {
 protected:
  struct Entry {
    std::string name;
    int16_t attribute = 0;
    std::string hostPath;
  };

  // Copies each entry out before FindNext moves on. The name buffer holds 12 characters, enough
  // for the 8 + 1 + 3 of an 8.3 name, and EntryName gives the used length that cuts off the rest.
  // With a mask of 0 only ordinary files are found, read-only ones among them.
  std::vector<Entry> Search(const std::string& pattern, int16_t mask = 0) {
    std::vector<Entry> found;
    int16_t status = 0;
    files.FindFirst(pattern, mask, status);
    while (status == kSearchFound) {
      Entry e;
      std::string name(12, ' ');
      int16_t length = 0;
      files.EntryName(name, length);
      e.name = name.substr(0, static_cast<size_t>(length));
      files.EntryAttribute(e.attribute);
      e.hostPath = files.EntryHostPath();
      found.push_back(e);
      files.FindNext(status);
    }
    return found;
  }

  std::set<std::string> SearchNames(const std::string& pattern, int16_t mask = 0) {
    std::set<std::string> names;
    for (const Entry& e : Search(pattern, mask)) names.insert(e.name);
    return names;
  }

  RealTree tree;
  host::RealSystem system;
  host::DosView dos{system};
  FileServices files{dos};
};

using Names = std::set<std::string>;

TEST_F(RealDirectory, LowerCaseHostNamesAreFoundAsUpperCase83Names) {
  tree.File("readme.txt", "hello");
  tree.File("a.b");
  tree.File("MixedCa.Se");
  tree.File("abcdefgh.txt");
  std::vector<Entry> found = Search(tree.Dos("*.*"));
  std::map<std::string, std::string> byName;
  for (const Entry& e : found) byName[e.name] = e.hostPath;
  EXPECT_EQ(byName,
            (std::map<std::string, std::string>{{"README.TXT", tree.Path("readme.txt")},
                                                {"A.B", tree.Path("a.b")},
                                                {"MIXEDCA.SE", tree.Path("MixedCa.Se")},
                                                {"ABCDEFGH.TXT", tree.Path("abcdefgh.txt")}}));
  EXPECT_EQ(files.FileExists(tree.Dos("README.TXT")), -1);
  EXPECT_EQ(files.FileExists(tree.Dos("readme.txt")), -1);
}

TEST_F(RealDirectory, NamesThatAreNot83AppearAsAliasesAndDotFilesOnlyWithTheHiddenBit) {
  tree.File("ok.txt");
  tree.File("a long file name.txt");
  tree.File("blank name");
  tree.File("toolongname.txt");
  tree.File("name.text");
  tree.File(".dotfile");
  tree.File(".tmp.txt");
  tree.File("a.b.c");
  tree.File("\xE6\x97\xA5\xE6\x9C\xAC.txt");
  // 0x14 asks for directories (0x10) and system files (0x04) as well; without the hidden bit 0x02
  // the two dot files stay out, which leaves seven of the nine. The aliases can be written out
  // here because they are worked out from the host name, not from the random directory.
  EXPECT_EQ(SearchNames(tree.Dos("*.*"), 0x14),
            (Names{"OK.TXT", "ALO~WXQT.TXT", "BLA~4KMW", "TOO~E9CA.TXT", "NAM~2QF3.TEX",
                   "AB~KL8F.C", "_~34LZ.TXT"}));
  tree.File(".name.text.1.tvx-tmp");
  // Adding 0x02 brings in the two dot files, but the name ending in .tvx-tmp stays out even so:
  // ten files, nine names.
  EXPECT_EQ(SearchNames(tree.Dos("*.*"), 0x16),
            (Names{"OK.TXT", "ALO~WXQT.TXT", "BLA~4KMW", "TOO~E9CA.TXT", "NAM~2QF3.TEX",
                   "_~106I.DOT", "TMP~YEYC.TXT", "AB~KL8F.C", "_~34LZ.TXT"}));
  // A pattern without a dot matches only names without an extension, and "blank name" is the one
  // such file here.
  EXPECT_EQ(SearchNames(tree.Dos("*")), (Names{"BLA~4KMW"}));
  std::vector<Entry> found = Search(tree.Dos("NAM~2QF3.TEX"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].hostPath, tree.Path("name.text"));
}

TEST_F(RealDirectory, SubdirectoriesFifosSocketsAndBrokenLinksAreNotOrdinaryFiles) {
  tree.File("plain.txt");
  tree.Directory("subdir");
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(tree.Path("nowhere").c_str(), tree.Path("broken").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("plain.txt").c_str(), tree.Path("link.txt").c_str()), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = tree.Path("sock");
  // The socket path field is a small fixed array; strictly less leaves room for the null that
  // strcpy writes.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  EXPECT_EQ(SearchNames(tree.Dos("*.*")), (Names{"PLAIN.TXT", "LINK.TXT"}));
  std::map<std::string, int16_t> attributes;
  // 0x16 adds directories, hidden and system files. A link counts as what it points to, so the one
  // to plain.txt is ordinary, and the broken one, which leads nowhere, shows as a system entry
  // like the FIFO and the socket.
  for (const Entry& e : Search(tree.Dos("*.*"), 0x16)) attributes[e.name] = e.attribute;
  EXPECT_EQ(attributes, (std::map<std::string, int16_t>{{"PLAIN.TXT", 0},
                                                        {"LINK.TXT", 0},
                                                        {"SUBDIR", kAttributeDirectory},
                                                        {"FIFO", kAttributeSystem},
                                                        {"SOCK", kAttributeSystem},
                                                        {"BROKEN", kAttributeSystem}}));
  EXPECT_EQ(files.FileExists(tree.Dos("LINK.TXT")), -1);
  EXPECT_EQ(files.FileExists(tree.Dos("SOCK")), 0);
  EXPECT_EQ(files.FileExists(tree.Dos("BROKEN")), 0);
  EXPECT_EQ(files.FileExists(tree.Dos("SUBDIR")), 0);
  EXPECT_EQ(files.DirExists(tree.Dos("SUBDIR")), -1);
  EXPECT_EQ(files.DirExists(tree.Dos("FIFO")), 0);
  close(sock);
}

TEST_F(RealDirectory, ReadOnlyFilesAreReturnedAndExist) {
  tree.File("locked.txt", "x", 0444);
  std::vector<Entry> found = Search(tree.Dos("LOCKED.TXT"));
  ASSERT_EQ(found.size(), 1u);
  // Mask 0 does not ask for read-only files, yet the file is found: that attribute is reported and
  // does not filter.
  EXPECT_EQ(found[0].attribute, kAttributeReadOnly);
  EXPECT_EQ(files.FileExists(tree.Dos("LOCKED.TXT")), -1);
}

TEST_F(RealDirectory, TheUpperCasedPathOfTheTreeResolvesToTheTree) {
  tree.File("sub/inner.txt");
  EXPECT_EQ(files.DirExists(tree.Dos()), -1);
  EXPECT_EQ(files.DirExists(tree.Dos("SUB")), -1);
  // Each part of the upper-case path is matched to its host spelling. For a name that is not there
  // yet, the directory keeps its host spelling and the new name is put in lower case, so
  // SUB\NEW.TXT gives sub/new.txt.
  host::ResolvedPath resolved = dos.Resolve(tree.Dos("SUB\\INNER.TXT"));
  EXPECT_EQ(resolved.status, host::PathStatus::Found);
  EXPECT_EQ(resolved.hostPath, tree.Path("sub/inner.txt"));
  host::ResolvedPath missing = dos.Resolve(tree.Dos("SUB\\NEW.TXT"));
  EXPECT_EQ(missing.status, host::PathStatus::Missing);
  EXPECT_EQ(missing.hostPath, tree.Path("sub/new.txt"));
}

TEST_F(RealDirectory, DirectoriesMayHaveAnyHostName) {
  tree.File("Long Dir/a blank/file.txt");
  tree.File(".config/app/settings.ini");
  std::string dir = tree.Dos("LONG DIR\\A BLANK");
  EXPECT_EQ(files.DirExists(dir), -1);
  EXPECT_EQ(SearchNames(dir + "\\*.*"), (Names{"FILE.TXT"}));
  EXPECT_EQ(files.FileExists(dir + "\\FILE.TXT"), -1);
  EXPECT_EQ(files.DirExists(tree.Dos(".CONFIG")), -1);
  EXPECT_EQ(files.DirExists(tree.Dos(".config/APP")), -1);
  EXPECT_EQ(SearchNames(tree.Dos(".CONFIG\\APP\\*.*")), (Names{"SETTINGS.INI"}));
}

// Sets a variable for the length of a scope and puts the former state back. Only the pointer to
// the name is kept, so the name must outlive the object, as a string literal does.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    // Copied before setenv, which may reuse the storage that getenv points into. had_ tells a
    // variable that was empty from one that was not set, so the destructor can unset it again.
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentVariable() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(RealDirectory, DrivesMappedThroughTheEnvironment) {
  tree.File("mapped/data.txt", "1234");
  EnvironmentVariable drives("TOVRINAX_DRIVES", "D=" + tree.Path("mapped") + ";E=" +
                                                    tree.Path("absent") + ";Y=relative/path");
  host::DosView view(system);
  FileServices mapped(view);
  EXPECT_EQ(mapped.DirExists("D:"), -1);
  EXPECT_EQ(mapped.DirExists("D:\\"), -1);
  EXPECT_EQ(mapped.FileExists("D:\\DATA.TXT"), -1);
  EXPECT_EQ(mapped.FileExists("D:DATA.TXT"), -1);
  int16_t status = 0;
  mapped.FindFirst("D:\\*.TXT", 0, status);
  EXPECT_EQ(status, kSearchFound);
  EXPECT_EQ(mapped.EntryHostPath(), tree.Path("mapped/data.txt"));

  // Mapped to a directory that is not there: the drive exists, its paths do not.
  EXPECT_EQ(mapped.DirExists("E:"), -1);
  EXPECT_EQ(mapped.DirExists("E:\\SUB"), 0);
  mapped.FindFirst("E:\\*.*", 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  EXPECT_EQ(mapped.FileExists("E:\\DATA.TXT"), 0);

  // F: has no mapping at all, so unlike E: even the bare drive does not exist. A search still
  // gives the same status, path not found.
  EXPECT_EQ(mapped.DirExists("F:"), 0);
  EXPECT_EQ(mapped.DirExists("F:\\"), 0);
  EXPECT_EQ(mapped.FileExists("F:\\DATA.TXT"), 0);
  mapped.FindFirst("F:\\*.*", 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  int16_t month = 0, day = 0, year = 0;
  mapped.GetFileDate("F:\\DATA.TXT", month, day, year);
  EXPECT_EQ(month, -1);
}

TEST_F(RealDirectory, StampSetReadsBackEverywhereAndLeavesTheAccessTime) {
  tree.File("stamp.txt");
  struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("stamp.txt").c_str(), times, 0), 0);
  // The year 93 is taken as 1993, and the odd second 59 comes back as 58, since DOS times count in
  // steps of two seconds.
  files.SetFileDateTime(tree.Dos("STAMP.TXT"), 5, 15, 93, 13, 45, 59);

  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  files.GetFileDate(tree.Dos("STAMP.TXT"), month, day, year);
  files.GetFileTime(tree.Dos("STAMP.TXT"), hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{5, 15, 1993, 13, 45, 58}));
  int16_t status = 0;
  files.FindFirst(tree.Dos("STAMP.TXT"), 0, status);
  ASSERT_EQ(status, kSearchFound);
  files.EntryDate(month, day, year);
  files.EntryTime(hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{5, 15, 1993, 13, 45, 58}));
  struct stat st = tree.Stat("stamp.txt");
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  // DOS stamps are local time, so the host's modification time is turned back with localtime_r
  // before comparing; tm_year counts from 1900.
  struct tm local {};
  time_t mtime = st.st_mtim.tv_sec;
  localtime_r(&mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1993);
  EXPECT_EQ(local.tm_sec, 58);
}

TEST_F(RealDirectory, SetFileDateTimeLeavesAReadOnlyFileAlone) {
  tree.File("locked.txt", "x", 0444);
  tree.SetMtime("locked.txt", 1100000000);
  files.SetFileDateTime(tree.Dos("LOCKED.TXT"), 5, 15, 1993, 13, 45, 58);
  EXPECT_EQ(tree.Stat("locked.txt").st_mtim.tv_sec, 1100000000);
}

TEST_F(RealDirectory, AFileDated1970ReadsAsTheFirstOf1980) {
  tree.File("old.txt");
  tree.SetMtime("old.txt", 0);
  // Zero is the start of 1970, before the first date DOS can express, and is raised to 1980-01-01
  // 00:00:00. The nines make sure that the zeros are really written by GetFileTime.
  int16_t month = 0, day = 0, year = 0, hour = 9, minute = 9, second = 9;
  files.GetFileDate(tree.Dos("OLD.TXT"), month, day, year);
  files.GetFileTime(tree.Dos("OLD.TXT"), hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{1, 1, 1980, 0, 0, 0}));
}

TEST_F(RealDirectory, SizesAreSixtyFourBit) {
  tree.File("big.dat", "");
  // 5 << 32 is 21,474,836,480 bytes. Its low 32 bits are zero, so a size cut to 32 bits would read
  // as 0. truncate sets the length without writing the data.
  ASSERT_EQ(truncate(tree.Path("big.dat").c_str(), int64_t{5} << 32), 0);
  int16_t status = 0;
  files.FindFirst(tree.Dos("BIG.DAT"), 0, status);
  ASSERT_EQ(status, kSearchFound);
  int64_t size = 0;
  files.EntrySize(size);
  EXPECT_EQ(size, int64_t{5} << 32);
}

// Opens the FIFO for writing if anyone still waits to read it after a while, so
// that a faulty FileExists cannot hang the test; the test then fails.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      // Returns false only if ten seconds pass with finished_ still false. A Finish that comes
      // before the wait begins is seen too, because the condition is tested first.
      if (!done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; })) {
        fired_ = true;
        // O_NONBLOCK makes the open fail at once when nobody is reading. If a reader is blocked,
        // the open releases it, and the close lets it see end of file.
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    });
  }
  ~FifoWatchdog() { Finish(); }
  void Finish() {
    {
      // Set under the mutex so that the change cannot fall between the thread's test of finished_
      // and its going to sleep, which would lose the wake-up.
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

TEST_F(RealDirectory, AFifoIsNeverOpened) {
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  FifoWatchdog watchdog(tree.Path("fifo"));
  // Opening a FIFO to read blocks until a writer appears, so the kind of file must be settled
  // without opening it.
  EXPECT_EQ(files.FileExists(tree.Dos("FIFO")), 0);
  int16_t month = 0, day = 0, year = 0;
  files.GetFileDate(tree.Dos("FIFO"), month, day, year);
  EXPECT_EQ(month, -1);
  files.SetFileDateTime(tree.Dos("FIFO"), 1, 1, 2000, 0, 0, 0);
  watchdog.Finish();
  EXPECT_FALSE(watchdog.fired());
}

TEST_F(RealDirectory, HostNamesDifferingOnlyByCaseFollowTheTieRule) {
  tree.File("readme.txt", "lower");
  tree.File("README.TXT", "upper");
  tree.File("Readme.txt", "mixed");
  if (tree.Stat("readme.txt").st_ino == tree.Stat("README.TXT").st_ino) {
    GTEST_SKIP() << "the file system of " << tree.root() << " ignores case";
  }
  // All three, the first in byte order under its 8.3 name.
  std::vector<Entry> found = Search(tree.Dos("README.TXT"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].hostPath, tree.Path("README.TXT"));
  EXPECT_EQ(Search(tree.Dos("*.*")).size(), 3u);
  // The name is appended after Dos, which would upper-case it. An exact host spelling wins;
  // ReadMe.TXT matches none, so it gets the first in byte order, and once that is removed, the
  // next, Readme.txt.
  EXPECT_EQ(dos.Resolve(tree.Dos() + "\\readme.txt").hostName, "readme.txt");
  EXPECT_EQ(dos.Resolve(tree.Dos() + "\\Readme.txt").hostName, "Readme.txt");
  EXPECT_EQ(dos.Resolve(tree.Dos() + "\\ReadMe.TXT").hostName, "README.TXT");
  std::remove(tree.Path("README.TXT").c_str());
  dos.NoteRemoved(tree.root(), "README.TXT");
  EXPECT_EQ(dos.Resolve(tree.Dos() + "\\ReadMe.TXT").hostName, "Readme.txt");
}

TEST_F(RealDirectory, ASearchSurvivesOtherOperationsBetweenItsSteps) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    tree.File(std::string("src/") + name);
  tree.Directory("dst");
  int16_t status = 0;
  files.FindFirst(tree.Dos("SRC\\*.TXT"), 0, status);
  Names seen;
  int step = 0;
  while (status == kSearchFound) {
    std::string name(12, ' ');
    int16_t length = 0;
    files.EntryName(name, length);
    seen.insert(name.substr(0, static_cast<size_t>(length)));
    EXPECT_EQ(files.DirExists(tree.Dos("DST")), -1);
    // A.TXT is made in the first round, so it is missing in round 0 and there afterwards.
    EXPECT_EQ(files.FileExists(tree.Dos("DST\\A.TXT")), step > 0 ? -1 : 0);
    tree.File("dst/new" + std::to_string(step) + ".txt");
    host::ResolvedPath created = dos.Resolve(tree.Dos("DST\\A.TXT"));
    if (created.status == host::PathStatus::Missing) {
      tree.File("dst/a.txt");
      dos.NoteCreated(created.hostDirectory, created.hostName);
    }
    // These match the pattern but are made after the search began, and must not turn up in it.
    tree.File("src/late" + std::to_string(step) + ".txt");
    ++step;
    files.FindNext(status);
  }
  EXPECT_EQ(seen, (Names{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}));
}

TEST_F(RealDirectory, ADirectoryRemovedWhileBeingSearchedEndsTheSearch) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.File(std::string("src/") + name);
  int16_t status = 0;
  files.FindFirst(tree.Dos("SRC\\*.*"), 0, status);
  ASSERT_EQ(status, kSearchFound);
  std::filesystem::remove_all(tree.Path("src"));
  files.FindNext(status);
  // Two of the three names are still to come, but their directory is gone: the running search ends
  // normally, while a new one reports the path as not found.
  EXPECT_EQ(status, kSearchNoMoreFiles);
  files.FindFirst(tree.Dos("SRC\\*.*"), 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  EXPECT_EQ(files.DirExists(tree.Dos("SRC")), 0);
}

TEST_F(RealDirectory, UnreadableDirectoriesGiveFailureValues) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory; the fake covers this case";
  tree.File("closed/inside.txt");
  // Mode 0 bars reading and entering the directory but not seeing it from its parent, so DirExists
  // still says yes. The destructor of RealTree restores the mode to delete it.
  ASSERT_EQ(chmod(tree.Path("closed").c_str(), 0), 0);
  int16_t status = 0;
  files.FindFirst(tree.Dos("CLOSED\\*.*"), 0, status);
  EXPECT_NE(status, kSearchFound);
  EXPECT_EQ(files.FileExists(tree.Dos("CLOSED\\INSIDE.TXT")), 0);
  EXPECT_EQ(files.FileExists(tree.Dos("CLOSED\\inside.txt")), 0);
  int16_t month = 0, day = 0, year = 0;
  files.GetFileDate(tree.Dos("CLOSED\\INSIDE.TXT"), month, day, year);
  EXPECT_EQ(month, -1);
  EXPECT_EQ(files.DirExists(tree.Dos("CLOSED")), -1);
}

TEST_F(RealDirectory, UnreadableFilesAreMissingForFileExists) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file; the fake covers this case";
  // Listing needs rights on the directory only, so the name is found, while FileExists also wants
  // the file to be readable.
  tree.File("secret.txt", "x", 0200);
  EXPECT_EQ(files.FileExists(tree.Dos("SECRET.TXT")), 0);
  EXPECT_EQ(SearchNames(tree.Dos("*.*")), (Names{"SECRET.TXT"}));
}

TEST_F(RealDirectory, BadInputGivesFailureValues) {
  tree.File("name.txt");
  const std::string dosName = tree.Dos("NAME.TXT");
  // Directories deep enough that a name in them ends at the 4095th character:
  // blanks up to there are part of the name; a longer name is a bad one.
  std::string deep;
  while (tree.Dos(deep).size() < 4095 - 300)
    deep += std::string(deep.empty() ? 0 : 1, '/') + std::string(200, 'd');
  // A last directory leaves the name room for its blanks, however long the
  // temporary directory's own path is.
  if (const size_t rest = 4095 - tree.Dos(deep + "/NAME.TXT").size(); rest > 200)
    deep += "/" + std::string(rest - 101, 'e');
  // Say Dos(deep) has 3800 characters: \NAME.TXT makes 3809 and rest is 286, so a slash and 185
  // e's are added, 186 characters, and 100 blanks are left. Where rest was 200 or less, it is
  // itself the number of blanks.
  const size_t blanks = 4095 - tree.Dos(deep + "/NAME.TXT").size();
  ASSERT_LT(blanks, 240u);
  tree.File(deep + "/name.txt" + std::string(blanks, ' '));
  const std::string inBlank = tree.Dos(deep + "/NAME.TXT") + std::string(blanks, ' ');
  ASSERT_EQ(inBlank.size(), 4095u);
  EXPECT_EQ(files.FileExists(inBlank), -1);
  // A longer path must not be cut to 4095 characters, since the cut form would name the existing
  // file.
  EXPECT_EQ(files.FileExists(inBlank + "MORE"), 0);
  EXPECT_TRUE(files.NameTooLong(inBlank + "MORE"));
  EXPECT_EQ(files.FileExists(inBlank.substr(0, 4094) + "MORE"), 0);
  EXPECT_EQ(files.FileExists(dosName + std::string(200, ' ')), 0);
  EXPECT_EQ(files.FileExists(std::string(300, 'X')), 0);
  EXPECT_EQ(files.FileExists(tree.Dos() + "\\" + std::string(300, 'X')), 0);
  // The explicit length keeps the null inside the string. The path ends at it, so the file is
  // found whatever follows.
  EXPECT_EQ(files.FileExists(dosName + std::string("\0garbage", 8)), -1);
  EXPECT_EQ(files.DirExists(tree.Dos() + "\\*"), 0);
  EXPECT_EQ(files.DirExists(tree.Dos() + "?"), 0);
  int16_t status = 0;
  files.FindFirst(tree.Dos() + "\\" + std::string(300, 'Y') + "\\*.*", 0, status);
  EXPECT_NE(status, kSearchFound);
  files.FindFirst("\\\\\\", 0, status);
  EXPECT_NE(status, kSearchFound);
}

}  // namespace
}  // namespace tvx
