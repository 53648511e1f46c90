/*
 * Checks the look-ahead, which fetches the stats of queued names on worker threads and hands them
 * out in the order queued. A search goes through Begin, rounds of Queue and Publish, one Take per
 * name, and End. The tests compare what Take returns with stats made at that moment, also after
 * entries changed and were reported through NoteChange or NoteWrittenFile. Further tests cover the
 * choice of thread count and how DosView uses an offered answer.
 */
#include "host/concurrency/look_ahead.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/dosview/dos_view.h"
#include "host/os/real_system.h"
#include "support/fake/fake_system.h"
#include "support/fake/forwarding_system.h"
#include "support/serialized_system.h"

namespace host {
namespace {

// The format must take exactly one int: F%05d.DAT with 5 gives F00005.DAT. Results over 31
// characters would be cut off.
std::string Numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

// Comparing identity and times as well as size catches an answer that describes a replaced file of
// the same length. The ownerWritable field is not compared, but the permissions are.
bool SameInfo(const FileInfo& a, const FileInfo& b) {
  return a.type == b.type && a.size == b.size && a.mtimeSeconds == b.mtimeSeconds &&
         a.mtimeNanoseconds == b.mtimeNanoseconds && a.identity == b.identity &&
         a.readable == b.readable && a.permissions == b.permissions;
}

// The fake host behind a lock, with a source and a destination directory held
// open, and a look-ahead over them.
class LookAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.AddDirectory("/src");
    fake.AddDirectory("/dst");
  }
  // The descriptor stays -1 in a test that did not call Open, and is then left alone.
  void TearDown() override {
    if (sourceFd >= 0) host.Close(sourceFd);
  }

  // Called by the tests after they have filled the directories. A failed assertion here ends this
  // helper, not the test that called it.
  void Open() { ASSERT_EQ(host.OpenDirectory("/src", sourceFd), 0); }

  // Queues names as the window allows and takes every answer in turn, each
  // checked against the stats made now by the run itself; between runs before
  // each answer is taken.
  void TakeAllAndCompare(LookAhead& lookAhead, const std::vector<std::string>& names,
                         const std::function<void(size_t)>& between = {}) {
    int destinationFd = -1;
    ASSERT_EQ(host.OpenDirectory("/dst", destinationFd), 0);
    size_t queued = 0;
    for (size_t taken = 0; taken < names.size(); ++taken) {
      // Refilling happens only when the look-ahead asks for it, and then up to its room, so names
      // go over in batches. Publish follows each batch.
      if (lookAhead.WantsMore()) {
        while (lookAhead.HasRoom() && queued < names.size()) lookAhead.Queue(names[queued++]);
        lookAhead.Publish();
      }
      if (between) between(taken);
      // At this point between has already run, so a change it made must show in this answer even
      // if a worker fetched the name earlier.
      const FetchedName& fetched = lookAhead.Take();
      const std::string& name = names[taken];
      FileInfo expected;
      FileInfo got;
      // The expected value is fetched directly, after Take, and so shows the entry as it is now.
      // The error codes are compared too, which covers names that do not exist.
      EXPECT_EQ(fetched.entry.StatEntry(got), StatEntryAt(host, sourceFd, name, expected)) << name;
      EXPECT_TRUE(SameInfo(got, expected)) << name;
      EXPECT_EQ(fetched.counterpart.Stat(got), host.StatAt(destinationFd, name, expected)) << name;
      EXPECT_TRUE(SameInfo(got, expected)) << name;
      EXPECT_EQ(fetched.counterpart.StatEntry(got),
                StatEntryAt(host, destinationFd, name, expected))
          << name;
      EXPECT_TRUE(SameInfo(got, expected)) << name;
    }
    host.Close(destinationFd);
  }

  FakeSystem fake;
  // Tests that touch fake while workers run must go through this wrapper or its WithLock, since
  // the workers use the same fake.
  SerializedSystem host{fake};
  int sourceFd = -1;
  // Four threads, not a slow file system. Giving the plan directly keeps these tests independent
  // of the processor count.
  const LookAhead::Plan fourThreads{4, false};
};

