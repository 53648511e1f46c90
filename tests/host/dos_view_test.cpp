/*
 * Checks how DosView turns DOS paths into host paths on a FakeSystem: the drive and the current
 * directory give the start, each component is matched by its exact name or else by its folded one,
 * and a status says how that ended. Much of the code concerns what a view keeps between calls: the
 * drive map, directory listings, walks and open directories. Tests change the fake host behind the
 * view's back or announce the change with NoteCreated and NoteRemoved, then compare answers and
 * the fake's call counters. Others cover the name helpers on their own.
 */
#include "host/dosview/dos_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "host/dosview/name83.h"
#include "support/fake/fake_system.h"

namespace host {
namespace {

// GoogleTest builds a new fixture for each test, so nothing that dos has kept passes from one test
// to the next. system must stay declared before dos, which is built from it.
class DosViewTest : public ::testing::Test {
 protected:
  FakeSystem system;
  DosView dos{system};
};

// A null hostPath leaves the path unchecked, and only the status is compared.
struct PathCase {
  const char* dosPath;
  PathStatus status;
  const char* hostPath;
};

class DosViewPaths : public DosViewTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    system.AddFile("/home/user/work/file.txt", "");
    system.AddFile("/home/user/top.txt", "");
    system.AddFile("/root.txt", "");
    system.AddFile("/media/backup/Data/Old File.doc", "");
    system.AddFile("/media/backup/b.txt", "");
    system.AddFile("/srv/e/e.txt", "");
    system.AddFile("/My Long Directory/inside.txt", "");
    system.SetCurrentDirectory("/home/user/work");
    // Set before the first Resolve, since the view reads the variable once. D and E have a
    // trailing and a doubled slash to be cleaned up, G leads to a directory that does not exist,
    // the C entry has no effect and the last three map nothing.
    system.SetEnvironment("TOVRINAX_DRIVES",
                          "D=/media/backup/;e=/srv//e;C=/media;G=/gone;bad;=x;Z=");
  }
};

TEST_P(DosViewPaths, Resolves) {
  const PathCase& c = GetParam();
  ResolvedPath resolved = dos.Resolve(c.dosPath);
  EXPECT_EQ(resolved.status, c.status) << c.dosPath;
  if (c.hostPath != nullptr) {
    EXPECT_EQ(resolved.hostPath, c.hostPath) << c.dosPath;
  }
}

// Drive C starts from the current directory, /home/user/work, unless a slash of either kind
// follows the colon; the mapped drives start at their root. ".." stops at a drive's root, so
// D:..\..\B.TXT is still /media/backup/b.txt. FILE.TXT\.. is not cancelled as text: FILE.TXT would
// have to be a directory. A Missing path keeps the spelling of the directories found and
// lower-cases the new name, so D:\DATA\New File.TXT gives /media/backup/Data/new file.txt.
INSTANTIATE_TEST_SUITE_P(
    Paths, DosViewPaths,
    ::testing::Values(
        PathCase{"FILE.TXT", PathStatus::Found, "/home/user/work/file.txt"},
        PathCase{"C:FILE.TXT", PathStatus::Found, "/home/user/work/file.txt"},
        PathCase{"c:file.txt", PathStatus::Found, "/home/user/work/file.txt"},
        PathCase{"..\\TOP.TXT", PathStatus::Found, "/home/user/top.txt"},
        PathCase{".\\FILE.TXT", PathStatus::Found, "/home/user/work/file.txt"},
        PathCase{"\\ROOT.TXT", PathStatus::Found, "/root.txt"},
        PathCase{"/ROOT.TXT", PathStatus::Found, "/root.txt"},
        PathCase{"C:\\ROOT.TXT", PathStatus::Found, "/root.txt"},
        PathCase{"C:/HOME/USER/WORK/FILE.TXT", PathStatus::Found, "/home/user/work/file.txt"},
        PathCase{"C:\\\\HOME\\\\USER\\TOP.TXT", PathStatus::Found, "/home/user/top.txt"},
        PathCase{"..\\..\\..\\..\\..\\ROOT.TXT", PathStatus::Found, "/root.txt"},
        PathCase{"C:\\..\\ROOT.TXT", PathStatus::Found, "/root.txt"},
        PathCase{"C:", PathStatus::Found, "/home/user/work"},
        PathCase{"C:\\", PathStatus::Found, "/"}, PathCase{"C:..", PathStatus::Found, "/home/user"},
        PathCase{"D:\\B.TXT", PathStatus::Found, "/media/backup/b.txt"},
        PathCase{"D:B.TXT", PathStatus::Found, "/media/backup/b.txt"},
        PathCase{"D:..\\..\\B.TXT", PathStatus::Found, "/media/backup/b.txt"},
        PathCase{"D:\\DATA\\OLD FILE.DOC", PathStatus::Found, "/media/backup/Data/Old File.doc"},
        PathCase{"D:", PathStatus::Found, "/media/backup"},
        PathCase{"E:\\E.TXT", PathStatus::Found, "/srv/e/e.txt"},
        PathCase{"C:\\MY LONG DIRECTORY\\INSIDE.TXT", PathStatus::Found,
                 "/My Long Directory/inside.txt"},
        // A path names its components by their host names; the search's
        // alias of the directory (MYL~40Q0) is none of them.
        PathCase{"C:\\MYL~40Q0\\INSIDE.TXT", PathStatus::NoPath, nullptr},
        PathCase{"NEW.TXT", PathStatus::Missing, "/home/user/work/new.txt"},
        PathCase{"D:\\DATA\\New File.TXT", PathStatus::Missing, "/media/backup/Data/new file.txt"},
        PathCase{"C:\\\x90T\x90.TXT", PathStatus::Missing, "/\xC3\xA9t\xC3\xA9.txt"},
        PathCase{"D:\\NODIR\\X.TXT", PathStatus::NoPath, nullptr},
        PathCase{"FILE.TXT\\X", PathStatus::NoPath, nullptr},
        PathCase{"FILE.TXT\\..", PathStatus::NoPath, nullptr},
        PathCase{"FILE.TXT\\", PathStatus::NoPath, nullptr},
        PathCase{"FILE.TXT/", PathStatus::NoPath, nullptr},
        PathCase{"NEW.TXT\\", PathStatus::NoPath, nullptr},
        PathCase{"C:\\HOME\\", PathStatus::Found, "/home"},
        PathCase{"FILE.TXT\\.\\X", PathStatus::NoPath, nullptr},
        PathCase{"G:\\X.TXT", PathStatus::NoPath, nullptr},
        PathCase{"G:\\", PathStatus::NoPath, nullptr},
        PathCase{"F:\\X.TXT", PathStatus::NoDrive, nullptr},
        PathCase{"Z:\\X.TXT", PathStatus::NoDrive, nullptr},
        PathCase{"[:\\X.TXT", PathStatus::NoDrive, nullptr},
        PathCase{"@:\\X.TXT", PathStatus::NoDrive, nullptr},
        PathCase{"", PathStatus::BadName, nullptr}, PathCase{"*.TXT", PathStatus::BadName, nullptr},
        PathCase{"C:\\HO?E\\FILE.TXT", PathStatus::BadName, nullptr}));

