/*
 * Exercises the DOS file services against a fake host: directory searches, file stamps, existence
 * tests and the limits on names. A test builds files in the fake system, asks through FileServices
 * with DOS paths, and compares the answers with what the fake holds. FileServices works on a
 * DosView, which in turn works on the system, so a change made directly on the system is followed
 * by NoteCreated or NoteRemoved where the view has to learn of it. A search is stateful: FindFirst
 * starts it, the Entry calls read the current entry, and FindNext moves on until the status is no
 * longer kSearchFound.
 */
#include "fileservices/file_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "fileservices/dos_entry.h"
#include "host/dosview/alias83.h"
#include "host/dosview/codepage.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

// Each test gets a fresh system, view and services, so no search, remembered answer or armed fault
// carries over to the next test.
class FileServicesTest : public ::testing::Test {
 protected:
  // Goes through the fake's own local time conversion, so the expected seconds agree with the
  // stamps the services derive, whatever time zone the fake uses.
  int64_t At(int year, int month, int day, int hour, int minute, int second) {
    return system.FromLocalTime(host::LocalTime{year, month, day, hour, minute, second, 0});
  }

  // The names a whole search returns, in order.
  std::vector<std::string> SearchNames(std::string_view pattern, int16_t mask = 0) {
    std::vector<std::string> names;
    int16_t status = 0;
    files.FindFirst(pattern, mask, status);
    while (status == kSearchFound) {
      // EntryName writes into the caller's characters and does not resize the string, so twelve
      // blanks are prepared: eight for the name, one for the dot and three for the extension. The
      // returned length then cuts off the blanks.
      std::string name(12, ' ');
      int16_t length = 0;
      files.EntryName(name, length);
      names.push_back(name.substr(0, static_cast<size_t>(length)));
      files.FindNext(status);
    }
    return names;
  }

  // The order of these three members matters: each later one is built from the one before it, and
  // they are destroyed in reverse order.
  host::FakeSystem system;
  host::DosView dos{system};
  FileServices files{dos};
};

using Names = std::vector<std::string>;

// The alias is computed from the host name and the number 0 without looking at a directory. The
// view is copied into a string within the same expression, while the object it comes from still
// lives.
std::string AliasOf(std::string_view hostName) {
  return std::string(host::AliasOf(host::AliasStemOf(hostName), 0).view());
}

