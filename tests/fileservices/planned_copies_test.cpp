/*
 * Checks that copies which are planned but not made show up in later searches, existence checks
 * and date queries as if they had been. One case drives PlannedCopies directly with hand-built
 * paths; the others go through FileServices, where a search finds the source, the plan is noted
 * from the entry found, and the destination is then asked for by its DOS path. The host is a fake,
 * so a case can also confirm that its files were left as they were.
 */
#include "fileservices/planned_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileservices/file_services.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

// 1993-05-15 13:45:58 on the fake host, whose local time is UTC.
constexpr int64_t kTime = 737'473'558;

// The file services' view of copies that a list-only run plans: each is found
// by FindFirst in the source and planned to the same name in the destination.
class PlannedCopiesTest : public ::testing::Test {
 protected:
  // PlanCopy is given only the destination and takes the source from the entry FindFirst has just
  // found, so the two calls belong together. A failed assertion returns from this helper alone;
  // the calling test runs on.
  void Plan(const std::string& sourcePattern, const std::string& destPath) {
    int16_t status = -1;
    files.FindFirst(sourcePattern, 0, status);
    ASSERT_EQ(status, 0) << sourcePattern;
    files.PlanCopy(destPath);
  }

  struct Seen {
    std::string hostName;
    host::FileInfo info;
  };
  // What a search of a pattern finds, in order.
  std::vector<Seen> Search(const std::string& pattern) {
    std::vector<Seen> seen;
    int16_t status = 0;
    files.FindFirst(pattern, 0, status);
    while (status == 0) {
      host::ResolvedPath file;
      files.EntryHostFile(file);
      seen.push_back({file.hostName, file.info});
      files.FindNext(status);
    }
    return seen;
  }

  // Numbers are joined without padding, so May reads as 5: "1993-5-15 13:45:58".
  std::string Stamp(const std::string& path) {
    int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    files.GetFileDate(path, month, day, year);
    files.GetFileTime(path, hour, minute, second);
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + " " +
           std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second);
  }

  // Each member is built on the one before it, so the order of declaration must stay as it is.
  host::FakeSystem system;
  host::DosView dos{system};
  FileServices files{dos};
};

TEST_F(PlannedCopiesTest, NewFileIsSeenUnderTheSourcesNameInAnyCase) {
  // With this umask a new file made from the 0664 source gets 0664 & ~022 = 0644, which is the
  // mode the planned entry must show below.
  system.SetUmask(022);
  system.AddFile("/src/Mixed.Txt", "12345", kTime, 0664);
  system.AddFile("/dst/other.txt", "other", kTime - 86400);
  system.AddDirectory("/elsewhere");
  EXPECT_EQ(files.FileExists("C:\\DST\\MIXED.TXT"), 0);

  Plan("C:\\SRC\\MIXED.TXT", "C:\\DST\\MIXED.TXT");

  EXPECT_EQ(files.FileExists("C:\\DST\\MIXED.TXT"), -1);
  EXPECT_EQ(files.FileExists("C:\\DST\\mixed.txt"), -1);
  EXPECT_EQ(Stamp("C:\\DST\\MIXED.TXT"), "1993-5-15 13:45:58");
  EXPECT_EQ(files.FileExists("C:\\ELSEWHERE\\MIXED.TXT"), 0);
  const std::vector<Seen> seen = Search("C:\\DST\\*.*");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hostName, "other.txt");
  EXPECT_EQ(seen[1].hostName, "Mixed.Txt");
  EXPECT_EQ(seen[1].info.size, 5);
  EXPECT_EQ(seen[1].info.mtimeSeconds, kTime);
  EXPECT_EQ(seen[1].info.permissions, 0644u);
  EXPECT_FALSE(system.Exists("/dst/Mixed.Txt"));
  EXPECT_TRUE(Search("C:\\ELSEWHERE\\*.*").empty());
}