TEST_F(DosViewTest, AZeroByteNeverCutsTheHostPathShort) {
  system.AddFile("/a", "");
  // The length is given because a string made from the literal alone would end at the zero byte.
  // /a exists, so a path cut there would come back as Found.
  EXPECT_EQ(dos.Resolve(std::string("C:\\A\0B", 6)).status, PathStatus::BadName);
  EXPECT_EQ(dos.Resolve(std::string("C:\\A\0\\B", 7)).status, PathStatus::BadName);
}

// A path longer than a host path may be is a bad name of its own kind, as
// text or as the host path it leads to, and never cut into a shorter one.
TEST_F(DosViewTest, APathTooLongForTheHostIsABadName) {
  // Each round adds 100 bytes, so deep ends after 39 rounds at 3900 bytes.
  std::string deep;
  while (deep.size() < 3900) deep += "/" + std::string(99, 'd');
  const std::string n(180, 'N'), x(40, 'X');
  system.AddFile(deep + "/a.txt", "");
  system.AddDirectory(deep + "/" + std::string(180, 'n') + "/" + std::string(40, 'x'));
  system.SetCurrentDirectory(deep);
  // One byte goes to the slash: 4095 - 3900 - 1 = 194 characters make the whole host path exactly
  // 4095 bytes.
  const std::string fits = std::string(4095 - deep.size() - 1, 'F');
  system.AddFile(deep + "/" + std::string(fits.size(), 'f'), "");
  std::string dots;
  while (dots.size() < 4090) dots += ".\\";
  struct Case {
    std::string dosPath;
    PathStatus status;
  };
  // The limit of 4095 applies to the DOS text and to the host path separately. n\x needs 3900 + 1
  // + 180 + 1 + 40 = 4122 host bytes. dots stops at 4090 characters, so "A.TXT" brings the text to
  // 4095, and one more dot and backslash to 4097. Byte 90h takes two bytes in UTF-8, so 2047 of
  // them after the root slash make 4095 bytes and 2048 make 4097.
  const std::vector<Case> cases = {
      {fits, PathStatus::Found},          // a host path of 4095 bytes
      {fits + "X", PathStatus::TooLong},  // a new name there
      {n + "\\" + x, PathStatus::TooLong},
      {n + "\\" + x + "\\Y", PathStatus::TooLong},  // on the way
      {dots + "A.TXT", PathStatus::Found},          // 4095 characters
      {dots + ".\\A.TXT", PathStatus::TooLong},     // as text, though it leads nowhere far
      {"\\" + std::string(2047, '\x90'), PathStatus::Missing},  // two bytes each in UTF-8
      {"\\" + std::string(2048, '\x90'), PathStatus::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath.substr(0, 40) + " (" + std::to_string(c.dosPath.size()) + ")");
    const ResolvedPath resolved = dos.Resolve(c.dosPath);
    EXPECT_EQ(resolved.status, c.status);
    EXPECT_EQ(dos.Query(c.dosPath).status, c.status);
    if (c.status == PathStatus::TooLong) {
      EXPECT_EQ(resolved.hostPath, "");
    }
  }
  // The other entry points keep the same limit: n alone gives 3900 + 1 + 180 = 4081 bytes and
  // passes, while x brings it to 4122.
  EXPECT_EQ(dos.ResolveDirectory(n + "\\" + x).status, PathStatus::TooLong);
  EXPECT_EQ(dos.ResolveDirectory(n).status, PathStatus::Found);
  EXPECT_EQ(dos.QueryHostName(n, std::string(40, 'x')).status, PathStatus::TooLong);
  // These 4096 backslashes lead no further than the root, but the text itself is over the limit.
  EXPECT_EQ(dos.QueryHostName(std::string(4096, '\\'), "a.txt").status, PathStatus::TooLong);
  // An empty directory part stands for the current directory, which is deep here and holds a.txt.
  EXPECT_EQ(dos.QueryHostName("", "a.txt").status, PathStatus::Found);
}

TEST_F(DosViewTest, RemappingDriveCIsIgnored) {
  system.AddFile("/etc/x", "");
  system.AddFile("/other/etc/x", "");
  // Both files exist, so a remapped C would answer /other/etc/x instead of failing, and the
  // comparison of paths would show it.
  system.SetEnvironment("TOVRINAX_DRIVES", "C=/other");
  EXPECT_EQ(dos.Resolve("C:\\ETC\\X").hostPath, "/etc/x");
  EXPECT_TRUE(dos.DriveExists(2));
  EXPECT_FALSE(dos.DriveExists(3));
}