// Six kinds of entry alternate, so neighbouring names have different answers and one handed out a
// place too early or late would show. 3000 names make 500 of each kind.
TEST_F(LookAheadTest, AnswersAreTheStatsOfTheNamesInTheOrderQueued) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = Numbered("F%05d.DAT", i);
    names.push_back(name);
    switch (i % 6) {
      case 0:  // missing at the destination
        fake.AddFile("/src/" + name, "abc", 1000 + i);
        break;
      case 1:
        fake.AddFile("/src/" + name, "abc", 1000 + i);
        fake.AddFile("/dst/" + name, "abcdef", 2000 + i, 0444);
        break;
      case 2:  // neither a file nor a directory
        fake.AddSpecial("/src/" + name);
        fake.AddFile("/dst/" + name, "", 3000 + i);
        break;
      case 3:
        fake.AddDirectory("/dst/" + name);
        fake.AddFile("/src/" + name, "x", 4000 + i);
        break;
      case 4:  // gone from both sides before its turn
        break;
      case 5:
        fake.AddFile("/src/" + name, "unreadable", 5000 + i);
        fake.SetUnreadable("/src/" + name);
        fake.AddFile("/dst/" + name, "y", 5000 + i);
        break;
    }
  }
  Open();
  LookAhead lookAhead(host);
  ASSERT_TRUE(lookAhead.Begin(sourceFd, "/dst", fourThreads));
  TakeAllAndCompare(lookAhead, names);
  lookAhead.End();
  // Shows that workers did some of the stats; without this the test would also pass if everything
  // were fetched on the calling thread.
  EXPECT_GT(host.statsOnOtherThreads.load(), 0);
}

TEST_F(LookAheadTest, OneThreadLooksNowhereAhead) {
  Open();
  LookAhead lookAhead(host);
  // With one thread there is no worker to look ahead, so Begin returns false and the caller has to
  // do its own stats.
  EXPECT_FALSE(lookAhead.Begin(sourceFd, "/dst", LookAhead::Plan{1, false}));
  EXPECT_FALSE(lookAhead.active());
  EXPECT_FALSE(lookAhead.WantsMore());
}

// Whenever the worker fetched it, before or after the change, the answer
// taken after a change of the name is the changed entry.
TEST_F(LookAheadTest, AnEntryTheRunChangedIsFetchedAgain) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    names.push_back(Numbered("F%05d.DAT", i));
    fake.AddFile("/src/" + names.back(), "old", 1000);
    fake.AddFile("/dst/" + names.back(), "old", 1000);
  }
  Open();
  LookAhead lookAhead(host);
  ASSERT_TRUE(lookAhead.Begin(sourceFd, "/dst", fourThreads));
  TakeAllAndCompare(lookAhead, names, [&](size_t taken) {
    // Runs at 10, 60, 110 and so on up to 560. The changed names lie 5 to 7 places further on,
    // likely queued already but not yet taken.
    if (taken % 50 != 10) return;
    // Let the workers get ahead, then change entries they may have fetched:
    // one made anew, one replaced, one removed; the name told in another case.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string& replaced = names[taken + 5];
    // The workers may be reading the fake at this moment, so direct changes to it need the lock.
    // NoteChange comes after the change, so that a new fetch finds the new state.
    host.WithLock([&] {
      fake.AddFile("/src/" + replaced, "newer and longer", 9000);
      fake.AddFile("/dst/" + replaced, "newer", 9000);
    });
    // The file is F00015.DAT when taken is 10, but f00015.dat is reported: a change must be
    // matched without regard to case, as in DOS names.
    lookAhead.NoteChange(Numbered("f%05d.dat", static_cast<int>(taken + 5)));
    host.Unlink("/dst/" + names[taken + 6]);
    lookAhead.NoteChange(names[taken + 6]);
    // The X makes a name that was not queued. Reporting it must leave the answers for the queued
    // names right.
    host.WithLock([&] { fake.AddFile("/dst/" + names[taken + 7] + "X", "made", 9000); });
    lookAhead.NoteChange(names[taken + 7] + "X");
  });
}