TEST_F(FileServicesTest, SearchStatuses) {
  system.AddDirectory("/src");
  system.AddDirectory("/empty");
  system.AddFile("/src/one.txt", "1");
  // A start value outside the expected results shows that FindFirst really stores a status.
  int16_t status = -5;

  files.FindFirst("", 0, status);
  EXPECT_EQ(status, kSearchFileNotFound);
  // The explicit length of 11 keeps the leading zero character in the view; built from the bare
  // literal, it would be empty. A specification that starts with a zero counts as an empty one.
  files.FindFirst(std::string_view("\0C:\\SRC\\*.*", 11), 0, status);
  EXPECT_EQ(status, kSearchFileNotFound);
  // A missing directory, a file used as a directory and an unmapped drive give "path not found".
  // An existing directory without a match gives "file not found", and so does a specification that
  // ends in a backslash and names no entry.
  files.FindFirst("C:\\NOWHERE\\*.*", 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  files.FindFirst("C:\\SRC\\ONE.TXT\\*.*", 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  files.FindFirst("Q:\\*.*", 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  files.FindFirst("C:\\SRC\\*.DOC", 0, status);
  EXPECT_EQ(status, kSearchFileNotFound);
  files.FindFirst("C:\\EMPTY\\*.*", 0, status);
  EXPECT_EQ(status, kSearchFileNotFound);
  files.FindFirst("C:\\SRC\\", 0, status);
  EXPECT_EQ(status, kSearchFileNotFound);

  files.FindFirst("C:\\SRC\\*.TXT", 0, status);
  EXPECT_EQ(status, kSearchFound);
  files.FindNext(status);
  EXPECT_EQ(status, kSearchNoMoreFiles);
  // Stepping on after the end is allowed and gives the same status again.
  files.FindNext(status);
  EXPECT_EQ(status, kSearchNoMoreFiles);
}

TEST_F(FileServicesTest, FindNextWithoutFindFirstHasNoMoreFiles) {
  int16_t status = 0;
  files.FindNext(status);
  EXPECT_EQ(status, kSearchNoMoreFiles);
}

// The results keep the order in which the fake holds the files, unsorted. Slashes and lower case
// work in the specification as well. A lone * leaves the extension empty, so it finds README but
// none of the .TXT files.
TEST_F(FileServicesTest, EntriesComeInDirectoryOrderAsUpperCase83Names) {
  system.AddFile("/src/zed.txt", "");
  system.AddFile("/src/Abc.txt", "");
  system.AddFile("/src/MID.TXT", "");
  system.AddFile("/src/readme", "");
  EXPECT_EQ(SearchNames("C:\\SRC\\*.*"), (Names{"ZED.TXT", "ABC.TXT", "MID.TXT", "README"}));
  EXPECT_EQ(SearchNames("c:/src/*.txt"), (Names{"ZED.TXT", "ABC.TXT", "MID.TXT"}));
  EXPECT_EQ(SearchNames("\\SRC\\*"), (Names{"README"}));
}

TEST_F(FileServicesTest, TemplateQuestionMarkAlsoMatchesAMissingCharacter) {
  system.AddFile("/d/a.txt", "");
  system.AddFile("/d/ab.txt", "");
  system.AddFile("/d/abc.txt", "");
  system.AddFile("/d/abcdefgh.txt", "");
  system.AddFile("/d/abcdefgh.t", "");
  EXPECT_EQ(SearchNames("C:\\D\\A?.TXT"), (Names{"A.TXT", "AB.TXT"}));
  EXPECT_EQ(SearchNames("C:\\D\\AB*X.TXT"), (Names{"AB.TXT", "ABC.TXT", "ABCDEFGH.TXT"}));
  EXPECT_EQ(SearchNames("C:\\D\\ABCDEFGHIJ.TXT"), (Names{"ABCDEFGH.TXT"}));
  EXPECT_EQ(SearchNames("C:\\D\\*.T"), (Names{"ABCDEFGH.T"}));
  EXPECT_EQ(SearchNames("C:\\D\\*.T??"),
            (Names{"A.TXT", "AB.TXT", "ABC.TXT", "ABCDEFGH.TXT", "ABCDEFGH.T"}));
}

// A name that held a character without a code page 850 form holds byte 7Fh:
// it is no wildcard, and no name of the host folds to an 8.3 name with it.
TEST_F(FileServicesTest, SpecificationsAndDirectoriesHoldingByte7FMatchNothing) {
  system.AddFile("/d/cafe.txt", "");
  system.AddFile("/d/caf\xE2\x82\xAC.txt", "");  // a euro sign
  system.AddFile("/d/del\x7F.txt", "");
  system.AddFile("/d/sub\xE2\x82\xAC/a.txt", "");
  EXPECT_EQ(SearchNames("C:\\D\\CAF?.TXT"), (Names{"CAFE.TXT"}));
  for (const char* spec : {"C:\\D\\CAF\x7F.TXT", "C:\\D\\\x7F*.*", "C:\\D\\CA\x7F?.TXT",
                           "C:\\D\\DEL\x7F.TXT", "C:\\D\\*.\x7F", "C:\\D\\SUB\x7F\\*.*"}) {
    EXPECT_EQ(SearchNames(spec), Names{}) << spec;
  }
  // SearchNames shows just that nothing was found. The status tells the kinds apart: byte 7Fh in a
  // directory part makes the path itself not found.
  int16_t status = 0;
  files.FindFirst("C:\\D\\SUB\x7F\\A.TXT", 0, status);
  EXPECT_EQ(status, kSearchPathNotFound);
  EXPECT_EQ(files.FileExists("C:\\D\\CAF\x7F.TXT"), 0);
  EXPECT_EQ(files.FileExists("C:\\D\\DEL\x7F.TXT"), 0);
  EXPECT_EQ(files.DirExists("C:\\D\\SUB\x7F"), 0);
  int16_t month = 0, day = 0, year = 0;
  // A failed stamp read stores -1 in the month, its first value.
  files.GetFileDate("C:\\D\\DEL\x7F.TXT", month, day, year);
  EXPECT_EQ(month, -1);
}

TEST_F(FileServicesTest, NamesThatAreNot83AppearAsTheirAliases) {
  system.AddFile("/d/ok.txt", "");
  system.AddFile("/d/long file name.txt", "");
  system.AddFile("/d/with blank", "");
  system.AddFile("/d/toolongname.txt", "");
  system.AddFile("/d/name.text", "");
  system.AddFile("/d/a.b.c", "");
  system.AddFile("/d/.profile", "");
  system.AddFile("/d/plus+sign", "");
  system.AddFile("/d/\xE6\x97\xA5.txt", "");  // no code page 850 form
  system.AddFile("/d/caf\xC3\xA9.txt", "");   // é has one
  system.AddFile("/d/{odd}~!.#$%", "");
  // The eleven files give ten names, as .profile is hidden and the mask is 0. An alias keeps up to
  // three characters, then ~ and four more, and an extension cut to three: name.text becomes
  // NAM~2QF3.TEX. In a.b.c the last dot starts the extension and the earlier one is dropped. A
  // character without a code page 850 form appears as an underscore.
  EXPECT_EQ(SearchNames("C:\\D\\*.*"),
            (Names{"OK.TXT", "LON~CM7S.TXT", "WIT~M83B", "TOO~E9CA.TXT", "NAM~2QF3.TEX",
                   "AB~KL8F.C", "PLU~Y72F", "_~5ANV.TXT", "CAF\x90.TXT", "{ODD}~!.#$%"}));
}

// The first in byte order keeps the 8.3 name; the others appear under
// aliases, and all of them are marked as folding alike.
TEST_F(FileServicesTest, CaseFoldedDuplicatesAllAppearTheFirstInByteOrderUnderItsName) {
  system.AddFile("/d/readme.txt", "lower");
  system.AddFile("/d/other.txt", "");
  system.AddFile("/d/ReadMe.txt", "mixed");
  system.AddFile("/d/README.TXT", "upper");
  const std::string lower = AliasOf("readme.txt");
  const std::string mixed = AliasOf("ReadMe.txt");
  // Upper case letters sort before lower case ones in byte order, so README.TXT keeps its name
  // although it was added last. The order of the results is still that of the directory.
  EXPECT_EQ(SearchNames("C:\\D\\*.*"), (Names{lower, "OTHER.TXT", mixed, "README.TXT"}));
  int16_t status = 0;
  files.FindFirst("C:\\D\\README.*", 0, status);
  ASSERT_EQ(status, kSearchFound);
  // The host path is what identifies the file here, since the three contents have the same size of
  // five bytes.
  EXPECT_EQ(files.EntryHostPath(), "/d/README.TXT");
  EXPECT_TRUE(files.EntryFoldsAlike());
  EXPECT_FALSE(files.EntryIsAlias());
  int64_t size = 0;
  files.EntrySize(size);
  EXPECT_EQ(size, 5);
  // The two other files are known by their aliases, which the pattern README.* does not match, so
  // the search ends after one entry.
  files.FindNext(status);
  EXPECT_EQ(status, kSearchNoMoreFiles);
  // An alias works as a search specification and leads back to the exact host file, even though
  // its name folds like two others.
  files.FindFirst("C:\\D\\" + lower, 0, status);
  ASSERT_EQ(status, kSearchFound);
  EXPECT_EQ(files.EntryHostPath(), "/d/readme.txt");
  EXPECT_TRUE(files.EntryFoldsAlike());
  files.FindFirst("C:\\D\\OTHER.TXT", 0, status);
  ASSERT_EQ(status, kSearchFound);
  EXPECT_FALSE(files.EntryFoldsAlike());
}

TEST_F(FileServicesTest, EntryHostFileIsTheFileTheSearchFoundAsItSawIt) {
  system.AddFile("/d/ReadMe.txt", "mixed", 737'473'558, 0640);
  system.AddFile("/d/zz.txt", "other");
  // Another answer's strings are overwritten, not appended to.
  host::ResolvedPath file = dos.Resolve("C:\\D\\ZZ.TXT");
  int16_t status = 0;
  files.FindFirst("C:\\D\\*.TXT", 0, status);
  ASSERT_EQ(status, kSearchFound);
  // The caller gets the path, its two parts and the file's information from the search itself, in
  // the same form that Resolve gives.
  files.EntryHostFile(file);
  EXPECT_EQ(file.status, host::PathStatus::Found);
  EXPECT_EQ(file.hostPath, "/d/ReadMe.txt");
  EXPECT_EQ(file.hostDirectory, "/d");
  EXPECT_EQ(file.hostName, "ReadMe.txt");
  // The fake assigns the inode number, so the expected value has to be read back from it.
  const host::FileInfo info = system.InfoOf("/d/ReadMe.txt");
  EXPECT_EQ(file.info.type, host::FileType::Regular);
  EXPECT_EQ(file.info.size, 5);
  EXPECT_EQ(file.info.identity.inode, info.identity.inode);
  EXPECT_EQ(file.info.mtimeSeconds, 737'473'558);
  EXPECT_EQ(file.info.permissions, 0640u);
  EXPECT_TRUE(file.info.readable);
}

// The names are kept in a set because these cases are about which entries appear, not about their
// order.
struct MaskCase {
  int16_t mask;
  std::set<std::string> names;
};

class SearchMask : public FileServicesTest, public ::testing::WithParamInterface<MaskCase> {};

// Hidden, system and directory bits must all be in the mask; read-only never excludes.
TEST_P(SearchMask, ReturnsEntriesWhoseExcludingBitsAreAllInTheMask) {
  // One entry for each kind the mask can tell apart here: a plain file, a read-only file (mode
  // 0444), a special file that counts as a system entry, and a directory.
  system.AddFile("/d/plain.txt", "");
  system.AddFile("/d/locked.txt", "", 0, 0444);
  system.AddSpecial("/d/fifo");
  system.AddDirectory("/d/sub");
  std::vector<std::string> found = SearchNames("C:\\D\\*.*", GetParam().mask);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), GetParam().names);
}

// Bits 01h (read-only) and 20h (archive) change nothing, and 02h adds nothing because no entry
// here is hidden. 04h admits the special file and 10h the directory. 16h joins 02h, 04h and 10h,
// and -1 has every bit set.
INSTANTIATE_TEST_SUITE_P(
    Masks, SearchMask,
    ::testing::Values(MaskCase{0x00, {"PLAIN.TXT", "LOCKED.TXT"}},
                      MaskCase{0x01, {"PLAIN.TXT", "LOCKED.TXT"}},
                      MaskCase{0x20, {"PLAIN.TXT", "LOCKED.TXT"}},
                      MaskCase{0x02, {"PLAIN.TXT", "LOCKED.TXT"}},
                      MaskCase{0x04, {"PLAIN.TXT", "LOCKED.TXT", "FIFO"}},
                      MaskCase{0x10, {"PLAIN.TXT", "LOCKED.TXT", "SUB"}},
                      MaskCase{0x16, {"PLAIN.TXT", "LOCKED.TXT", "FIFO", "SUB"}},
                      MaskCase{-1, {"PLAIN.TXT", "LOCKED.TXT", "FIFO", "SUB"}}));

TEST_F(FileServicesTest, EntryAttributeDescribesTheEntry) {
  system.AddFile("/d/locked.txt", "", 0, 0444);
  system.AddFile("/d/plain.txt", "");
  system.AddSpecial("/d/fifo");
  system.AddDirectory("/d/sub");
  int16_t status = 0;
  std::vector<int16_t> attributes;
  // Mask 16h lets the special file and the directory through; with 0 the search would return just
  // the two regular files.
  files.FindFirst("C:\\D\\*.*", 0x16, status);
  while (status == kSearchFound) {
    // The start value 99 is none of the expected attributes, so a call that stored nothing would
    // show up. The plain file must give 0, without an archive bit.
    int16_t attribute = 99;
    files.EntryAttribute(attribute);
    attributes.push_back(attribute);
    files.FindNext(status);
  }
  EXPECT_EQ(attributes,
            (std::vector<int16_t>{kAttributeReadOnly, 0, kAttributeSystem, kAttributeDirectory}));
}

TEST_F(FileServicesTest, EntryNameOverwritesOnlyTheStartOfTheCallersString) {
  system.AddFile("/d/readme", "");
  system.AddFile("/d/a.b", "");
  system.AddFile("/d/abcdefgh.txt", "");
  int16_t status = 0;
  files.FindFirst("C:\\D\\*.*", 0, status);
  // The expected names are padded to twelve characters, since the blanks behind the name have to
  // survive the call.
  struct Expected {
    const char* name;
    int16_t length;
  };
  for (Expected e :
       {Expected{"README      ", 6}, Expected{"A.B         ", 3}, Expected{"ABCDEFGH.TXT", 12}}) {
    ASSERT_EQ(status, kSearchFound);
    std::string name(12, ' ');
    int16_t length = 0;
    files.EntryName(name, length);
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(length, e.length);
    files.FindNext(status);
  }
  EXPECT_EQ(status, kSearchNoMoreFiles);

  files.FindFirst("C:\\D\\A.B", 0, status);
  ASSERT_EQ(status, kSearchFound);
  // Eleven characters are one too few, even though A.B itself needs three. The room is checked
  // against the longest possible name, and a refusal gives length -1 and leaves the text
  // untouched.
  std::string shortText = "0123456789X";
  int16_t length = 5;
  files.EntryName(shortText, length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(shortText, "0123456789X");
  std::string longText = "abcdefghijklmnopqrst";
  // The refused call did not lose the entry, so the same one can be read again. Three of the
  // twenty characters are replaced and the other seventeen stay.
  files.EntryName(longText, length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(longText, "A.Bdefghijklmnopqrst");
}

// A date and time word in the packed DOS format, with the fields they must split into.
struct PackedCase {
  uint16_t date;
  uint16_t time;
  host::LocalTime decoded;
};

class PackedDecoding : public ::testing::TestWithParam<PackedCase> {};

// The date holds the day in bits 0-4, the month in bits 5-8 and the year since 1980 above them;
// the time holds half the seconds in bits 0-4, the minute in bits 5-10 and the hour above. 1AAFh
// splits into 13, 5 and 15, which is 15 May 1993. 6DBDh splits into 13, 45 and 29, which is
// 13:45:58.
TEST_P(PackedDecoding, SplitsTheBitFields) {
  host::LocalTime t = LocalTimeOfStamp({GetParam().date, GetParam().time});
  const host::LocalTime& e = GetParam().decoded;
  EXPECT_EQ(t.month, e.month);
  EXPECT_EQ(t.day, e.day);
  EXPECT_EQ(t.year, e.year);
  EXPECT_EQ(t.hour, e.hour);
  EXPECT_EQ(t.minute, e.minute);
  EXPECT_EQ(t.second, e.second);
}

// Decoding does not check or correct the fields. Zero words give month 0 and day 0, and words of
// all ones give month 15, hour 31, minute 63 and second 62.
INSTANTIATE_TEST_SUITE_P(
    Values, PackedDecoding,
    ::testing::Values(PackedCase{0x1AAF, 0x6DBD, {1993, 5, 15, 13, 45, 58, 0}},
                      PackedCase{0, 0, {1980, 0, 0, 0, 0, 0, 0}},
                      PackedCase{0xFF9F, 0xBF7D, {2107, 12, 31, 23, 59, 58, 0}},
                      PackedCase{0xFFFF, 0xFFFF, {2107, 15, 31, 31, 63, 62, 0}}));

// A file time as the host stores it, and the time a DOS program must read for it.
struct StampCase {
  host::LocalTime onHost;
  host::LocalTime reads;
};

class StampReading : public FileServicesTest, public ::testing::WithParamInterface<StampCase> {};

// The search accessors and the stamp routines agree, both on the DOS rounding and clamping.
TEST_P(StampReading, ReadsThroughTheSearchAndTheStampRoutines) {
  system.AddFile("/d/f.txt", "", system.FromLocalTime(GetParam().onHost));
  const host::LocalTime& e = GetParam().reads;
  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The same stamp is read in three ways: by separate date and time calls, by the joint call, and
  // from the entry of a search. A change to the rounding or clamping has to reach all of them.
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  files.GetFileTime("C:\\D\\F.TXT", hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{e.month, e.day, e.year, e.hour, e.minute, e.second}));
  // Cleared so that the values of the separate calls cannot pass for an answer of the joint one.
  month = day = year = hour = minute = second = 0;
  files.GetFileDateTime("C:\\D\\F.TXT", month, day, year, hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{e.month, e.day, e.year, e.hour, e.minute, e.second}));
  int16_t status = 0;
  files.FindFirst("C:\\D\\F.TXT", 0, status);
  ASSERT_EQ(status, kSearchFound);
  files.EntryDate(month, day, year);
  files.EntryTime(hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{e.month, e.day, e.year, e.hour, e.minute, e.second}));
}