TEST_F(DosViewTest, DriveEntriesThatMapNothingAreToldWithWhy) {
  system.SetCurrentDirectory("/home");
  // Empty entries are skipped without being reported. An entry needs a single letter before "="
  // and something after it, so "1=/one", "DE=/de" and "Z=" are turned down. The lower-case "d" and
  // "e" are accepted; d loses its trailing slash, and the relative path of e is taken from the
  // current directory, which gives /home/rel.
  system.SetEnvironment("TOVRINAX_DRIVES", "d=/media/d/;;bad;=x;Z=;1=/one;DE=/de;C=/c;e=rel;");
  const std::string notAnEntry = "not a drive letter, \"=\" and a path";
  std::vector<std::pair<std::string, std::string>> ignored;
  for (const host::DriveMap::Ignored& entry : dos.IgnoredDriveEntries()) {
    ignored.emplace_back(entry.entry, entry.reason);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"bad", notAnEntry},    {"=x", notAnEntry},     {"Z=", notAnEntry},
      {"1=/one", notAnEntry}, {"DE=/de", notAnEntry}, {"C=/c", "drive C: is always /"}};
  EXPECT_EQ(ignored, expected);
  EXPECT_EQ(dos.DriveRoot(3), "/media/d");
  EXPECT_EQ(dos.DriveRoot(4), "/home/rel");
  EXPECT_EQ(dos.DriveRoot(2), "/");
  // Drive 25 is Z, whose entry was turned down, so it has no root.
  EXPECT_EQ(dos.DriveRoot(25), "");
}

TEST_F(DosViewTest, TheEnvironmentIsReadOnce) {
  system.AddDirectory("/d");
  system.SetEnvironment("TOVRINAX_DRIVES", "D=/d");
  EXPECT_TRUE(dos.DriveExists(3));
  system.SetEnvironment("TOVRINAX_DRIVES", "");
  // Emptying the variable would unmap D if it were read again; the map made at the first
  // DriveExists call stays in force.
  EXPECT_TRUE(dos.DriveExists(3));
}

TEST_F(DosViewTest, FoundAndMissingDescribeWhereTheEntryLives) {
  system.AddFile("/Src/ReadMe.Txt", "hello");
  ResolvedPath found = dos.Resolve("C:\\SRC\\README.TXT");
  EXPECT_EQ(found.status, PathStatus::Found);
  EXPECT_EQ(found.hostDirectory, "/Src");
  EXPECT_EQ(found.hostName, "ReadMe.Txt");
  EXPECT_EQ(found.info.type, FileType::Regular);
  EXPECT_EQ(found.info.size, 5);
  // A missing entry still fills in hostDirectory, hostName and hostPath, which together say where
  // a new file of that name would go.
  ResolvedPath missing = dos.Resolve("C:\\SRC\\LIST.TXT");
  EXPECT_EQ(missing.status, PathStatus::Missing);
  EXPECT_EQ(missing.hostDirectory, "/Src");
  EXPECT_EQ(missing.hostName, "list.txt");
  EXPECT_EQ(missing.hostPath, "/Src/list.txt");
  ResolvedPath directory = dos.ResolveDirectory("C:\\SRC");
  EXPECT_EQ(directory.status, PathStatus::Found);
  EXPECT_EQ(directory.hostPath, "/Src");
  // ResolveDirectory accepts nothing but a directory: a file in that place and a name that is not
  // there both give NoPath, where Resolve would say Found and Missing.
  EXPECT_EQ(dos.ResolveDirectory("C:\\SRC\\README.TXT").status, PathStatus::NoPath);
  EXPECT_EQ(dos.ResolveDirectory("C:\\SRC\\NONE").status, PathStatus::NoPath);
  // An empty path means the current directory here, though Resolve calls it BadName.
  EXPECT_EQ(dos.ResolveDirectory("").hostPath, "/");
}

struct TieCase {
  std::vector<const char*> hostNames;
  const char* dosName;
  const char* chosen;
};

class TieRule : public DosViewTest, public ::testing::WithParamInterface<TieCase> {};

// An exact host name wins; otherwise the first matching host name in byte order.
TEST_P(TieRule, PicksTheHostName) {
  for (const char* name : GetParam().hostNames) system.AddFile(std::string("/d/") + name, name);
  ResolvedPath resolved = dos.Resolve(std::string("C:\\D\\") + GetParam().dosName);
  ASSERT_EQ(resolved.status, PathStatus::Found);
  EXPECT_EQ(resolved.hostName, GetParam().chosen);
}

// Capitals sort before small letters, so "ReadMe.txt" beats "rEADME.TXT" on its first letter
// alone. The accented pair follows the same rule in its UTF-8 bytes: C3 89 comes before C3 A9. The
// request there, with 82h at both ends of the base name, spells neither host name exactly, so both
// match through folding and the order decides.
INSTANTIATE_TEST_SUITE_P(
    Names, TieRule,
    ::testing::Values(TieCase{{"readme.txt", "README.TXT"}, "README.TXT", "README.TXT"},
                      TieCase{{"readme.txt", "README.TXT"}, "readme.txt", "readme.txt"},
                      TieCase{{"readme.txt", "Readme.txt"}, "README.TXT", "Readme.txt"},
                      TieCase{{"readme.txt", "Readme.txt"}, "readme.TXT", "Readme.txt"},
                      TieCase{
                          {"readme.txt", "rEADME.TXT", "ReadMe.txt"}, "README.TXT", "ReadMe.txt"},
                      TieCase{{"\xC3\xA9t\xC3\xA9.txt"}, "\x90T\x90.TXT", "\xC3\xA9t\xC3\xA9.txt"},
                      TieCase{{"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.TXT"},
                              "\x82T\x82.TXT",
                              "\xC3\x89T\xC3\x89.TXT"},
                      TieCase{{"Long Name With Blanks.text"},
                              "LONG NAME WITH BLANKS.TEXT",
                              "Long Name With Blanks.text"}));

