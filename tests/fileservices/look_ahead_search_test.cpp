#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "fileservices/file_services.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"
#include "support/serialized_system.h"

namespace tvx {
namespace {

// What a search and the questions about each entry's destination told.
struct Seen {
  std::string name;
  int64_t size = 0;
  int16_t date[3] = {};
  int16_t time[3] = {};
  int16_t destExists = 0;
  int16_t destDate[3] = {};
  int16_t destTime[3] = {};
  int statsOnRunThread = 0;  // made by the destination questions

  bool operator==(const Seen& o) const {
    return name == o.name && size == o.size && std::equal(date, date + 3, o.date) &&
           std::equal(time, time + 3, o.time) && destExists == o.destExists &&
           std::equal(destDate, destDate + 3, o.destDate) &&
           std::equal(destTime, destTime + 3, o.destTime);
  }
};

std::string Numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

// Files of every kind the search meets, and destinations of every kind.
void MakeTree(host::FakeSystem& fake, int count = 400) {
  fake.AddDirectory("/dst");
  for (int i = 0; i < count; ++i) {
    const std::string upper = Numbered("F%04d.TXT", i);
    const std::string lower = Numbered("f%04d.txt", i);
    switch (i % 8) {
      case 0:
        fake.AddFile("/src/" + upper, "abc", 1'000'000 + i);
        break;
      case 1:
        fake.AddFile("/src/" + upper, "abc", 1'000'000 + i);
        fake.AddFile("/dst/" + upper, "abcd", 900'000 + i);
        break;
      case 2:  // another spelling at the destination
        fake.AddFile("/src/" + upper, "abc", 1'000'000 + i);
        fake.AddFile("/dst/" + lower, "abcd", 1'000'000 + i);
        break;
      case 3:  // another spelling in the source
        fake.AddFile("/src/" + lower, "abc", 1'000'000 + i);
        fake.AddFile("/dst/" + upper, "abcd", 1'100'000 + i);
        break;
      case 4:  // names that fold alike: only the first in byte order is seen
        fake.AddFile("/src/" + lower, "lower", 1'000'000 + i);
        fake.AddFile("/src/" + upper, "upper", 1'000'000 + i);
        fake.AddFile("/dst/" + upper, "d", 1'000'000 + i);
        break;
      case 5:
        fake.AddFile("/src/." + upper, "hidden", 1'000'000 + i);
        fake.AddSpecial("/src/" + upper);
        fake.AddDirectory("/dst/" + upper);
        break;
      case 6:
        fake.AddDirectory("/src/" + upper);
        fake.AddFile("/src/" + Numbered("G%04d.TXT", i), "g", 1'000'000 + i);
        fake.AddSpecial("/dst/" + Numbered("G%04d.TXT", i));
        break;
      case 7:
        fake.AddFile("/src/" + upper, "unreadable destination", 1'000'000 + i);
        fake.AddFile("/dst/" + upper, "u", 1'000'000 + i);
        fake.SetUnreadable("/dst/" + upper);
        break;
    }
  }
}

// Every entry of C:\SRC\*.TXT and what C:\DST\ holds of its name; a
// directory of more than mostHeld names is read again as the search goes.
std::vector<Seen> Search(host::System& host, host::SerializedSystem* counted,
                         size_t mostHeld = kMostHeldNames) {
  host::DosView dos(host);
  FileServices files(dos, mostHeld);
  std::vector<Seen> seen;
  int16_t status = 0;
  files.LookAheadTo("C:\\DST\\");
  for (files.FindFirst("C:\\SRC\\*.TXT", 0, status); status == 0; files.FindNext(status)) {
    Seen s;
    std::string name(12, ' ');
    int16_t length = 0;
    files.EntryName(name, length);
    s.name = name.substr(0, static_cast<size_t>(length));
    files.EntrySize(s.size);
    files.EntryDate(s.date[0], s.date[1], s.date[2]);
    files.EntryTime(s.time[0], s.time[1], s.time[2]);
    const int before = counted ? counted->statsOnRunThread.load() : 0;
    const std::string destination = "C:\\DST\\" + s.name;
    s.destExists = files.FileExists(destination);
    files.GetFileDate(destination, s.destDate[0], s.destDate[1], s.destDate[2]);
    files.GetFileTime(destination, s.destTime[0], s.destTime[1], s.destTime[2]);
    if (counted) s.statsOnRunThread = counted->statsOnRunThread.load() - before;
    seen.push_back(s);
  }
  return seen;
}

TEST(LookAheadSearchTest, FindsWhatASearchWithoutItFindsAndAnswersTheDestinationAhead) {
  host::FakeSystem plain;
  MakeTree(plain);
  const std::vector<Seen> expected = Search(plain, nullptr);
  ASSERT_GT(expected.size(), 300u);

  host::FakeSystem fake;
  MakeTree(fake);
  fake.SetEnvironment("TOVRINAX_THREADS", "4");
  host::SerializedSystem host(fake);
  const std::vector<Seen> seen = Search(host, &host);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == expected[i]) << seen[i].name << " against " << expected[i].name;
    // A source whose host name is its own DOS name has its destination's
    // answer fetched: unless the destination holds the name in another
    // spelling, which only the view's index finds, the run asks the host
    // nothing more about it.
    std::string lower = seen[i].name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (fake.Exists("/src/" + seen[i].name) && !fake.Exists("/dst/" + lower)) {
      EXPECT_EQ(seen[i].statsOnRunThread, 0) << seen[i].name;
    }
  }
  EXPECT_EQ(fake.OpenDirectoryCount(), 0);
}

// Read again a batch at a time, the names to come are queued from batches
// the search has not reached yet, while the name just taken is still looked
// at: every entry and every answer is still the one a search without threads
// gives.
TEST(LookAheadSearchTest, ADirectoryReadAgainAsTheSearchGoesIsLookedAheadForInOrder) {
  // More names than the look-ahead queues at once, so that it reads on.
  constexpr int kMany = 3000;
  constexpr size_t kFewHeld = 64;
  host::FakeSystem plain;
  MakeTree(plain, kMany);
  const std::vector<Seen> expected = Search(plain, nullptr);
  ASSERT_GT(expected.size(), 2000u);

  host::FakeSystem fake;
  MakeTree(fake, kMany);
  fake.SetEnvironment("TOVRINAX_THREADS", "4");
  host::SerializedSystem host(fake);
  const std::vector<Seen> seen = Search(host, &host, kFewHeld);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == expected[i]) << seen[i].name << " against " << expected[i].name;
  }
  EXPECT_GT(host.statsOnOtherThreads.load(), 0);
  EXPECT_EQ(fake.OpenDirectoryCount(), 0);
}