// Odd seconds are rounded down, as 59 to 58, because the packed time counts in steps of two. Times
// before 1980 read as the first moment of 1980, and times after 2107 as 31 December 2107,
// 23:59:58, the last one the format can hold.
INSTANTIATE_TEST_SUITE_P(
    Times, StampReading,
    ::testing::Values(StampCase{{1993, 5, 15, 13, 45, 58, 0}, {1993, 5, 15, 13, 45, 58, 0}},
                      StampCase{{1993, 5, 15, 13, 45, 59, 0}, {1993, 5, 15, 13, 45, 58, 0}},
                      StampCase{{1980, 1, 1, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0, 0}},
                      StampCase{{1979, 12, 31, 23, 59, 59, 0}, {1980, 1, 1, 0, 0, 0, 0}},
                      StampCase{{1970, 1, 1, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0, 0}},
                      StampCase{{1900, 6, 1, 12, 0, 0, 0}, {1980, 1, 1, 0, 0, 0, 0}},
                      StampCase{{2107, 12, 31, 23, 59, 59, 0}, {2107, 12, 31, 23, 59, 58, 0}},
                      StampCase{{2108, 1, 1, 0, 0, 0, 0}, {2107, 12, 31, 23, 59, 58, 0}},
                      StampCase{{2400, 7, 4, 10, 11, 12, 0}, {2107, 12, 31, 23, 59, 58, 0}},
                      StampCase{{2078, 6, 7, 1, 2, 3, 0}, {2078, 6, 7, 1, 2, 2, 0}}));