TEST_F(DosViewTest, ExactMatchWinsWhetherOrNotTheIndexIsBuilt) {
  system.AddFile("/d/readme.txt", "");
  system.AddFile("/d/README.TXT", "");
  system.AddFile("/d/Readme.txt", "");
  EXPECT_EQ(dos.Resolve("C:\\D\\Readme.txt").hostName, "Readme.txt");
  EXPECT_EQ(system.listDirectoryCalls, 1);  // the root, to find "d"
  // "README.tXT" is no exact host name, so this call has /d listed and indexed. The two exact
  // names asked for next must still win over "README.TXT", the first in byte order.
  EXPECT_EQ(dos.Resolve("C:\\D\\README.tXT").hostName, "README.TXT");
  EXPECT_EQ(dos.Resolve("C:\\D\\Readme.txt").hostName, "Readme.txt");
  EXPECT_EQ(dos.Resolve("C:\\D\\readme.txt").hostName, "readme.txt");
}

TEST_F(DosViewTest, NamesWithoutACodePageFormMatchNothing) {
  system.AddFile("/d/\xE6\x97\xA5.txt", "");
  system.AddFile("/d/bad\xFF.txt", "");
  system.AddFile("/d/caf\xE2\x82\xAC.txt", "");  // a euro sign
  system.AddFile("/d/del\x7F.txt", "");
  system.AddFile("/d/x\xE2\x8C\x82.txt", "");  // the glyph of 7Fh itself
  system.AddDirectory("/d/sub\xE2\x82\xAC");
  EXPECT_EQ(FoldHostName("\xE6\x97\xA5.txt"), "\x7F.TXT");
  // A character without a code page 850 form becomes a single 7Fh, however many bytes it has: the
  // three bytes of the euro sign give one. An invalid byte such as FFh gives one as well.
  EXPECT_EQ(FoldHostName("caf\xE2\x82\xAC.txt"), "CAF\x7F.TXT");
  EXPECT_EQ(FoldHostName("bad\xFF.txt"), "BAD\x7F.TXT");
  // Whether the exact name is tried first or the index answers, none of them
  // is found by the name it folds to, as a file, as a directory or on the way.
  for (int round = 0; round < 2; ++round) {
    for (const char* name :
         {"C:\\D\\\x7F.TXT", "C:\\D\\CAF\x7F.TXT", "C:\\D\\caf\x7F.txt", "C:\\D\\BAD\x7F.TXT",
          "C:\\D\\DEL\x7F.TXT", "C:\\D\\del\x7F.txt", "C:\\D\\X\x7F.TXT", "C:\\D\\SUB\x7F",
          "C:\\D\\SUB\x7F\\", "C:\\D\\SUB\x7F\\A.TXT"}) {
      // By folded form alone these requests would match the names added above. They are refused as
      // BadName and not reported as Missing, so none of them reads as a name that is free for a
      // new file.
      EXPECT_EQ(dos.Resolve(name).status, PathStatus::BadName) << name << " round " << round;
      EXPECT_EQ(dos.Query(name).status, PathStatus::BadName) << name << " round " << round;
      EXPECT_EQ(dos.ResolveDirectory(name).status, PathStatus::BadName) << name;
    }
    // Another name of the directory builds its index for the second round.
    EXPECT_EQ(dos.Resolve("C:\\D\\NONE.TXT").status, PathStatus::Missing);
  }
  EXPECT_EQ(dos.Resolve("C:\\D\\?.TXT").status, PathStatus::BadName);
}

TEST_F(DosViewTest, ADirectoryIsListedOnceForManyLookups) {
  for (int i = 0; i < 200; ++i) system.AddFile("/big/file" + std::to_string(i) + ".txt", "");
  ASSERT_EQ(dos.Resolve("C:\\BIG\\FILE0.TXT").status, PathStatus::Found);
  // Neither "BIG" nor "FILE0.TXT" is an exact host name, so the lookup above had both the root and
  // /big listed. The count is taken after that, and the 400 lookups below may add no listing,
  // whether the name exists or not.
  int listings = system.listDirectoryCalls;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(dos.Resolve("C:\\BIG\\FILE" + std::to_string(i) + ".TXT").status, PathStatus::Found);
    EXPECT_EQ(dos.Resolve("C:\\BIG\\NONE" + std::to_string(i) + ".TXT").status,
              PathStatus::Missing);
  }
  EXPECT_EQ(system.listDirectoryCalls, listings);
}

TEST_F(DosViewTest, ExactNamesNeedNoListing) {
  system.AddFile("/home/user/exact.txt", "");
  EXPECT_EQ(dos.Resolve("C:\\home\\user\\exact.txt").status, PathStatus::Found);
  EXPECT_EQ(dos.Resolve("C:\\home\\user").status, PathStatus::Found);
  // Each component is spelled as on the host, so asking for the name itself is enough and no
  // directory needs an index.
  EXPECT_EQ(system.listDirectoryCalls, 0);
}