TEST_F(LookAheadTest, AFileTheRunWritesIsFetchedAgain) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back(Numbered("F%05d.DAT", i));
    fake.AddFile("/src/" + names.back(), "", 1000);
  }
  Open();
  int listFd = -1;
  // This file is both written during the search and one of the names looked up, like a list file
  // lying in the directory being searched.
  ASSERT_EQ(host.Open("/src/F00150.DAT", kOpenWrite, 0, listFd), 0);
  FileInfo list;
  ASSERT_EQ(host.FileStat(listFd, list), 0);
  LookAhead lookAhead(host);
  // The file is made known by its FileInfo, before the search begins; the writes below are not
  // reported one by one.
  lookAhead.NoteWrittenFile(list);
  ASSERT_TRUE(lookAhead.Begin(sourceFd, "/dst", fourThreads));
  TakeAllAndCompare(lookAhead, names, [&](size_t taken) {
    if (taken == 100) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    size_t written = 0;
    // Six bytes are added before each answer is taken. By the time number 150 is due there have
    // been 151 writes, so its size must be 906, whatever a worker saw earlier.
    ASSERT_EQ(host.Write(listFd, "line\r\n", 6, written), 0);
  });
  host.Close(listFd);
}

TEST_F(LookAheadTest, EndingWithAnswersNotTakenLeavesNoDirectoryOpen) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back(Numbered("F%05d.DAT", i));
    fake.AddFile("/src/" + names.back(), "", 1000);
  }
  Open();
  const int openBefore = fake.OpenDirectoryCount();
  {
    LookAhead lookAhead(host);
    for (int search = 0; search < 3; ++search) {
      ASSERT_TRUE(lookAhead.Begin(sourceFd, "/dst", fourThreads));
      // The source is already open and is passed as a descriptor; the one directory more is the
      // destination, which Begin opens from its path.
      EXPECT_EQ(fake.OpenDirectoryCount(), openBefore + 1);
      size_t queued = 0;
      while (lookAhead.HasRoom() && queued < names.size()) lookAhead.Queue(names[queued++]);
      lookAhead.Publish();
      // Seven answers are taken and the others abandoned. End has to cope with that and close the
      // destination, and the same object must then serve the next search.
      for (int i = 0; i < 7; ++i) lookAhead.Take();
      lookAhead.End();
      EXPECT_EQ(fake.OpenDirectoryCount(), openBefore);
    }
    ASSERT_TRUE(lookAhead.Begin(sourceFd, "/dst", fourThreads));
    while (lookAhead.HasRoom()) lookAhead.Queue(names[0]);
    lookAhead.Publish();
    // Destroyed in the middle of a search: the workers end all the same.
  }
  EXPECT_EQ(fake.OpenDirectoryCount(), openBefore);
}

// Without a setting the threads follow the processors up to 8, or are 64 when either directory is
// on a slow file system. A whole number from 1 to 256 overrides both; 0, 257, four, an empty text
// or a trailing space counts as no setting. The slow mark does not depend on the setting: with 2
// and /net the plan is 2 threads and still slow.
TEST(LookAheadPlanTest, ThreadsFollowTheSettingTheProcessorsAndSlowFileSystems) {
  struct Case {
    // No value leaves the variable unset, which is a different case from setting it to an empty
    // text.
    std::optional<std::string> setting;
    int processors;
    const char* directory;
    const char* counterpart;
    int threads;
    bool slow;
  };
  const Case cases[] = {
      {std::nullopt, 1, "/src", "/dst", 1, false},
      {std::nullopt, 4, "/src", "/dst", 4, false},
      {std::nullopt, 8, "/src", "/dst", 8, false},
      {std::nullopt, 96, "/src", "/dst", 8, false},
      {"3", 8, "/src", "/dst", 3, false},
      {"1", 8, "/src", "/dst", 1, false},
      {"256", 8, "/src", "/dst", 256, false},
      {"0", 8, "/src", "/dst", 8, false},
      {"257", 8, "/src", "/dst", 8, false},
      {"four", 8, "/src", "/dst", 8, false},
      {"4 ", 8, "/src", "/dst", 8, false},
      {"", 8, "/src", "/dst", 8, false},
      {std::nullopt, 8, "/net/src", "/dst", 64, true},
      {std::nullopt, 8, "/src", "/net/dst", 64, true},
      {std::nullopt, 8, "/src", "", 8, false},
      {std::nullopt, 8, "/network", "/dst", 8, false},
      {"2", 8, "/src", "/net", 2, true},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    fake.SetProcessorCount(c.processors);
    fake.SetSlowFileSystem("/net");
    if (c.setting) fake.SetEnvironment("TOVRINAX_THREADS", *c.setting);
    LookAhead lookAhead(fake);
    const LookAhead::Plan plan = lookAhead.PlanFor(c.directory, c.counterpart);
    EXPECT_EQ(plan.threads, c.threads) << c.setting.value_or("unset") << " " << c.directory;
    EXPECT_EQ(plan.slow, c.slow) << c.directory << " " << c.counterpart;
  }
}