TEST_F(FileServicesTest, TimesBeyondAnyCalendarClampToTheStampLimits) {
  // Far beyond what a local time conversion can represent.
  system.AddFile("/d/late.txt", "", 67768036191676799);
  system.AddFile("/d/early.txt", "", -67768036191676799);
  // The values are in the order of the accessors' arguments: month, day, year, then hour, minute,
  // second.
  struct Expected {
    const char* name;
    std::vector<int> stamp;
  };
  for (const Expected& e : {Expected{"C:\\D\\LATE.TXT", {12, 31, 2107, 23, 59, 58}},
                            Expected{"C:\\D\\EARLY.TXT", {1, 1, 1980, 0, 0, 0}}}) {
    int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    files.GetFileDate(e.name, month, day, year);
    files.GetFileTime(e.name, hour, minute, second);
    EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}), e.stamp) << e.name;
    month = day = year = hour = minute = second = 0;
    files.GetFileDateTime(e.name, month, day, year, hour, minute, second);
    EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}), e.stamp) << e.name;
  }
}

TEST_F(FileServicesTest, StampReadFailuresMarkOnlyTheFirstValue) {
  system.AddDirectory("/d/sub");
  system.AddSpecial("/d/fifo");
  system.AddFile("/d/secret", "", 0);
  // The entry is there and has a stamp, yet it must fail like a missing one because it cannot be
  // read.
  system.SetUnreadable("/d/secret");
  for (const char* name :
       {"C:\\D\\NONE", "C:\\D\\SUB", "C:\\D\\FIFO", "C:\\D\\SECRET", "", "C:\\NODIR\\X", "Q:\\X"}) {
    // Six different start values show exactly which ones a call has changed. The date call marks
    // the month and the time call the hour; the other four keep what the caller had.
    int16_t month = 7, day = 8, year = 9, hour = 10, minute = 11, second = 12;
    files.GetFileDate(name, month, day, year);
    files.GetFileTime(name, hour, minute, second);
    EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
              (std::vector<int>{-1, 8, 9, -1, 11, 12}))
        << name;
    // The joint call has to mark both the month and the hour, so that it can replace the two
    // separate calls.
    month = 7, day = 8, year = 9, hour = 10, minute = 11, second = 12;
    files.GetFileDateTime(name, month, day, year, hour, minute, second);
    EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
              (std::vector<int>{-1, 8, 9, -1, 11, 12}))
        << name << " in one look";
  }
  // The answers come from the file's information alone. Opening is avoided, which matters for a
  // FIFO, where an open can block.
  EXPECT_EQ(system.openCalls, 0);
}

TEST_F(FileServicesTest, FileExistsWhenTheFileCanBeOpenedForReading) {
  system.AddFile("/d/plain.txt", "");
  system.AddFile("/d/locked.txt", "", 0, 0444);
  system.AddFile("/d/secret.txt", "");
  system.SetUnreadable("/d/secret.txt");
  system.AddFile("/d/.hidden", "");
  system.AddSpecial("/d/fifo");
  system.AddDirectory("/d/sub");
  system.AddFile("/d/long file name.text", "");
  // The result is -1 for yes and 0 for no. Hidden files count here, unlike in a search with mask
  // 0, and a long name is accepted in full, not just by its alias.
  EXPECT_EQ(files.FileExists("C:\\D\\PLAIN.TXT"), -1);
  EXPECT_EQ(files.FileExists("c:/d/plain.txt"), -1);
  EXPECT_EQ(files.FileExists("C:\\D\\LOCKED.TXT"), -1);
  EXPECT_EQ(files.FileExists("C:\\D\\.HIDDEN"), -1);
  EXPECT_EQ(files.FileExists("C:\\D\\LONG FILE NAME.TEXT"), -1);
  EXPECT_EQ(files.FileExists("C:\\D\\SECRET.TXT"), 0);
  EXPECT_EQ(files.FileExists("C:\\D\\FIFO"), 0);
  EXPECT_EQ(files.FileExists("C:\\D\\SUB"), 0);
  EXPECT_EQ(files.FileExists("C:\\D"), 0);
  EXPECT_EQ(files.FileExists("C:\\D\\NONE.TXT"), 0);
  EXPECT_EQ(files.FileExists("C:\\D\\PLAIN.TXT\\X"), 0);
  // A wildcard names no single file, so the answer is no although PLAIN.TXT would match it.
  EXPECT_EQ(files.FileExists("C:\\D\\*.TXT"), 0);
  EXPECT_EQ(files.FileExists(""), 0);
  EXPECT_EQ(files.FileExists("Q:\\D\\PLAIN.TXT"), 0);
  EXPECT_EQ(system.openCalls, 0);
}

TEST_F(FileServicesTest, DeviceErrorsAreOrdinaryFailures) {
  system.AddFile("/d/plain.txt", "", At(1993, 5, 15, 0, 0, 0));
  EXPECT_EQ(files.FileExists("C:\\D\\PLAIN.TXT"), -1);
  // This call also matters for the next step: FileExists remembers its last answer, and a
  // different question in between makes it look at the host again and meet the fault.
  EXPECT_EQ(files.DirExists("C:\\D"), -1);
  // A hundred failures are more than these calls use up, so every look at the host in this stretch
  // fails.
  system.FailNext(host::FakeSystem::Op::Stat, EIO, 100);
  EXPECT_EQ(files.FileExists("C:\\D\\PLAIN.TXT"), 0);
  int16_t month = 0, day = 0, year = 0;
  files.GetFileDate("C:\\D\\PLAIN.TXT", month, day, year);
  EXPECT_EQ(month, -1);
  EXPECT_EQ(files.DirExists("C:\\D"), 0);
  // An error of 0 with a count of 0 disarms the failures that are left over.
  system.FailNext(host::FakeSystem::Op::Stat, 0, 0);
  EXPECT_EQ(files.FileExists("C:\\D\\PLAIN.TXT"), -1);
  files.GetFileDate("C:\\D\\PLAIN.TXT", month, day, year);
  EXPECT_EQ(year, 1993);
}