TEST_F(DosViewTest, TheIndexFollowsTheProgramsOwnChanges) {
  system.AddFile("/d/old.txt", "");
  system.AddFile("/d/keep.txt", "");
  // Has the root and /d listed. The changes below must reach this kept index through the notes, as
  // it is not built again.
  ASSERT_EQ(dos.Resolve("C:\\D\\KEEP.TXT").status, PathStatus::Found);

  // A new file of a copy keeps its source's name, here in mixed case.
  int fd = -1;
  ASSERT_EQ(system.Open("/d/New.Txt", kOpenWrite | kOpenCreate, 0644, fd), 0);
  system.Close(fd);
  // Without this note the index would not know New.Txt, and NEW.TXT, which is no exact host name,
  // would read as Missing.
  dos.NoteCreated("/d", "New.Txt");
  ResolvedPath created = dos.Resolve("C:\\D\\NEW.TXT");
  EXPECT_EQ(created.status, PathStatus::Found);
  EXPECT_EQ(created.hostName, "New.Txt");

  ASSERT_EQ(system.Rename("/d/old.txt", "/d/Renamed.txt"), 0);
  // A rename takes two notes, one for the name that went and one for the name that came. "/d" and
  // "/d/" count as the same directory.
  dos.NoteRemoved("/d", "old.txt");
  dos.NoteCreated("/d/", "Renamed.txt");
  EXPECT_EQ(dos.Resolve("C:\\D\\OLD.TXT").status, PathStatus::Missing);
  EXPECT_EQ(dos.Resolve("C:\\D\\RENAMED.TXT").hostName, "Renamed.txt");

  // A name created beside an existing one of the same folded form takes part in the tie rule.
  ASSERT_EQ(system.Open("/d/KEEP.TXT", kOpenWrite | kOpenCreate, 0644, fd), 0);
  system.Close(fd);
  dos.NoteCreated("/d", "KEEP.TXT");
  EXPECT_EQ(dos.Resolve("C:\\D\\Keep.Txt").hostName, "KEEP.TXT");
  ASSERT_EQ(system.Unlink("/d/KEEP.TXT"), 0);
  dos.NoteRemoved("/d", "KEEP.TXT");
  // The note took only KEEP.TXT out of the index; keep.txt, which has the same folded form,
  // remains and answers.
  EXPECT_EQ(dos.Resolve("C:\\D\\Keep.Txt").hostName, "keep.txt");

  // Notes about directories never listed are harmless.
  dos.NoteCreated("/elsewhere", "x");
  dos.NoteRemoved("/elsewhere", "x");
  // These are still the listings of the root and /d from the first lookup; none of the notes
  // caused another.
  EXPECT_EQ(system.listDirectoryCalls, 2);
}

TEST_F(DosViewTest, TrustedListingsAnswerForTheNamesTheyLack) {
  system.AddFile("/d/listed.txt", "");
  ASSERT_EQ(dos.Resolve("C:\\D\\NONE.TXT").status, PathStatus::Missing);
  // Made by another program after the listing, under the exact names asked for.
  system.AddFile("/d/LATER.TXT", "");
  system.AddFile("/d/AFTER.TXT", "");
  // The kept listing lacks this name, but the host is asked for the exact name as well. Until
  // listings are trusted, a gap in one is not the final answer.
  EXPECT_EQ(dos.Resolve("C:\\D\\LATER.TXT").status, PathStatus::Found);

  dos.TrustListings();
  // Counted from after TrustListings: a name that the listing lacks is now Missing without a stat.
  // AFTER.TXT does exist on the host, which shows the price: a file made by another program after
  // the listing stays unseen.
  const int stats = system.statCalls;
  EXPECT_EQ(dos.Resolve("C:\\D\\AFTER.TXT").status, PathStatus::Missing);
  EXPECT_EQ(dos.Resolve("C:\\D\\NONE.TXT").status, PathStatus::Missing);
  EXPECT_EQ(system.statCalls, stats);
  EXPECT_EQ(dos.Resolve("C:\\D\\LISTED.TXT").status, PathStatus::Found);
  // LATER.TXT was found before the listings were trusted, and it stays known although the listing
  // was made without it.
  EXPECT_EQ(dos.Resolve("C:\\D\\LATER.TXT").status, PathStatus::Found);
}

TEST_F(DosViewTest, OnlyATrustedEmptyListingAnswersForEveryName) {
  system.AddDirectory("/empty");
  system.AddFile("/full/a.txt", "");
  // Before TrustListings even an empty directory gives no such answer, since another program may
  // have added a file.
  EXPECT_FALSE(dos.AnswersFromEmptyListing("/empty"));
  dos.TrustListings();
  EXPECT_TRUE(dos.AnswersFromEmptyListing("/empty"));
  EXPECT_FALSE(dos.AnswersFromEmptyListing("/full"));
  // A directory that does not exist is not taken for an empty one.
  EXPECT_FALSE(dos.AnswersFromEmptyListing("/none"));
}

TEST_F(DosViewTest, EntriesRemovedBehindItsBackReadAsMissing) {
  system.AddFile("/d/gone.txt", "");
  system.AddFile("/d/other.txt", "");
  ASSERT_EQ(dos.Resolve("C:\\D\\GONE.TXT").status, PathStatus::Found);
  ASSERT_EQ(system.Unlink("/d/gone.txt"), 0);
  // No NoteRemoved was sent, so the index still holds gone.txt. A name found in the index must
  // therefore be checked on the host before it counts as Found.
  ResolvedPath gone = dos.Resolve("C:\\D\\GONE.TXT");
  EXPECT_EQ(gone.status, PathStatus::Missing);
  EXPECT_EQ(gone.hostPath, "/d/gone.txt");
}

TEST_F(DosViewTest, ADirectoryRemovedAndIndexedAgainIsListedAfresh) {
  system.AddFile("/d/sub/a.txt", "");
  ASSERT_EQ(dos.Resolve("C:\\D\\SUB\\A.TXT").status, PathStatus::Found);
  // As if the program had removed the directory and made it anew.
  dos.NoteRemoved("/d", "sub");
  dos.NoteCreated("/d", "sub");
  // The fake's files never changed; the two notes alone must make the view drop what it kept about
  // /d/sub, since a directory made anew under the old name may hold other entries.
  int listings = system.listDirectoryCalls;
  EXPECT_EQ(dos.Resolve("C:\\D\\SUB\\A.TXT").status, PathStatus::Found);
  EXPECT_GT(system.listDirectoryCalls, listings);
}

TEST_F(DosViewTest, ListingFailuresAreNotRemembered) {
  system.AddFile("/d/a.txt", "");
  // This fails the listing of the root, the first one needed, as "D" is no exact name. Had the
  // failure been kept as an empty listing, the second Resolve could not find "d" either.
  system.FailNext(FakeSystem::Op::ListDirectory, EIO);
  EXPECT_NE(dos.Resolve("C:\\D\\A.TXT").status, PathStatus::Found);
  EXPECT_EQ(dos.Resolve("C:\\D\\A.TXT").status, PathStatus::Found);
}