TEST_F(PlannedCopiesTest, ReplacedFileKeepsItsNameAndModeAndTakesTheSourcesStamp) {
  system.AddFile("/src/a.txt", "new contents", kTime, 0644);
  system.AddFile("/dst/A.TXT", "old", kTime - 86400, 0600);

  Plan("C:\\SRC\\A.TXT", "C:\\DST\\A.TXT");
  // Planning the same copy twice must still leave one entry in the directory.
  Plan("C:\\SRC\\A.TXT", "C:\\DST\\A.TXT");

  const std::vector<Seen> seen = Search("C:\\DST\\*.*");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].hostName, "A.TXT");
  // The size is that of the source, "new contents" with 12 characters, while the name and mode
  // 0600 stay the destination's.
  EXPECT_EQ(seen[0].info.size, 12);
  EXPECT_EQ(seen[0].info.permissions, 0600u);
  EXPECT_EQ(Stamp("C:\\DST\\A.TXT"), "1993-5-15 13:45:58");
  EXPECT_EQ(system.Contents("/dst/A.TXT"), "old");
}

TEST_F(PlannedCopiesTest, NamesBeyondAsciiMeetWithoutRegardToCase) {
  // "Ärger.TXT" in UTF-8; its DOS name is "ÄRGER.TXT" in code page 850.
  system.AddFile("/src/\xC3\x84rger.TXT", "x", kTime);
  system.AddDirectory("/dst");
  const std::string dosName =
      "\x8E"
      "RGER.TXT";

  Plan("C:\\SRC\\" + dosName, "C:\\DST\\" + dosName);

  EXPECT_EQ(files.FileExists("C:\\DST\\" + dosName), -1);
  // 0x84 is the lower-case form of 0x8E in code page 850, so folding covers letters outside ASCII;
  // a plain A stays a different letter.
  EXPECT_EQ(files.FileExists("C:\\DST\\\x84rger.txt"), -1);
  EXPECT_EQ(files.FileExists("C:\\DST\\ARGER.TXT"), 0);
  const std::vector<Seen> seen = Search("C:\\DST\\*.*");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].hostName, "\xC3\x84rger.TXT");
}

// The euro and pound signs have no code page 850 form: folded, both names
// would be "X\x7F.TXT", but the view tells them apart by their host names.
TEST_F(PlannedCopiesTest, NamesWithoutACodePageFormAreToldApartByTheirHostNames) {
  system.AddDirectory("/dst");
  const std::string euro = "x\xE2\x82\xAC.txt";
  const std::string pound = "x\xE2\x82\xA4.txt";
  PlannedCopies planned(system);
  host::FileInfo source;
  source.type = host::FileType::Regular;
  source.size = 3;
  source.mtimeSeconds = kTime;
  auto missing = [](const std::string& name) {
    host::ResolvedPath path;
    path.status = host::PathStatus::Missing;
    path.hostDirectory = "/dst";
    path.hostName = name;
    path.hostPath = "/dst/" + name;
    return path;
  };

  planned.Note(missing(euro), euro, source);

  EXPECT_EQ(planned.Over(missing(pound)).status, host::PathStatus::Missing);
  EXPECT_EQ(planned.Over(missing(euro)).status, host::PathStatus::Found);
  host::FileInfo info;
  EXPECT_FALSE(planned.In("/dst")->InfoOf(pound, info));
  planned.Note(missing(pound), pound, source);
  host::NameList names;
  planned.In("/dst")->AddNewNames(names);
  ASSERT_EQ(names.size(), 2u);
  // The names come in the order they were noted: by bytes, the one whose sign ends in A4 would
  // precede the one ending in AC.
  EXPECT_EQ(names[0], euro);
  EXPECT_EQ(names[1], pound);
}

TEST_F(PlannedCopiesTest, NothingIsNotedWhereNoCopyCouldBeMade) {
  system.AddFile("/src/a.txt", "x", kTime);
  // The source is found both times, so PlanCopy is reached; it is the destination that fails,
  // first for its directory and then for its drive.
  Plan("C:\\SRC\\A.TXT", "C:\\NOWHERE\\A.TXT");
  Plan("C:\\SRC\\A.TXT", "Q:\\A.TXT");
  EXPECT_EQ(files.FileExists("C:\\NOWHERE\\A.TXT"), 0);
  EXPECT_EQ(files.FileExists("Q:\\A.TXT"), 0);
}

}  // namespace
}  // namespace tvx