TEST_F(FileServicesTest, ListingFailuresEndTheSearchWithANonZeroStatus) {
  system.AddFile("/d/plain.txt", "");
  int16_t status = 0;
  system.FailNext(host::FakeSystem::Op::ListDirectory, EIO);
  files.FindFirst("C:\\D\\*.*", 0, status);
  EXPECT_NE(status, kSearchFound);
  // A directory that cannot be read has to fail as well, this time without an armed fault.
  system.SetUnreadable("/d");
  files.FindFirst("C:\\D\\*.*", 0, status);
  EXPECT_NE(status, kSearchFound);
  system.SetUnreadable("/d", false);
  // A failed search leaves nothing behind that would spoil the next one in the same directory.
  files.FindFirst("C:\\D\\*.*", 0, status);
  EXPECT_EQ(status, kSearchFound);
}

TEST_F(FileServicesTest, ListingErrorsGiveTheStatusOfTheirKind) {
  // Errors about the path itself become "path not found" and errors about rights "access denied".
  // EIO and ENOMEM stand for the rest, which becomes a general failure.
  const struct {
    int error;
    int16_t status;
  } cases[] = {
      {ENOENT, kSearchPathNotFound}, {ENOTDIR, kSearchPathNotFound},
      {ELOOP, kSearchPathNotFound},  {ENAMETOOLONG, kSearchPathNotFound},
      {EACCES, kSearchAccessDenied}, {EPERM, kSearchAccessDenied},
      {EIO, kSearchGeneralFailure},  {ENOMEM, kSearchGeneralFailure},
  };
  // "D" is found by its exact name, so only the search lists a directory.
  system.AddFile("/D/plain.txt", "");
  for (const auto& c : cases) {
    int16_t status = 0;
    // Armed anew for each row. A listing made while the path is being resolved would use up the
    // fault before the search met it.
    system.FailNext(host::FakeSystem::Op::ListDirectory, c.error);
    files.FindFirst("C:\\D\\*.*", 0, status);
    EXPECT_EQ(status, c.status) << c.error;
  }
}