// Which file system a directory is on is asked once per device, and the
// processors are counted once: not again for every search of a tree run.
TEST(LookAheadPlanTest, EachDeviceIsAskedOnceAndTheProcessorsCountedOnce) {
  // Passes the calls on to the fake and counts the two questions that are to be remembered.
  struct Counting final : ForwardingSystem {
    using ForwardingSystem::ForwardingSystem;
    bool OnSlowFileSystem(const std::string& directory) override {
      ++fileSystemQuestions;
      return ForwardingSystem::OnSlowFileSystem(directory);
    }
    int ProcessorCount() override {
      ++processorQuestions;
      return ForwardingSystem::ProcessorCount();
    }
    int fileSystemQuestions = 0;
    int processorQuestions = 0;
  };
  FakeSystem fake;
  fake.SetProcessorCount(8);
  for (const char* path : {"/src/a", "/src/b", "/dst/a", "/net/a", "/net/b"}) {
    fake.AddDirectory(path);
  }
  fake.SetSlowFileSystem("/net");
  Counting host(fake);
  LookAhead lookAhead(host);
  struct Case {
    const char* directory;
    const char* counterpart;
    bool slow;
  };
  const Case cases[] = {{"/src/a", "/dst/a", false},
                        {"/src/b", "/dst/a", false},
                        {"/src/a", "", false},
                        {"/src/b", "/net/a", true},
                        {"/net/b", "/dst/a", true}};
  for (const Case& c : cases) {
    const std::string counterpart = c.counterpart;
    // An empty counterpart stands for no second directory; it has no entry to ask for a device, so
    // 0 is passed.
    const uint64_t counterpartDevice =
        counterpart.empty() ? 0 : fake.InfoOf(counterpart).identity.device;
    const LookAhead::Plan plan = lookAhead.PlanFor(
        c.directory, fake.InfoOf(c.directory).identity.device, counterpart, counterpartDevice);
    EXPECT_EQ(plan.slow, c.slow) << c.directory << " " << c.counterpart;
    EXPECT_EQ(plan.threads, c.slow ? 64 : 8) << c.directory;
  }
  // Five pairs are planned, but the directories lie on two devices, the one of /net and the one
  // shared by the others, so two questions are enough.
  EXPECT_EQ(host.fileSystemQuestions, 2);
  EXPECT_EQ(host.processorQuestions, 1);
}