TEST(LookAheadSearchTest, AFewEntriesAreNotLookedAheadFor) {
  host::FakeSystem fake;
  for (int i = 0; i < 8; ++i) fake.AddFile("/src/" + Numbered("F%04d.TXT", i), "x", 1'000'000);
  fake.AddDirectory("/dst");
  fake.SetEnvironment("TOVRINAX_THREADS", "4");
  host::SerializedSystem host(fake);
  EXPECT_EQ(Search(host, &host).size(), 8u);
  EXPECT_EQ(host.statsOnOtherThreads.load(), 0);
}

// Without TOVRINAX_THREADS, a local directory of some hundreds of entries is
// read by the run alone; on a file system where every stat waits, it is
// looked ahead for.
TEST(LookAheadSearchTest, ByDefaultOnlyASlowFileSystemLooksAheadInASmallDirectory) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow file system" : "local disk");
    host::FakeSystem fake;
    MakeTree(fake);
    fake.SetProcessorCount(8);
    if (slow) fake.SetSlowFileSystem("/dst");
    host::SerializedSystem host(fake);
    EXPECT_GT(Search(host, &host).size(), 300u);
    EXPECT_EQ(host.statsOnOtherThreads.load() > 0, slow);
  }
}

}  // namespace
}  // namespace tvx