TEST_F(FileServicesTest, SearchSurvivesOtherFileOperationsBetweenSteps) {
  system.AddFile("/src/a.txt", "", At(2001, 1, 1, 0, 0, 0));
  system.AddFile("/src/b.txt", "");
  system.AddFile("/src/c.txt", "");
  system.AddFile("/dst/a.txt", "");
  system.AddFile("/other/z.txt", "");
  int16_t status = 0;
  files.FindFirst("C:\\SRC\\*.TXT", 0, status);
  std::vector<std::string> seen;
  while (status == kSearchFound) {
    std::string name(12, ' ');
    int16_t length = 0;
    files.EntryName(name, length);
    seen.push_back(name.substr(0, static_cast<size_t>(length)));

    // From here to FindNext the loop does what a copying program may do between two steps: tests,
    // stamp reads and writes, a second search and the creation of files. None of it may move or
    // end the running search.
    EXPECT_EQ(files.DirExists("C:\\DST"), -1);
    EXPECT_EQ(files.FileExists("C:\\DST\\A.TXT"), -1);
    int16_t month = 0, day = 0, year = 0;
    files.GetFileDate("C:\\DST\\A.TXT", month, day, year);
    files.SetFileDateTime("C:\\DST\\A.TXT", 1, 2, 2003, 4, 5, 6);
    // A search of its own over the same view; its position must be separate from the one inside
    // files.
    DirectorySearch other(dos);
    EXPECT_EQ(other.First("C:\\OTHER\\*.*", 0), kSearchFound);
    // The name just seen is already counted, so the three rounds create NEW1, NEW2 and NEW3.
    host::ResolvedPath created = dos.Resolve("C:\\DST\\NEW" + std::to_string(seen.size()));
    int fd = -1;
    ASSERT_EQ(system.Open(created.hostPath, host::kOpenWrite | host::kOpenCreate, 0644, fd), 0);
    system.Close(fd);
    // The file was created directly on the system, so the view has to be told, or it could go on
    // answering from what it knew before.
    dos.NoteCreated(created.hostDirectory, created.hostName);
    files.FindNext(status);
  }
  EXPECT_EQ(seen, (Names{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(files.FileExists("C:\\DST\\NEW3"), -1);
}

TEST_F(FileServicesTest, EntriesRemovedDuringTheSearchArePassedOver) {
  system.AddFile("/src/a.txt", "");
  system.AddFile("/src/b.txt", "");
  system.AddFile("/src/c.txt", "");
  int16_t status = 0;
  files.FindFirst("C:\\SRC\\*.TXT", 0, status);
  ASSERT_EQ(status, kSearchFound);
  // b.txt goes away after the search has started and before its turn comes. The step must move on
  // to c.txt instead of ending or returning a file that is gone.
  ASSERT_EQ(system.Unlink("/src/b.txt"), 0);
  files.FindNext(status);
  ASSERT_EQ(status, kSearchFound);
  EXPECT_EQ(files.EntryHostPath(), "/src/c.txt");
  // Removes an entry already returned and the current one. The search must still step from an
  // entry that no longer exists.
  ASSERT_EQ(system.Unlink("/src/a.txt"), 0);
  ASSERT_EQ(system.Unlink("/src/c.txt"), 0);
  files.FindNext(status);
  EXPECT_EQ(status, kSearchNoMoreFiles);

  // The same with a single entry: its removal after it was found must lead to a normal end of the
  // search.
  system.AddFile("/src/d.txt", "");
  files.FindFirst("C:\\SRC\\*.TXT", 0, status);
  ASSERT_EQ(system.Unlink("/src/d.txt"), 0);
  files.FindNext(status);
  EXPECT_EQ(status, kSearchNoMoreFiles);
}

TEST_F(FileServicesTest, SearchStepsSeeTheEntryAsItIsNow) {
  system.AddFile("/src/a.txt", "");
  system.AddFile("/src/b.txt", "");
  int16_t status = 0;
  files.FindFirst("C:\\SRC\\*.TXT", 0, status);
  // Replaces b.txt after FindFirst and before the search reaches it. The step must give the new
  // size, 5 for "grown", and the new year, so the information is read at the step and not kept
  // from the start.
  system.AddFile("/src/b.txt", "grown", At(1999, 9, 9, 9, 9, 8));
  files.FindNext(status);
  ASSERT_EQ(status, kSearchFound);
  int64_t size = 0;
  files.EntrySize(size);
  EXPECT_EQ(size, 5);
  int16_t month = 0, day = 0, year = 0;
  files.EntryDate(month, day, year);
  EXPECT_EQ(year, 1999);
}

// A DOS path and the answer expected for it, -1 for an existing directory and 0 otherwise.
struct DirCase {
  const char* path;
  int16_t result;
};

class DirExistsTable : public FileServicesTest, public ::testing::WithParamInterface<DirCase> {
 protected:
  void SetUp() override {
    system.AddDirectory("/data/inner");
    system.AddFile("/file", "");
    system.AddDirectory("/.hid");
    system.AddDirectory("/My Long Directory");
    system.AddDirectory("/mnt/d/sub");
    // E: points to a directory that does not exist. The entry for C: has no effect, as C: remains
    // the root of the host: C:\SUB is missing while D:\SUB is found in /mnt/d.
    system.SetEnvironment("TOVRINAX_DRIVES", "D=/mnt/d;E=/missing;C=/mnt/d");
  }
};

TEST_P(DirExistsTable, FollowsEveryRule) {
  EXPECT_EQ(files.DirExists(GetParam().path), GetParam().result) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DirExistsTable,
    ::testing::Values(DirCase{"", 0}, DirCase{"\\", -1}, DirCase{"/", -1}, DirCase{"C:", -1},
                      DirCase{"C:\\", -1}, DirCase{"C:/", -1}, DirCase{"c:", -1}, DirCase{"D:", -1},
                      DirCase{"D:\\", -1}, DirCase{"d:/", -1}, DirCase{"E:", -1},
                      DirCase{"E:\\", -1}, DirCase{"F:", 0}, DirCase{"F:\\", 0}, DirCase{"1:", 0},
                      DirCase{"C:\\DATA", -1}, DirCase{"C:\\data", -1}, DirCase{"\\DATA", -1},
                      DirCase{"DATA", -1}, DirCase{"C:DATA", -1}, DirCase{"C:\\DATA\\INNER", -1},
                      DirCase{"C:\\DATA\\.", -1}, DirCase{"C:\\DATA\\INNER\\..", -1},
                      DirCase{"C:\\..\\..", -1}, DirCase{"C:\\FILE", 0}, DirCase{"C:\\NONE", 0},
                      DirCase{"C:\\NONE\\DATA", 0}, DirCase{"C:\\D?TA", 0}, DirCase{"C:\\*", 0},
                      DirCase{"C:\\DATA\\*", 0}, DirCase{"C:\\.HID", -1},
                      DirCase{"C:\\MY LONG DIRECTORY", -1}, DirCase{"C:\\DATA\\", 0},
                      DirCase{"D:\\SUB", -1}, DirCase{"D:SUB", -1}, DirCase{"C:\\SUB", 0},
                      DirCase{"E:\\SUB", 0}, DirCase{"F:\\SUB", 0}, DirCase{"C:\\FILE\\..", 0}));

TEST_F(FileServicesTest, DirExistsOfWildcardsMakesNoSearch) {
  system.AddDirectory("/data");
  EXPECT_EQ(files.DirExists("C:\\D?TA"), 0);
  EXPECT_EQ(files.DirExists("C:\\DATA\\*.*"), 0);
  // A wildcard is refused before any directory is listed, so the test costs no reading of the
  // directory.
  EXPECT_EQ(system.listDirectoryCalls, 0);
}

TEST_F(FileServicesTest, DirExistsReadsAnyCharacterBeforeTheColonByItsLowFiveBits) {
  // The character 1 is 31h, whose low five bits are 11h = 17, the same as for Q and q. R gives 18,
  // which has no mapping, and @ gives 0, which is no drive.
  system.SetEnvironment("TOVRINAX_DRIVES", "Q=/q");
  EXPECT_EQ(files.DirExists("1:"), -1);
  EXPECT_EQ(files.DirExists("q:\\"), -1);
  EXPECT_EQ(files.DirExists("#:"), -1);  // 23h: drive C
  EXPECT_EQ(files.DirExists("R:"), 0);
  EXPECT_EQ(files.DirExists("@:"), 0);
}

TEST_F(FileServicesTest, NameBufferFormCutsAtZeroOnly) {
  EXPECT_EQ(NameBufferForm(std::string(5000, 'A')), std::string(5000, 'A'));
  EXPECT_EQ(NameBufferForm(std::string(4095, 'A')), std::string(4095, 'A'));
  // The explicit lengths carry the zero and what follows it into the view. The rest is dropped,
  // and a zero in front leaves an empty name.
  EXPECT_EQ(NameBufferForm(std::string_view("ABC\0DEF", 7)), "ABC");
  EXPECT_EQ(NameBufferForm(std::string_view("\0DEF", 4)), "");
  EXPECT_EQ(NameBufferForm(""), "");
}

// DOS cut names at 79 characters; on this host a path is used whole up to a
// host path's limit.
TEST_F(FileServicesTest, LongPathsAreUsedWhole) {
  std::string hostDirectory;
  std::string dosDirectory = "C:";
  // Six levels of 49 characters and the drive make 296, and \NAME.TXT brings the name to 305, far
  // beyond the old limit of 79.
  for (int i = 0; i < 6; ++i) {
    const std::string part = "level " + std::to_string(i) + " " + std::string(40, 'd');
    hostDirectory += "/" + part;
    dosDirectory += "\\" + host::Cp850UpperCase(part);
  }
  system.AddFile(hostDirectory + "/name.txt", "", At(1993, 5, 15, 13, 45, 58));
  // A name that ends at the limit.
  std::string deep;
  while (deep.size() < 4095 - 200) deep += "/" + std::string(99, 'e');
  // Each round adds 100 characters, so the loop stops at 3900, the first length not below 3895.
  // The drive makes it 3902 in the DOS form.
  system.AddDirectory(deep);
  std::string dosDeep = "C:" + host::Cp850UpperCase(deep);
  std::replace(dosDeep.begin(), dosDeep.end(), '/', '\\');
  // Pads the DOS name to exactly 4095 characters: 3902, a backslash and 192 letters. The last part
  // stays at 192 because one host name of the full length would be unrealistic.
  const std::string cut = dosDeep + "\\" + std::string(4095 - dosDeep.size() - 1, 'F');
  system.AddFile(deep + "/" + std::string(cut.size() - dosDeep.size() - 1, 'f'), "");
  const std::string dosName = dosDirectory + "\\NAME.TXT";
  ASSERT_GT(dosName.size(), 300u);
  EXPECT_EQ(files.FileExists(dosName), -1);
  int16_t month = 0, day = 0, year = 0;
  files.GetFileDate(dosName, month, day, year);
  EXPECT_EQ(month, 5);
  int16_t status = 0;
  files.FindFirst(dosDirectory + "\\*.*", 0, status);
  EXPECT_EQ(status, kSearchFound);
  EXPECT_EQ(files.EntryHostPath(), hostDirectory + "/name.txt");
  files.SetFileDateTime(dosName, 1, 1, 2001, 0, 0, 0);
  EXPECT_EQ(system.InfoOf(hostDirectory + "/name.txt").mtimeSeconds, At(2001, 1, 1, 0, 0, 0));
  EXPECT_EQ(files.DirExists(dosDirectory), -1);
  EXPECT_EQ(files.DirExists(dosDirectory + "\\NAME.TXT"), 0);

  // A name that ends at the limit is used; a longer one is a bad name, never
  // cut into the name that ends there.
  ASSERT_EQ(cut.size(), 4095u);
  EXPECT_EQ(files.FileExists(cut), -1);
  EXPECT_FALSE(files.NameTooLong(cut));
  // Cutting this name to the limit would lead to the file that exists, so an answer of -1 here
  // would mean that another file was taken for the one asked for.
  EXPECT_EQ(files.FileExists(cut + "IGNORED"), 0);
  EXPECT_TRUE(files.NameTooLong(cut + "IGNORED"));
  EXPECT_EQ(files.DirExists(cut + "\\X"), 0);
  status = 0;
  // The search must refuse an overlong directory part as well, without searching the one it would
  // be cut to.
  files.FindFirst(cut + "\\*.*", 0, status);
  EXPECT_NE(status, kSearchFound);
}

// The host path a name leads to counts, not only its text: a relative name
// starts at the current directory, and a name in UTF-8 takes more bytes.
TEST_F(FileServicesTest, NameTooLongAsTheHostPathItLeadsTo) {
  std::string deep = "/work";
  while (deep.size() < 4000) deep += "/" + std::string(99, 'w');
  // Starting from 5 characters in steps of 100, the directory ends up with 4005.
  system.AddDirectory(deep);
  system.SetCurrentDirectory(deep);
  // 89 characters: with the directory and a slash the host path has 4005 + 1 + 89 = 4095 bytes,
  // the longest allowed. One more N exceeds the limit although the name itself is short.
  const std::string fits(4094 - deep.size(), 'N');
  system.AddFile(deep + "/" + std::string(fits.size(), 'n'), "");
  EXPECT_EQ(files.FileExists(fits), -1);
  EXPECT_FALSE(files.NameTooLong(fits));
  EXPECT_EQ(files.FileExists(fits + "N"), 0);
  EXPECT_TRUE(files.NameTooLong(fits + "N"));
  // Byte 90h takes two bytes in UTF-8, so 2000 of them with the slash make 4001 bytes and fit,
  // while 2048 make 4097 and do not.
  EXPECT_FALSE(files.NameTooLong("\\" + std::string(2000, '\x90')));
  EXPECT_TRUE(files.NameTooLong("\\" + std::string(2048, '\x90')));
  // The existence test of a directory tells the same with its one lookup.
  for (const std::string& name :
       {fits, fits + "N", "\\" + std::string(2000, '\x90'), "\\" + std::string(2048, '\x90'),
        fits + "\\", std::string("\\"), std::string("C:"), fits + "*", std::string()}) {
    // Starts as true so that DirExists also has to clear it for the names that fit, including the
    // empty one and the wildcard.
    bool tooLong = true;
    files.DirExists(name, tooLong);
    EXPECT_EQ(tooLong, files.NameTooLong(name)) << name.size();
  }
}

TEST_F(FileServicesTest, NamesHoldingAZeroCharacterEndThere) {
  system.AddFile("/d/name.txt", "");
  // The length of 24 covers 13 characters of name, the zero and 10 characters behind it. Without
  // it the string would end at the zero and test nothing.
  std::string withZero("C:\\D\\NAME.TXT\0C:\\D\\OTHER", 24);
  EXPECT_EQ(files.FileExists(withZero), -1);
  EXPECT_EQ(files.DirExists(std::string("C:\\D\0\\X", 7)), -1);
  int16_t status = 0;
  files.FindFirst(withZero, 0, status);
  EXPECT_EQ(status, kSearchFound);
  // With the zero in front the name is empty, and an empty name is no file.
  EXPECT_EQ(files.FileExists(std::string("\0C:\\D\\NAME.TXT", 14)), 0);
}

// The arguments in the order of SetFileDateTime, and the local time the host file must then carry.
struct SetCase {
  int16_t month, day, year, hour, minute, second;
  host::LocalTime stored;
};

class SetFileDateTimeTable : public FileServicesTest,
                             public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetFileDateTimeTable, AdjustsTheYearAndStoresEvenSeconds) {
  system.AddFile("/d/f.txt", "", 0);
  const SetCase& c = GetParam();
  files.SetFileDateTime("C:\\D\\F.TXT", c.month, c.day, c.year, c.hour, c.minute, c.second);
  EXPECT_EQ(system.InfoOf("/d/f.txt").mtimeSeconds, system.FromLocalTime(c.stored));
  // The stamp has no fraction of a second, so the nanoseconds have to be written as zero too.
  EXPECT_EQ(system.InfoOf("/d/f.txt").mtimeNanoseconds, 0);
}

// Years below 80 belong to the 2000s and those from 80 to 99 to the 1900s: 79 becomes 2079 and 80
// becomes 1980. Four-digit years are taken as they are. Odd seconds lose one, as in the packed
// format.
INSTANTIATE_TEST_SUITE_P(
    Stamps, SetFileDateTimeTable,
    ::testing::Values(SetCase{5, 15, 93, 13, 45, 58, {1993, 5, 15, 13, 45, 58, 0}},
                      SetCase{5, 15, 5, 13, 45, 58, {2005, 5, 15, 13, 45, 58, 0}},
                      SetCase{5, 15, 1993, 13, 45, 58, {1993, 5, 15, 13, 45, 58, 0}},
                      SetCase{5, 15, 1993, 13, 45, 59, {1993, 5, 15, 13, 45, 58, 0}},
                      SetCase{5, 15, 79, 0, 0, 1, {2079, 5, 15, 0, 0, 0, 0}},
                      SetCase{5, 15, 80, 23, 59, 59, {1980, 5, 15, 23, 59, 58, 0}},
                      SetCase{5, 15, 0, 0, 0, 0, {2000, 5, 15, 0, 0, 0, 0}},
                      SetCase{12, 31, 2107, 23, 59, 59, {2107, 12, 31, 23, 59, 58, 0}},
                      // Only the low seven bits of year - 1980 survive the packing.
                      SetCase{1, 1, 2108, 0, 0, 0, {1980, 1, 1, 0, 0, 0, 0}}));

TEST_F(FileServicesTest, SetFileDateTimeLeavesWhatCannotBeOpenedForWritingAlone) {
  const int64_t old = At(1990, 1, 1, 0, 0, 0);
  system.AddFile("/d/locked.txt", "", old, 0444);
  system.AddDirectory("/d/sub");
  // The directory and the special file are created without a time, so the old one is set
  // afterwards to make a change visible.
  system.SetModificationTimeOf("/d/sub", old);
  system.AddSpecial("/d/fifo");
  system.SetModificationTimeOf("/d/fifo", old);
  for (const char* name : {"C:\\D\\LOCKED.TXT", "C:\\D\\SUB", "C:\\D\\FIFO", "C:\\D\\NONE", "",
                           "C:\\D\\*.TXT", "Q:\\D\\LOCKED.TXT"}) {
    files.SetFileDateTime(name, 5, 15, 1993, 13, 45, 58);
  }
  EXPECT_EQ(system.InfoOf("/d/locked.txt").mtimeSeconds, old);
  EXPECT_EQ(system.InfoOf("/d/sub").mtimeSeconds, old);
  EXPECT_EQ(system.InfoOf("/d/fifo").mtimeSeconds, old);
  // Setting the stamp of a missing file must not create it.
  EXPECT_FALSE(system.Exists("/d/none"));
  EXPECT_EQ(system.openCalls, 0);
}

TEST_F(FileServicesTest, SetFileDateTimeFailureChangesNothingAndReportsNothing) {
  const int64_t old = At(1990, 1, 1, 0, 0, 0);
  system.AddFile("/d/f.txt", "", old);
  // The file passes the checks and the host then refuses the change itself. The call has no result
  // to carry the error, so the unchanged time is what can be tested.
  system.FailNext(host::FakeSystem::Op::SetTime, EROFS);
  files.SetFileDateTime("C:\\D\\F.TXT", 5, 15, 1993, 13, 45, 58);
  EXPECT_EQ(system.InfoOf("/d/f.txt").mtimeSeconds, old);
}

TEST_F(FileServicesTest, StampSetReadsBackThroughEveryAccessor) {
  system.AddFile("/d/f.txt", "");
  // The short year 93 and the odd second 59 are adjusted on the way in, so the reads must give
  // 1993 and 58.
  files.SetFileDateTime("C:\\D\\F.TXT", 5, 15, 93, 13, 45, 59);
  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  files.GetFileTime("C:\\D\\F.TXT", hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{5, 15, 1993, 13, 45, 58}));
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// FileExists and the stamp reads share one look at the host while nothing else
// happens in between; the program's own changes are always seen.
TEST_F(FileServicesTest, ConsecutiveQuestionsNeverMissTheProgramsOwnChanges) {
  system.AddFile("/d/f.txt", "", At(1990, 1, 1, 0, 0, 0));
  int16_t month = 0, day = 0, year = 0;
  // This first read leaves a remembered answer with the year 1990. If SetFileDateTime did not drop
  // it, the next read would return the old year.
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  files.SetFileDateTime("C:\\D\\F.TXT", 5, 15, 1993, 1, 2, 4);
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  EXPECT_EQ(year, 1993);

  // The answer "not there" must not outlive the creation of the file either.
  EXPECT_EQ(files.FileExists("C:\\D\\NEW.TXT"), 0);
  host::ResolvedPath target = dos.Resolve("C:\\D\\NEW.TXT");
  int fd = -1;
  ASSERT_EQ(system.Open(target.hostPath, host::kOpenWrite | host::kOpenCreate, 0644, fd), 0);
  system.Close(fd);
  dos.NoteCreated(target.hostDirectory, target.hostName);
  EXPECT_EQ(files.FileExists("C:\\D\\NEW.TXT"), -1);

  ASSERT_EQ(system.Unlink("/d/new.txt"), 0);
  // Unlink went past the view, so the removal has to be reported by hand, with the directory and
  // the host name apart.
  dos.NoteRemoved("/d", "new.txt");
  EXPECT_EQ(files.FileExists("C:\\D\\NEW.TXT"), 0);

  // A copy resolves its destination before it writes; that alone forgets the answer.
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  host::ResolvedPath dest = dos.Resolve("C:\\D\\F.TXT");
  // No note follows this change. The read below can see 2004 just because Resolve has already
  // dropped the remembered answer.
  system.SetModificationTimeOf(dest.hostPath, At(2004, 4, 4, 0, 0, 0));
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  EXPECT_EQ(year, 2004);
}

TEST_F(FileServicesTest, TheDestinationCheckLooksAtTheHostOnce) {
  system.AddFile("/d/f.txt", "", At(1993, 5, 15, 13, 45, 58));
  // Makes the one look at the host; the answers below must come from what it brought back.
  ASSERT_EQ(files.FileExists("C:\\D\\F.TXT"), -1);
  // Any further look would meet the fault.
  system.FailNext(host::FakeSystem::Op::Stat, EIO, 100);
  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  files.GetFileDate("C:\\D\\F.TXT", month, day, year);
  files.GetFileTime("C:\\D\\F.TXT", hour, minute, second);
  EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}),
            (std::vector<int>{5, 15, 1993, 13, 45, 58}));
  EXPECT_EQ(files.FileExists("C:\\D\\F.TXT"), -1);
  // Another name, or another call of the view, goes to the host again.
  EXPECT_EQ(files.FileExists("C:\\D\\G.TXT"), 0);
  // The question about G.TXT replaced the remembered answer, so F.TXT has to be looked up again
  // and now meets the fault.
  EXPECT_EQ(files.FileExists("C:\\D\\F.TXT"), 0);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// What the search tells a listener of the entries no search of a directory