TEST_F(DosViewTest, ListingErrorsThatSayTheDirectoryIsNotThereGiveNoPath) {
  const struct {
    int error;
    PathStatus status;
  } cases[] = {
      {ENOENT, PathStatus::NoPath},  {ENOTDIR, PathStatus::NoPath},
      {ELOOP, PathStatus::NoPath},   {ENAMETOOLONG, PathStatus::NoPath},
      {EACCES, PathStatus::Missing}, {EIO, PathStatus::Missing},
  };
  system.AddFile("/D/a.txt", "");
  for (const auto& c : cases) {
    // Each case gets its own view, so that no listing kept from the case before spares it the
    // failing call.
    DosView fresh(system);
    // "D" is found by its exact name; "A.TXT" is not, so /D must be listed.
    system.FailNext(FakeSystem::Op::ListDirectory, c.error);
    // With EACCES and EIO the directory may well be there, only unread, so the name counts as
    // Missing inside it and not as having no path.
    EXPECT_EQ(fresh.Resolve("C:\\D\\A.TXT").status, c.status) << c.error;
  }
}

TEST_F(DosViewTest, UnreadableDirectoriesStillResolveExactNames) {
  system.AddFile("/d/a.txt", "");
  system.SetUnreadable("/d");
  EXPECT_EQ(dos.Resolve("C:\\D\\a.txt").status, PathStatus::Found);
  // Matching without regard to case needs the listing, which is refused here, so a.txt goes
  // unnoticed and the name reads as Missing.
  EXPECT_EQ(dos.Resolve("C:\\D\\A.TXT").status, PathStatus::Missing);
}

TEST_F(DosViewTest, DriveNumbersUseTheLowFiveBits) {
  EXPECT_EQ(DosView::DriveNumber('A'), 0);
  EXPECT_EQ(DosView::DriveNumber('c'), 2);
  // The number is the low five bits less one: '1' is 31h, its low bits are 11h = 17, and the
  // result is 16, although it is no letter. '@' has none of these bits set and gives -1. C3h,
  // negative where char is signed, must still give 3 - 1 = 2.
  EXPECT_EQ(DosView::DriveNumber('1'), 16);
  EXPECT_EQ(DosView::DriveNumber('@'), -1);
  EXPECT_EQ(DosView::DriveNumber('\xC3'), 2);
}

struct NameCase {
  const char* name;
  bool valid;
};

class Valid83 : public ::testing::TestWithParam<NameCase> {};

TEST_P(Valid83, Checks) {
  EXPECT_EQ(IsValid83Name(GetParam().name), GetParam().valid) << GetParam().name;
}

// The base takes 1 to 8 characters, and a dot must be followed by 1 to 3 more, so "A." and ".A"
// both fail. Small letters, blanks and the tab fail too, while the bytes 80h, 90h and FFh pass.
// The two rows of punctuation fill the base to exactly eight. This is stricter than what a path
// component may be, since Resolve also takes long names with blanks.
INSTANTIATE_TEST_SUITE_P(
    Names, Valid83,
    ::testing::Values(NameCase{"A", true}, NameCase{"ABCDEFGH.TXT", true},
                      NameCase{"ABCDEFGHI", false}, NameCase{"A.TEXT", false},
                      NameCase{"A.", false}, NameCase{".A", false}, NameCase{".", false},
                      NameCase{"..", false}, NameCase{"", false}, NameCase{"A.B.C", false},
                      NameCase{"A B", false}, NameCase{"a", false}, NameCase{"A+B", false},
                      NameCase{"A=B", false}, NameCase{"A,B", false}, NameCase{"A;B", false},
                      NameCase{"A[B", false}, NameCase{"A?", false}, NameCase{"A*", false},
                      NameCase{"!#$%&'()", true}, NameCase{"-@^_{}~`.123", true},
                      NameCase{"\x80\xFF.\x90", true}, NameCase{"A\tB", false}));