// The view takes an answer offered for the very name it looks up next, and
// nothing else.
TEST(LookAheadOfferTest, ALookupTakesTheAnswerOfferedForItsName) {
  FakeSystem fake;
  fake.AddFile("/dst/A.TXT", "contents", 1000);
  fake.AddFile("/dst/B.TXT", "b", 1000);
  DosView dos(fake);
  // This first query leads the view to /dst, so that the later queries there can be answered
  // without a stat.
  ASSERT_EQ(dos.Query("C:\\DST\\B.TXT").status, PathStatus::Found);
  FetchedStat offered;
  offered.info = fake.InfoOf("/dst/A.TXT");
  // A size the real file does not have, 12345 against 8 bytes, shows whether the answer came from
  // the offer or from the host.
  offered.info.size = 12345;
  dos.OfferFetched("/dst", "A.TXT", offered);
  int stats = fake.statCalls;
  const ResolvedPath& found = dos.Query("C:\\DST\\A.TXT");
  EXPECT_EQ(found.status, PathStatus::Found);
  EXPECT_EQ(found.info.size, 12345);
  EXPECT_EQ(fake.statCalls, stats);

  // A failed fetch can be offered as well: ENOENT becomes the status Missing, again without a
  // stat.
  FetchedStat missing;
  missing.error = ENOENT;
  dos.OfferFetched("/dst", "C.TXT", missing);
  EXPECT_EQ(dos.Query("C:\\DST\\C.TXT").status, PathStatus::Missing);
  EXPECT_EQ(fake.statCalls, stats);

  // For another name, or after the view was used to resolve a path, the host
  // is asked.
  dos.OfferFetched("/dst", "A.TXT", offered);
  EXPECT_EQ(dos.Query("C:\\DST\\B.TXT").info.size, 1);
  EXPECT_GT(fake.statCalls, stats);
  dos.Resolve("C:\\DST");
  // The host's 8 bytes, not the offered 12345: the offer did not outlast the lookups in between.
  EXPECT_EQ(dos.Query("C:\\DST\\A.TXT").info.size, 8);
}

// Links lead to entries the run may change: what a link stands for is fetched
// again once the run has changed anything.
TEST(LookAheadRealTest, ALinkIsFetchedAgainAfterTheRunChangedAnEntry) {
  // An unset or empty variable falls back to /tmp.
  const char* base = std::getenv("TOVRINAX_TEST_TMP");
  std::string parent = base && *base ? base : "/tmp";
  std::filesystem::create_directories(parent);
  std::string pattern = parent + "/lookahead-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the name of the new directory
  // afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  auto write = [&](const std::string& name, const std::string& contents) {
    std::ofstream(dir + "/" + name, std::ios::binary) << contents;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back(Numbered("f%03d", i));
    write(names.back(), "plain");
  }
  write("a.txt", "old");
  // One link leads to a file that will be replaced, the other to d.txt, which does not exist yet.
  // The targets are relative and so are found inside the test directory.
  ASSERT_EQ(symlink("a.txt", (dir + "/b.txt").c_str()), 0);
  ASSERT_EQ(symlink("d.txt", (dir + "/c.txt").c_str()), 0);
  names.push_back("b.txt");
  names.push_back("c.txt");
  {
    RealSystem system;
    int fd = -1;
    ASSERT_EQ(system.OpenDirectory(dir, fd), 0);
    LookAhead lookAhead(system);
    // The same directory serves as source and counterpart, so one expected value can be compared
    // with both halves of an answer.
    ASSERT_TRUE(lookAhead.Begin(fd, dir, LookAhead::Plan{4, false}));
    for (const std::string& name : names) lookAhead.Queue(name);
    lookAhead.Publish();
    lookAhead.Take();
    // Gives the workers time to fetch the links in their old state; the checks hold whether or not
    // they got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A replacement and a new file, as a copy makes them.
    write("a.new", "the new contents");
    // The rename puts a different file under the name a.txt, so both size and identity of what
    // b.txt leads to change.
    ASSERT_EQ(rename((dir + "/a.new").c_str(), (dir + "/a.txt").c_str()), 0);
    // The name reported is that of the target. The links b.txt and c.txt are not mentioned, yet
    // their answers must be fetched again.
    lookAhead.NoteChange("a.txt");
    write("d.txt", "made");
    lookAhead.NoteChange("d.txt");
    for (size_t i = 1; i < names.size(); ++i) {
      const FetchedName& fetched = lookAhead.Take();
      FileInfo expected;
      FileInfo got;
      ASSERT_EQ(StatEntryAt(system, fd, names[i], expected), 0);
      EXPECT_EQ(fetched.entry.StatEntry(got), 0);
      EXPECT_TRUE(SameInfo(got, expected)) << names[i];
      EXPECT_EQ(fetched.counterpart.Stat(got), 0) << names[i];
      EXPECT_TRUE(SameInfo(got, expected)) << names[i];
    }
    // The search ends before fd is closed, because the workers look the names up through that
    // descriptor.
    lookAhead.End();
    system.Close(fd);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host