// returns, whatever the pattern.
struct PassedOverLog : PassedOverEntries {
  // Lets a test turn the listener off without taking it away from the search.
  bool wanted = true;
  std::vector<std::string> told;
  bool Wants(const std::string&) override { return wanted; }
  void PassedOver(const std::string& directory, std::string_view hostName,
                  PassedOverWhy why) override {
    // The text is built at once into a string of its own, so the log does not depend on the view
    // of the host name after the call.
    told.push_back(directory + "/" + std::string(hostName) + ": " +
                   std::string(PassedOverText(why)));
  }
};

using PassedOverTest = FileServicesTest;

TEST_F(PassedOverTest, TheSearchTellsWhyItPassesOverEachEntry) {
  system.AddFile("/d/a.txt", "a");
  system.AddFile("/d/.bashrc", "hidden");
  system.AddFile("/d/.a.txt.1.tvx-tmp", "the program's own");
  system.AddSpecial("/d/fifo");
  system.AddDirectory("/d/sub");
  system.AddDirectory("/d/.config");
  PassedOverLog log;
  // The listener stays in place for the later searches too, so log has to live until the last
  // FindFirst of this test.
  files.TellPassedOver(&log);
  int16_t status = 0;
  files.FindFirst("C:\\D\\A.TXT", 0, status);
  EXPECT_EQ(status, kSearchFound);
  // Sorted because this check is about which entries are told, not about their order.
  std::sort(log.told.begin(), log.told.end());
  // The pattern A.TXT matches neither entry, yet both are told. The two directories and the
  // temporary file ending in .tvx-tmp are passed over in silence.
  EXPECT_EQ(log.told, (Names{"/d/.bashrc: hidden", "/d/fifo: not a regular file"}));

  log.told.clear();
  // With the hidden bit in the mask .bashrc is an entry the search can return, so it is no longer
  // told; the special file still is.
  files.FindFirst("C:\\D\\*.*", kAttributeHidden, status);
  EXPECT_EQ(log.told, Names{"/d/fifo: not a regular file"});

  log.told.clear();
  // Wants now answers no, so the search must not report anything, although the special file and
  // .bashrc are still passed over.
  log.wanted = false;
  files.FindFirst("C:\\D\\*.*", 0, status);
  EXPECT_TRUE(log.told.empty());
}

}  // namespace
}  // namespace tvx