TEST_F(DosViewTest, WalksOfTwoDirectoriesAreKeptUntilAnEntryAboveOneChanges) {
  system.AddFile("/d/sub/f1.txt", "");
  system.AddFile("/d/sub/f2.txt", "");
  system.AddFile("/e/g1.txt", "");
  system.AddFile("/e/g2.txt", "");
  EXPECT_EQ(dos.Resolve("\\D\\SUB\\F1.TXT").hostPath, "/d/sub/f1.txt");
  EXPECT_EQ(dos.Resolve("\\E\\G1.TXT").hostPath, "/e/g1.txt");
  // An entry made in a walked directory itself changes nothing on the way to it.
  system.AddFile("/e/G3.TXT", "");
  dos.NoteCreated("/e", "G3.TXT");
  EXPECT_EQ(dos.Resolve("\\D\\SUB\\F2.TXT").hostPath, "/d/sub/f2.txt");
  EXPECT_EQ(dos.Resolve("\\E\\G3.TXT").hostPath, "/e/G3.TXT");
  // An exact name made above a walked directory is where that walk leads now.
  system.AddFile("/d/SUB/f2.txt", "");
  dos.NoteCreated("/d", "SUB");
  // The same path gave /d/sub/f2.txt above. SUB is now the exact match and wins, so a walk kept in
  // spite of the note would show up as the old answer.
  EXPECT_EQ(dos.Resolve("\\D\\SUB\\F2.TXT").hostPath, "/d/SUB/f2.txt");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

// A directory beside one walked is reached from their parent's walk, with one
// step more; a name made above the parent has the next walk made afresh.
TEST_F(DosViewTest, ASiblingOfAWalkedDirectoryIsReachedFromTheParentsWalk) {
  for (const char* path : {"/w/T/src/D1/F.TXT", "/w/T/src/D2/F.TXT", "/w/T/src/D3/F.TXT"}) {
    system.AddFile(path, path);
  }
  system.SetCurrentDirectory("/w");
  // cold first holds the counter's starting value and becomes the difference below: the number of
  // stats that a view with nothing kept needs for this path.
  int cold = system.statCalls;
  {
    DosView fresh(system);
    EXPECT_EQ(fresh.Resolve("T\\SRC\\D2\\F.TXT").hostPath, "/w/T/src/D2/F.TXT");
  }
  cold = system.statCalls - cold;
  // Walks through T\SRC for the first time in this view, so that the step into D2 can start from
  // there.
  EXPECT_EQ(dos.ResolveDirectory("T\\SRC\\D1").hostPath, "/w/T/src/D1");
  const int before = system.statCalls;
  EXPECT_EQ(dos.Resolve("T\\SRC\\D2\\F.TXT").hostPath, "/w/T/src/D2/F.TXT");
  // One stat for the step into D2, one for the name: none on the way to SRC.
  EXPECT_LE(system.statCalls - before, 2);
  EXPECT_LT(system.statCalls - before, cold);
  // D3/F.TXT exists under both src and SRC, so a walk used in spite of the note would give the
  // wrong path and not an error.
  system.AddFile("/w/T/SRC/D3/F.TXT", "");
  dos.NoteCreated("/w/T", "SRC");
  EXPECT_EQ(dos.Resolve("T\\SRC\\D3\\F.TXT").hostPath, "/w/T/SRC/D3/F.TXT");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(DosViewTest, QueriesInARowLeaveNothingOfTheAnswerBefore) {
  system.AddFile("/Src/sub/LongName.Txt", "hello");
  system.AddFile("/Src/sub/A.B", "");
  // Query returns a reference, and a later call may overwrite what it refers to, so each answer is
  // checked before the next query. The order matters: a long name with a size comes first, then a
  // shorter and empty file, then a missing one, so that leftover text, size or type would show.
  const ResolvedPath& longer = dos.Query("C:\\SRC\\SUB\\LONGNAME.TXT");
  EXPECT_EQ(longer.status, PathStatus::Found);
  EXPECT_EQ(longer.hostPath, "/Src/sub/LongName.Txt");
  EXPECT_EQ(longer.info.size, 5);
  const ResolvedPath& shorter = dos.Query("C:\\SRC\\SUB\\A.B");
  EXPECT_EQ(shorter.status, PathStatus::Found);
  EXPECT_EQ(shorter.hostName, "A.B");
  EXPECT_EQ(shorter.hostPath, "/Src/sub/A.B");
  EXPECT_EQ(shorter.info.size, 0);
  const ResolvedPath& missing = dos.Query("C:\\SRC\\SUB\\NEW.TXT");
  EXPECT_EQ(missing.status, PathStatus::Missing);
  EXPECT_EQ(missing.hostDirectory, "/Src/sub");
  EXPECT_EQ(missing.hostName, "new.txt");
  EXPECT_EQ(missing.hostPath, "/Src/sub/new.txt");
  EXPECT_EQ(missing.info.type, FileType::Missing);
  // With no path the three strings are empty and the type is Missing; nothing of /Src/sub may
  // remain from the query before.
  const ResolvedPath& noPath = dos.Query("C:\\NONE\\A.B");
  EXPECT_EQ(noPath.status, PathStatus::NoPath);
  EXPECT_EQ(noPath.hostPath, "");
  EXPECT_EQ(noPath.hostDirectory, "");
  EXPECT_EQ(noPath.hostName, "");
  EXPECT_EQ(noPath.info.type, FileType::Missing);
  const ResolvedPath& again = dos.Query("C:\\SRC\\SUB\\LONGNAME.TXT");
  EXPECT_EQ(again.status, PathStatus::Found);
  EXPECT_EQ(again.hostDirectory, "/Src/sub");
  EXPECT_EQ(again.hostPath, "/Src/sub/LongName.Txt");
}

TEST(FoldHostNameTest, AReusedBufferHoldsOnlyTheNewName) {
  // The buffer starts with a longer name, so characters left behind "A.B" would show.
  std::string folded = "SOMELONGERNAME.TXT";
  FoldHostNameInto(folded, "a.b");
  EXPECT_EQ(folded, "A.B");
  FoldHostNameInto(folded, "\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ(folded, FoldHostName("\xC3\xA9t\xC3\xA9.txt"));
  // Nine bytes of UTF-8 fold to seven, since each accented letter takes two bytes there and one in
  // code page 850.
  EXPECT_EQ(folded.size(), 7u);
  FoldHostNameInto(folded, "Mixed~1.Txt");
  EXPECT_EQ(folded, "MIXED~1.TXT");
  FoldHostNameInto(folded, "");
  EXPECT_EQ(folded, "");
}

// A host name that the search found in another directory (the source of a
// copy under its alias) is looked up as a path component is: exact, else
// without regard to case; never by an alias.
TEST_F(DosViewTest, AHostNameIsLookedUpExactElseWithoutRegardToCase) {
  system.AddFile("/dst/Annual Report 2026.docx", "exact");
  system.AddFile("/dst/ANNUAL REPORT 2026.DOCX", "upper");
  system.AddFile("/dst/NOTES MARCH.TXT", "upper");
  system.AddFile("/dst/notes march.txt ", "blank at the end");
  system.AddFile("/dst/Anniversary 380037.doc", "same alias as Annual Report 2026.docx");
  system.AddFile("/dst/\xE6\x97\xA5 REPORT.TXT", "no code page 850 form");
  system.AddFile("/dst/sub/caf\xC3\xA9 menu.txt", "");
  system.SetEnvironment("TOVRINAX_DRIVES", "D=/dst");
  // The directory is a DOS path in code page 850, the name a host name in UTF-8. A name not found
  // keeps its spelling, as "Budget 2027.xlsx" does, where Resolve would lower-case it. "annual
  // report 2026.docx" matches two files without regard to case, and the one in capitals wins
  // because 'N' sorts before 'n'. "D:" without a backslash starts at the root of the mapped drive.
  // A file used as the directory gives NoPath, as a missing directory does.
  const struct {
    const char* directory;
    const char* hostName;
    PathStatus status;
    const char* hostPath;
  } cases[] = {
      {"C:\\DST\\", "Annual Report 2026.docx", PathStatus::Found, "/dst/Annual Report 2026.docx"},
      {"C:\\DST\\", "annual report 2026.docx", PathStatus::Found, "/dst/ANNUAL REPORT 2026.DOCX"},
      {"c:/dst/", "Notes March.txt", PathStatus::Found, "/dst/NOTES MARCH.TXT"},
      {"D:", "Notes March.txt", PathStatus::Found, "/dst/NOTES MARCH.TXT"},
      {"D:\\SUB\\", "CAF\xC3\x89 MENU.TXT", PathStatus::Found, "/dst/sub/caf\xC3\xA9 menu.txt"},
      {"C:\\DST\\", "ANN~DALE.DOC", PathStatus::Missing, "/dst/ANN~DALE.DOC"},
      {"C:\\DST\\", "Budget 2027.xlsx", PathStatus::Missing, "/dst/Budget 2027.xlsx"},
      // Without a code page 850 form a character says nothing about case.
      {"C:\\DST\\", "\xE6\x97\xA5 REPORT.TXT", PathStatus::Found, "/dst/\xE6\x97\xA5 REPORT.TXT"},
      {"C:\\DST\\", "\xE6\x97\xA5 report.txt", PathStatus::Missing, "/dst/\xE6\x97\xA5 report.txt"},
      {"C:\\DST\\NONE\\", "a.txt", PathStatus::NoPath, ""},
      {"C:\\DST\\SUB\\CAF\x90 MENU.TXT\\", "a.txt", PathStatus::NoPath, ""},
      {"Q:\\", "a.txt", PathStatus::NoDrive, ""},
      {"C:\\D?T\\", "a.txt", PathStatus::BadName, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.hostName);
    const ResolvedPath& resolved = dos.QueryHostName(c.directory, c.hostName);
    EXPECT_EQ(resolved.status, c.status);
    EXPECT_EQ(resolved.hostPath, c.hostPath);
  }
}

TEST_F(DosViewTest, HostNameQueriesShareOneLookAndTheIndexFollowsNewNames) {
  system.AddFile("/DST/Annual Report 2026.docx", "");
  system.AddFile("/DST/other file.txt", "");
  const std::string name = "Annual Report 2026.docx";
  const int stats = system.statCalls;
  EXPECT_EQ(dos.QueryHostName("C:\\DST\\", name).status, PathStatus::Found);
  EXPECT_EQ(dos.QueryHostName("C:\\DST\\", name).status, PathStatus::Found);
  EXPECT_EQ(system.listDirectoryCalls, 0) << "an exact name needs no listing";
  // This is the cost of the two equal queries together. The comparison further down counts from
  // the same start, so it also takes in the alias query and the third lookup.
  const int oneLook = system.statCalls - stats;
  EXPECT_EQ(dos.Query("C:\\DST\\OTHER~1.TXT").status, PathStatus::Missing)
      << "aliases name nothing in a path";
  EXPECT_EQ(dos.QueryHostName("C:\\DST\\", name).status, PathStatus::Found);
  EXPECT_GT(system.statCalls - stats, oneLook);

  // A new file made by the run is found by its name, also without regard to case.
  const std::string newName = "New Budget.xlsx";
  // The new name is not there yet; the note below must bring it into the index before "NEW
  // BUDGET.XLSX", which is no exact name, can lead to it.
  EXPECT_EQ(dos.QueryHostName("C:\\DST\\", newName).status, PathStatus::Missing);
  int fd = -1;
  ASSERT_EQ(system.Open("/DST/New Budget.xlsx", kOpenWrite | kOpenCreate, 0644, fd), 0);
  system.Close(fd);
  dos.NoteCreated("/DST", newName);
  EXPECT_EQ(dos.QueryHostName("C:\\DST\\", "NEW BUDGET.XLSX").hostPath, "/DST/New Budget.xlsx");
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The directories held open for lookups are let go when the process runs
// short of descriptors, and lookups go on as before.
TEST_F(DosViewTest, HeldDirectoriesAreLetGoWhenDescriptorsRunShort) {
  system.AddFile("/a/x.txt", "x");
  system.AddFile("/b/y.txt", "y");
  ASSERT_EQ(dos.Query("C:\\A\\X.TXT").status, PathStatus::Found);
  ASSERT_EQ(dos.Query("C:\\B\\Y.TXT").status, PathStatus::Found);
  ASSERT_GT(system.OpenDirectoryCount(), 0);
  // Sets the limit to the number already open, so the next open finds no descriptor left unless
  // the view gives its own back.
  system.SetDescriptorLimit(system.OpenDirectoryCount());

  int fd = -1;
  EXPECT_EQ(system.Open("/a/x.txt", kOpenRead, 0, fd), 0);
  EXPECT_EQ(system.OpenDirectoryCount(), 0);
  // With no descriptor to spare, names are looked up by path.
  system.AddFile("/a/z.txt", "z");
  // /a was already listed for X.TXT, so the new file has to be noted before Z.TXT can match it.
  dos.NoteCreated("/a", "z.txt");
  EXPECT_EQ(dos.Query("C:\\A\\Z.TXT").status, PathStatus::Found);
  EXPECT_EQ(dos.Query("C:\\B\\Y.TXT").info.size, 1);
  // The file stays open until here, so that it takes up a descriptor during the two lookups above.
  system.Close(fd);
}

}  // namespace
}  // namespace host
