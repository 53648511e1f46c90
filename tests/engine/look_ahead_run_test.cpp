#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/run.h"
#include "host/dosview/alias83.h"
#include "host/dosview/name83.h"
#include "support/fake/fake_system.h"
#include "support/serialized_system.h"

namespace tvx {
namespace {

constexpr int64_t kStamp = 737'473'558;  // 1993-05-15 13:45:58 UTC
constexpr int64_t kDay = 86400;

std::string Numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

std::string AliasOf(const std::string& hostName) {
  return std::string(
      host::AliasOf(host::AliasStemOf(hostName, host::FoldHostName(hostName)), 0).view());
}

// Files of every disposition, names that two specifications of the card
// both match, and a directory that is its own destination.
void MakeTree(host::FakeSystem& fake) {
  fake.AddDirectory("/dst");
  fake.AddDirectory("/lists");
  for (int i = 0; i < 360; ++i) {
    const std::string name = Numbered(i % 2 == 0 ? "A%04d.TXT" : "B%04d.DAT", i);
    const int64_t stamp = kStamp + i * 2;
    fake.AddFile("/src/" + name, "source " + name, stamp);
    fake.AddFile("/same/" + Numbered("S%04d.DAT", i), "same", stamp);
    switch (i % 6) {
      case 0:
        break;
      case 1:
        fake.AddFile("/dst/" + name, "older date", stamp - 3 * kDay);
        break;
      case 2:
        fake.AddFile("/dst/" + name, "older time", stamp - 60);
        break;
      case 3:
        fake.AddFile("/dst/" + name, "same stamp", stamp);
        break;
      case 4:
        fake.AddFile("/dst/" + Numbered("a%04d.txt", i), "newer, other spelling", stamp + 600);
        fake.AddFile("/dst/" + name, "newer", stamp + kDay);
        break;
      case 5:
        fake.AddFile("/src/" + Numbered("X%04d.BAK", i), "excluded", stamp);
        break;
    }
    // Long names: the destination is looked up by the source's host name,
    // never by the alias (an 8.3 file of that name sits beside it).
    const std::string longName = Numbered("Long report %04d.txt", i);
    fake.AddFile("/src/" + longName, "long", stamp);
    if (i % 3 == 0) fake.AddFile("/dst/" + AliasOf(longName), "alias", stamp);
    if (i % 3 == 1) fake.AddFile("/dst/" + longName, "older long", stamp - kDay);
  }
  fake.AddFile("/first.crd",
               "-F C:\\SRC\r\n-T C:\\DST\r\n-X *.BAK\r\n*.TXT\r\nA*.*\r\n*.DAT\r\nQ*.ZZZ\r\n"
               "-F C:\\SAME\r\n-T C:\\SAME\r\n*.*\r\n");
  fake.AddFile("/again.crd",
               "-F C:\\SAME\r\n-T C:\\SAME\r\n*.*\r\n-F C:\\SRC\r\n-T C:\\DST\r\n*.*\r\n");
}

std::string Snapshot(const host::FakeSystem& fake) {
  std::string text;
  for (const char* directory : {"/src", "/dst", "/same", "/lists"}) {
    for (const std::string& name : fake.Names(directory)) {
      const std::string path = std::string(directory) + "/" + name;
      const host::FileInfo info = fake.InfoOf(path);
      text += path + " " + std::to_string(info.mtimeSeconds) + " " + fake.Contents(path) + "\n";
    }
  }
  return text;
}

struct Outcome {
  std::vector<int> statuses;
  std::string out;
  std::string snapshot;
};

Outcome RunTwice(const char* threads) {
  host::FakeSystem fake;
  MakeTree(fake);
  fake.SetEnvironment("TOVRINAX_THREADS", threads);
  host::SerializedSystem host(fake);
  Outcome outcome;
  outcome.statuses.push_back(RunProgram(host, "FIRST.CRD /FULL /FC:\\LISTS\\FIRST.LST"));
  outcome.statuses.push_back(RunProgram(host, "AGAIN.CRD /ALL /FC:\\LISTS\\AGAIN.LST"));
  outcome.out = fake.StdoutBytes();
  outcome.snapshot = Snapshot(fake);
  return outcome;
}

// The same names in two specifications, a directory copied onto itself under
// /ALL, every disposition: what a run with workers looking ahead prints,
// lists and leaves behind is what a run without them does.
TEST(LookAheadRunTest, ARunLooksAndEndsAsOneWithoutThreads) {
  const Outcome alone = RunTwice("1");
  const Outcome ahead = RunTwice("4");
  EXPECT_EQ(alone.statuses, (std::vector<int>{0, 0}));
  EXPECT_EQ(ahead.statuses, alone.statuses);
  EXPECT_EQ(ahead.out, alone.out);
  EXPECT_EQ(ahead.snapshot, alone.snapshot);
  // The second specification found the first one's copies up to date.
  EXPECT_NE(alone.snapshot.find("/lists/first.lst"), std::string::npos);
  EXPECT_NE(alone.snapshot.find("Skipped: Same versions"), std::string::npos);
  EXPECT_NE(alone.snapshot.find("Copied:  Same anyway"), std::string::npos);
  EXPECT_NE(alone.snapshot.find("Copied:  Newer time"), std::string::npos);
  EXPECT_NE(alone.snapshot.find("/dst/Long report 0000.txt"), std::string::npos);
  EXPECT_NE(alone.snapshot.find("/dst/" + AliasOf("Long report 0000.txt") + " " +
                                std::to_string(kStamp) + " alias\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tvx
