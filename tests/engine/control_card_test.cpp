/*
 * Runs whole control cards against a fake host and checks what each leaves behind: exit status,
 * directories and exclusions in force, screen rows, standard error and copied files. Most tests go
 * through RunCard, which writes the card, resets the run with a command line and returns the
 * status RunUpdate ends with; the state of the run is looked at afterwards. The tests of late
 * signals and of exit statuses use no fixture, and the former call RunProgram on a host of their
 * own. The last group repeats directory lines in UTF-8 and code page 850, since the encoding is
 * settled for the whole file before a line is interpreted.
 */
#include "engine/control_card.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/fake_run.h"

namespace tvx {
namespace {

using tvxtest::FakeRun;

// Rows and columns count from 1. Only as many characters as the text has are compared, so a blank
// at its end also proves that the shown text stops there, and a text of blanks proves that nothing
// was shown.
struct RowCheck {
  int row;
  int column;
  std::string text;
};

// One card and the state it must leave. The directories are expected as the run keeps them, in
// capitals and with a separator at the end, also when the run stopped because the directory does
// not exist.
struct CardCase {
  const char* name;
  std::string card;  // the control card file's bytes
  int status;
  std::string sourceDir;
  std::string destDir;
  std::vector<std::string> exclusions;  // the patterns in force
  std::vector<RowCheck> rows;
  int64_t missing = 0;
};

const std::string kSrc = "C:\\SRC\\";

class ControlCardTest : public testing::Test {
 protected:
  ControlCardTest() {
    // The clock stands still at this time, which the screen shows: row 2 begins with 14:05:09.
    // Directories that are not made here, such as C:\NOPE and C:\OLD, serve as the missing ones.
    fake_.system.SetNow({1993, 5, 15, 14, 5, 9, 0});
    fake_.system.AddDirectory("/src");
    fake_.system.AddDirectory("/dst");
    fake_.system.AddDirectory("/work");
    fake_.system.SetCurrentDirectory("/work");
  }

  // The card has to be on the disk before RunUpdate opens it. Reset comes before the run and not
  // after it, so a test can still read the screen and fake_.run when this returns; a second call
  // in the same test replaces the card and starts over.
  int RunCard(const std::string& card, const std::string& commandLine = "CARDS") {
    fake_.system.AddFile("/work/cards", card);
    fake_.Reset(commandLine);
    return fake_.Ending([&] { RunUpdate(*fake_.run); });
  }
  // Turns the screen's column, counted from 1, into an index: column 67, where the missing files
  // are listed, is index 66.
  std::string At(int row, int column, size_t length) {
    return fake_.Row(row).substr(static_cast<size_t>(column - 1), length);
  }

  FakeRun fake_;
};

class ControlCardLineTest : public ControlCardTest, public testing::WithParamInterface<CardCase> {};

TEST_P(ControlCardLineTest, Interprets) {
  const CardCase& c = GetParam();
  // An assertion and not an expectation: after a wrong exit status the checks below would only
  // report its consequences.
  ASSERT_EQ(RunCard(c.card), c.status);
  tvx::Run& run = *fake_.run;
  EXPECT_EQ(run.sourceDir, c.sourceDir);
  EXPECT_EQ(run.destDir, c.destDir);
  // The count is compared first, and fatally, so that the loop looks at patterns in force only.
  // The patterns are stored from index 1, hence the i + 1.
  ASSERT_EQ(run.exclusions.count, static_cast<int16_t>(c.exclusions.size()));
  for (size_t i = 0; i < c.exclusions.size(); ++i) {
    EXPECT_EQ(run.exclusions.patterns[i + 1], c.exclusions[i]) << "pattern " << i + 1;
  }
  for (const RowCheck& check : c.rows) {
    EXPECT_EQ(At(check.row, check.column, check.text.size()), check.text)
        << "row " << check.row << ", column " << check.column;
  }
  EXPECT_EQ(run.missingCount, c.missing);
  // The card is read on channel 1, which must be closed however the run ended, also after a stop
  // in the middle of the card.
  EXPECT_FALSE(run.frame.channels().IsOpen(1));
}

// Status 1 is a stop with a message. The message on row 23 scrolls the screen by a row, so after
// such a stop the source directory is expected on row 3 and not 4, the destination on 4 and not 5.
// Missing files stand from column 67, under a heading on row 9. Limits are tried on both sides:
// ABCDEFGH.TXT has 12 characters and is taken, ABCDEFGHI.TXT has 13 and stops the run; of twelve
// patterns the first ten stay. BinaryGarbage gives its length, 18, because the text holds a zero
// byte that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlCardLineTest,
    testing::Values(
        CardCase{"EmptyFile",
                 "",
                 0,
                 "",
                 "",
                 {},
                 {{1, 1, "TOVRINAX           Last revised 05/15/93 "},
                  {2, 1, "14:05:09: Control card file: CARDS "},
                  {3, 1, std::string(80, ' ')}}},
        CardCase{"SmallLettersDirective",
                 "-f c:\\src\r\n",
                 0,
                 kSrc,
                 "",
                 {},
                 {{4, 1, "Source dir: C:\\SRC\\ "}}},
        CardCase{"DirectiveWithoutBlank",
                 "-FC:\\SRC\r\n",
                 0,
                 kSrc,
                 "",
                 {},
                 {{4, 1, "Source dir: C:\\SRC\\ "}}},
        CardCase{"SourceWithS",
                 "-S   C:\\SRC\\   \r\n",
                 0,
                 kSrc,
                 "",
                 {},
                 {{4, 1, "Source dir: C:\\SRC\\ "}}},
        CardCase{"DestinationWithT",
                 "-t c:\\dst\r\n",
                 0,
                 "",
                 "C:\\DST\\",
                 {},
                 {{5, 1, "Dest dir:   C:\\DST\\ "}}},
        CardCase{"DriveRoot", "-D C:\\\r\n", 0, "", "C:\\", {}, {{5, 1, "Dest dir:   C:\\ "}}},
        // A directory ends with either separator and then gets no "\" more.
        CardCase{"SlashEndsADirectory",
                 "-F c:/src/\r\n-T /dst/\r\n",
                 0,
                 "C:/SRC/",
                 "/DST/",
                 {},
                 {{4, 1, "Source dir: C:/SRC/ "}, {5, 1, "Dest dir:   /DST/ "}}},
        CardCase{
            "DriveRootWithSlash", "-D C:/\r\n", 0, "", "C:/", {}, {{5, 1, "Dest dir:   C:/ "}}},
        CardCase{"SlashesInsideGetABackslash",
                 "-S c:/src\r\n",
                 0,
                 "C:/SRC\\",
                 "",
                 {},
                 {{4, 1, "Source dir: C:/SRC\\ "}}},
        CardCase{"MissingDirectoryWithSlashIsNamedAsGiven",
                 "-T C:/NOPE/\r\n",
                 1,
                 "",
                 "C:/NOPE/",
                 {},
                 {{23, 1, "Destination subdirectory C:/NOPE/ does not exist "}}},
        CardCase{"SourceDirectiveAlone",
                 "-F\r\nA.TXT\r\n",
                 1,
                 "\\",
                 "",
                 {},
                 {{3, 1, "Source dir: \\ "},
                  {23, 1, "Source subdirectory \\ does not exist "},
                  {10, 67, "     "}}},
        CardCase{"DirectiveKeepsSemicolon",
                 "-F C:\\SRC ; old sources\r\n",
                 1,
                 "C:\\SRC ; OLD SOURCES\\",
                 "",
                 {},
                 {{23, 1, "Source subdirectory C:\\SRC ; OLD SOURCES\\ does not exist"}}},
        CardCase{"MissingDestinationStopsBeforeLaterLines",
                 "-T C:\\NOPE\r\n-T C:\\DST\r\nA.TXT\r\n",
                 1,
                 "",
                 "C:\\NOPE\\",
                 {},
                 {{4, 1, "Dest dir:   C:\\NOPE\\ "},
                  {23, 1, "Destination subdirectory C:\\NOPE\\ does not exist"},
                  {9, 67, "        "}}},
        CardCase{"TabIsNotTrimmed", "-F C:\\SRC\t\r\n", 1, "C:\\SRC\t\\", "", {}, {}},
        CardCase{"TwoPatterns", "-X *.BAK *.TMP\r\n", 0, "", "", {"*.BAK", "*.TMP"}, {}},
        CardCase{"DirectoryEndsExclusions",
                 "-x *.bak *.tmp\r\n-T C:\\DST\r\n",
                 0,
                 "",
                 "C:\\DST\\",
                 {},
                 {}},
        CardCase{"ExclusionAlone", "-X *.BAK\r\n-X\r\n", 0, "", "", {}, {}},
        CardCase{"TenPatterns",
                 "-X A B C D E F G H I J\r\n",
                 0,
                 "",
                 "",
                 {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"},
                 {}},
        CardCase{"TwelvePatterns",
                 "-X  A B C D E F G H I J K L\r\n",
                 0,
                 "",
                 "",
                 {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"},
                 {}},
        CardCase{"Comments",
                 ";-F C:\\NOPE\r\n:-F C:\\NOPE\r\n\r\n     \r\n",
                 0,
                 "",
                 "",
                 {},
                 {{9, 67, "        "}}},
        CardCase{"InlineSemicolonComment",
                 "README.TXT ; the notes\r\n",
                 0,
                 "",
                 "",
                 {},
                 {{9, 67, "Missing:"}, {10, 67, "README.TXT "}},
                 1},
        CardCase{"InlineColonComment",
                 "README.TXT: the notes ; more\r\n",
                 0,
                 "",
                 "",
                 {},
                 {{10, 67, "README.TXT "}},
                 1},
        CardCase{"TwelveCharactersAccepted",
                 "abcdefgh.txt\r\n",
                 0,
                 "",
                 "",
                 {},
                 {{10, 67, "ABCDEFGH.TXT"}},
                 1},
        CardCase{"ThirteenCharactersStop",
                 "ABCDEFGHI.TXT\r\nA.TXT\r\n",
                 1,
                 "",
                 "",
                 {},
                 {{8, 1, "Invalid input \"ABCDEFGHI.TXT\" "}, {9, 67, "        "}}},
        CardCase{"LeadingBlanksMakeASpecification",
                 "  -F C:\\SRC\r\n",
                 0,
                 "",
                 "",
                 {},
                 {{10, 67, "  -F C "}},
                 1},
        CardCase{"BlanksThenCommentIsAnEmptySpecification",
                 "   ; note\r\n",
                 0,
                 "",
                 "",
                 {},
                 {{9, 67, "Missing:"}, {10, 67, "      "}},
                 1},
        CardCase{"LastLineWithoutLineEnd", "-F C:\\SRC", 0, kSrc, "", {}, {}},
        CardCase{
            "TextAfterCtrlZIsNotRead", "-F C:\\SRC\r\n\x1a-T C:\\NOPE\r\n", 0, kSrc, "", {}, {}},
        CardCase{"LfEndsALine",
                 "-F C:\\SRC\nA.TXT\n",
                 0,
                 kSrc,
                 "",
                 {},
                 {{4, 1, "Source dir: C:\\SRC\\ "}, {10, 67, "A.TXT "}},
                 1},
        CardCase{"LfCrIsAnEmptyLineBetween",
                 "; note\n\r-T C:\\DST\r\n",
                 0,
                 "",
                 "C:\\DST\\",
                 {},
                 {{5, 1, "Dest dir:   C:\\DST\\ "}}},
        CardCase{"BinaryGarbage",
                 std::string("\x01\x02\xff\xfe\x80 garbage\x00\x1b[2J", 18),
                 1,
                 "",
                 "",
                 {},
                 {}}),
    [](const testing::TestParamInfo<CardCase>& test) { return std::string(test.param.name); });

// A run that ends well leaves row 23 empty, the row where a stop would have its message.
TEST_F(ControlCardTest, EndParksTheCursorAtRow24) {
  ASSERT_EQ(RunCard("-F C:\\SRC\r\n"), 0);
  EXPECT_EQ(fake_.screen().CursorRow(), 24);
  EXPECT_EQ(fake_.screen().CursorColumn(), 1);
  EXPECT_EQ(fake_.TrimmedRow(23), "");
}

TEST_F(ControlCardTest, ClearingKeepsRow25) {
  // Written out in place of RunCard, which resets and runs in one go: the two texts have to be put
  // on the screen between the reset and the run.
  fake_.system.AddFile("/work/cards", "");
  fake_.Reset("CARDS");
  fake_.screen().MoveCursor(25, 1);
  fake_.screen().PrintText("kept", LineEnd::Kept);
  fake_.screen().MoveCursor(12, 1);
  fake_.screen().PrintText("gone", LineEnd::Kept);
  ASSERT_EQ(fake_.Ending([&] { RunUpdate(*fake_.run); }), 0);
  EXPECT_EQ(fake_.TrimmedRow(25), "kept");
  EXPECT_EQ(fake_.TrimmedRow(12), "");
}

TEST_F(ControlCardTest, DirectoryLinesShowUnderQuiet) {
  // Both directories exist, so the run ends with 0, nothing scrolls, and the lines stay on rows 4
  // and 5.
  ASSERT_EQ(RunCard("-F C:\\SRC\r\n-T C:\\DST\r\n", "CARDS /Q"), 0);
  EXPECT_EQ(fake_.TrimmedRow(4), "Source dir: C:\\SRC\\");
  EXPECT_EQ(fake_.TrimmedRow(5), "Dest dir:   C:\\DST\\");
}

TEST_F(ControlCardTest, StopNamesTheDirectoryAfterTheCopiesOfEarlierSections) {
  fake_.system.AddFile("/src/a.txt", "alpha", 1000);
  // Two sections: the first copies A.TXT, the second names a source that does not exist. The copy
  // made before the stop stays, and the destination of the first section is still in force and on
  // the screen in the second.
  ASSERT_EQ(RunCard("-F C:\\SRC\r\n-T C:\\DST\r\nA.TXT\r\n-F C:\\OLD\r\nA.TXT\r\n"), 1);
  EXPECT_EQ(fake_.system.Contents("/dst/a.txt"), "alpha");
  EXPECT_EQ(fake_.TrimmedRow(23), "Source subdirectory C:\\OLD\\ does not exist");
  // The message ended its line on row 24 and scrolled the rows above it up.
  EXPECT_EQ(fake_.TrimmedRow(3), "Source dir: C:\\OLD\\");
  // Shown on row 5 at first, and on row 4 after the scroll.
  EXPECT_EQ(fake_.TrimmedRow(4), "Dest dir:   C:\\DST\\");
}

TEST_F(ControlCardTest, SpecificationsAreHandedOverInFileOrder) {
  // None of the three exists, so each is listed as missing, one row after the other from row 10.
  // The second keeps its leading blanks and loses only its comment.
  ASSERT_EQ(RunCard("ONE.TXT\r\n  TWO ; x\r\nTHREE.TXT\r\n"), 0);
  EXPECT_EQ(At(10, 67, 8), "ONE.TXT ");
  EXPECT_EQ(At(11, 67, 6), "  TWO ");
  EXPECT_EQ(At(12, 67, 9), "THREE.TXT");
}

TEST_F(ControlCardTest, ExclusionsReachTheUpdatePass) {
  fake_.system.AddFile("/src/a.bak", "a", 1000);
  fake_.system.AddFile("/src/b.txt", "b", 1000);
  // The specification matches both files, so the pattern alone keeps A.BAK from being copied. It
  // has to stand before the specification, as lines take effect in the order of the file.
  ASSERT_EQ(RunCard("-F C:\\SRC\r\n-T C:\\DST\r\n-X *.BAK\r\n*.*\r\n"), 0);
  EXPECT_FALSE(fake_.system.Exists("/dst/a.bak"));
  EXPECT_EQ(fake_.system.Contents("/dst/b.txt"), "b");
}

TEST_F(ControlCardTest, LineLongerThanTheLongestTextIsARunTimeError) {
  // The status is that of a run-time error, 255, and not the 1 of an invalid specification. The
  // source directory is set all the same, which shows that the first line was carried out before
  // the long one ended the run.
  EXPECT_EQ(RunCard("-F C:\\SRC\r\n" + std::string(40000, 'A') + "\r\n"), 255);
  EXPECT_EQ(fake_.run->sourceDir, kSrc);
}

// A directory or a specification that makes a path too long for the host is
// a bad name: the run stops, and nothing is looked for under a shorter path.
TEST_F(ControlCardTest, PathsTooLongForTheHostAreBadNames) {
  fake_.system.AddFile("/src/a.txt", "alpha", 1000);
  // Starts with 7 characters and grows by 2, so it ends at exactly 4085. With SUBDIR\A.TXT, 12
  // more, the name has 4097 characters and is too long; with A.TXT, 5 more, it has 4090 and is
  // used. As each ".\" stays in the same directory, a path that was cut short would still lead to
  // /src and find A.TXT, and the mistake would show as a copy.
  std::string dots = "C:\\SRC\\";  // leads to /src, however long
  while (dots.size() < 4085) dots += ".\\";
  const std::string tooLong = ": longer than the 4095 bytes of a host path\n";
  // The three cases reach the limit by a source, by a destination and by a specification joined to
  // a source that is itself short enough. The destination is given without a separator at its end,
  // yet the message shows it with one: it is named in the form the run keeps.
  const struct {
    std::string card;
    std::string line;  // on standard error
  } cases[] = {
      {"-F " + dots + ".\\.\\.\\.\\.\\.\\\r\nA.TXT\r\n",
       "tovrinax: source directory " + dots + ".\\.\\.\\.\\.\\.\\" + tooLong},
      {"-T " + dots + ".\\.\\.\\.\\.\\.\r\nA.TXT\r\n",
       "tovrinax: destination directory " + dots + ".\\.\\.\\.\\.\\.\\" + tooLong},
      {"-F " + dots + "\r\n-T C:\\DST\r\nSUBDIR\\A.TXT\r\n",
       "tovrinax: file specification SUBDIR\\A.TXT in " + dots + tooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    // Standard error is compared as a whole below, so what the case before wrote has to go first.
    fake_.system.ClearStderr();
    EXPECT_EQ(RunCard(c.card), 255);
    EXPECT_NE(fake_.system.StdoutBytes().find("Bad file name in module TOVRINAX"),
              std::string::npos);
    EXPECT_EQ(fake_.system.StderrBytes(), c.line);
    EXPECT_FALSE(fake_.system.Exists("/dst/a.txt"));
  }
  // Up to the limit the path is used whole.
  ASSERT_EQ(RunCard("-F " + dots + "\r\n-T C:\\DST\r\nA.TXT\r\n"), 0);
  EXPECT_EQ(fake_.system.Contents("/dst/a.txt"), "alpha");
}

// An invalid line stops the run as the screen always showed it; standard
// error names the line by its number, as typed, and why it is invalid, with a
// hint from its look.
TEST_F(ControlCardTest, InvalidInputNamesTheLineAndWhy) {
  const std::string tooLong = "longer than 12 characters";
  // The screen quotes the line in capitals and in code page 850, with é as 90h, while standard
  // error has it as typed, in UTF-8. The reason always begins with the length; the hint after it
  // depends on how the line begins, on blanks inside it or on a directory part, and a plain long
  // name such as ABCDEFGHI.TXT gets none.
  const struct {
    std::string line;
    std::string screen;  // what row 8 quotes
    std::string why;
  } cases[] = {
      {"# nightly backup", "# NIGHTLY BACKUP", tooLong + "; comments begin with ; or :"},
      {"// nightly backup: at two", "// NIGHTLY BACKUP", tooLong + "; comments begin with ; or :"},
      {"rem nightly backup", "REM NIGHTLY BACKUP", tooLong + "; comments begin with ; or :"},
      {"  # nightly backup", "  # NIGHTLY BACKUP", tooLong + "; comments begin with ; or :"},
      {"-E *.BAK *.TMP", "-E *.BAK *.TMP", tooLong + "; the directives are -F, -S, -T, -D and -X"},
      {"  -f src\\docs", "  -F SRC\\DOCS",
       tooLong + "; a line that begins with a blank is a file specification, never a directive"},
      {"*.txt *.doc *.xls  ", "*.TXT *.DOC *.XLS",
       tooLong + "; one file specification to a line, a comment "
                 "after ; or :"},
      {"sub\\notes.txt", "SUB\\NOTES.TXT", tooLong + ", its directory part included"},
      {"ABCDEFGHI.TXT", "ABCDEFGHI.TXT", tooLong},
      {"caf\xc3\xa9s de paris.txt", "CAF\x90S DE PARIS.TXT",
       tooLong + "; one file specification to a line, a comment after ; or :"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fake_.system.ClearStderr();
    // The line under test is the fourth: the comment and the empty line before it count too, and a
    // line may end with LF alone. A.TXT after it is never reached.
    ASSERT_EQ(RunCard("; the card\r\n-F C:\\SRC\n\n" + c.line + "\r\nA.TXT\r\n"), 1);
    EXPECT_EQ(fake_.TrimmedRow(8), "Invalid input \"" + c.screen + "\"");
    // Works out what the message quotes: blanks at the end go, then everything from a colon on,
    // which begins a comment. "// nightly backup: at two" is quoted as "// nightly backup". Blanks
    // at the start stay, since they are what makes a line a specification.
    std::string typed = c.line.substr(0, c.line.find_last_not_of(' ') + 1);
    typed = typed.substr(0, typed.find(':', 1));
    EXPECT_EQ(fake_.system.StderrBytes(), "tovrinax: CARDS line 4: \"" + typed +
                                              "\" is no file specification: " + c.why + "\n");
  }
}

// A line that begins with "-" but is no directive is a file specification, as
// it always was; a warning with its number says so, and the run goes on.
TEST_F(ControlCardTest, MistypedDirectiveIsWarnedOfAndTheRunGoesOn) {
  fake_.system.AddFile("/src/a.bak", "a", 1000);
  // "-e *.bak" has 8 characters once its comment is gone, so it passes as a specification where
  // the longer "-E *.BAK *.TMP" stops the run. It excludes nothing: *.* on the next line still
  // copies A.BAK. The last line is a real directive in small letters and gets no warning, as the
  // exact comparison of standard error shows.
  ASSERT_EQ(RunCard("-F C:\\SRC\r\n-T C:\\DST\r\n-e *.bak ; old files\r\n*.*\r\n-x\r\n"), 0);
  EXPECT_EQ(fake_.system.StderrBytes(),
            "tovrinax: CARDS line 3: \"-e *.bak\" begins with - but is no directive (-F, -S, -T, "
            "-D, -X): taken as a file specification\n");
  EXPECT_EQ(At(10, 67, 8), "-E *.BAK");
  EXPECT_EQ(fake_.system.Contents("/dst/a.bak"), "a");
}

TEST_F(ControlCardTest, CountersStartAtZero) {
  fake_.Reset("CARDS");
  // Values as an earlier run could have left them, put in after the reset, because RunUpdate
  // itself has to clear them. The card is empty, so nothing in it can change them again.
  fake_.run->counters.created = 7;
  fake_.run->exclusions.count = 3;
  fake_.system.AddFile("/work/cards", "");
  ASSERT_EQ(fake_.Ending([&] { RunUpdate(*fake_.run); }), 0);
  EXPECT_EQ(fake_.run->counters.created, 0);
  EXPECT_EQ(fake_.run->exclusions.count, 0);
}

TEST_F(ControlCardTest, TheFileIsLookedUpOnceAndOpenedOnce) {
  // What one look-up of its name costs, asked of a view of its own.
  host::FakeSystem alone;
  // The same card in the same directory, on a system whose calls nothing else adds to. The query
  // is made for its cost: the counts it leaves are what the whole run may use.
  alone.AddDirectory("/work");
  alone.SetCurrentDirectory("/work");
  alone.AddFile("/work/cards", "");
  host::DosView view(alone);
  ASSERT_EQ(view.Query("CARDS").status, host::PathStatus::Found);

  // The card holds a comment and an empty line, so no directory or source adds look-ups of its
  // own. The é makes the encoding matter: the file is looked through and then read for its lines,
  // and both have to happen on a single open.
  ASSERT_EQ(RunCard("; caf\xc3\xa9, nothing to do\r\n\r\n"), 0);
  EXPECT_EQ(fake_.system.statCalls, alone.statCalls);
  EXPECT_EQ(fake_.system.listDirectoryCalls, alone.listDirectoryCalls);
  EXPECT_EQ(fake_.system.openCalls, 1);
  EXPECT_EQ(fake_.system.OpenFileCount(), 0);
}

// A host on which a signal arrives once the run has nothing left to do: when
// the control card file is read to its end after the last copy, when the
// file list file is closed at the end of the run, or at the run's very last
// flush of standard output, after its own last look at the signals.
class LateSignalSystem : public host::FakeSystem {
 public:
  // Picks the one moment at which SIGTERM is raised. With Never the class only counts flushes,
  // which is how the test learns the number for lastFlush.
  enum class When { Never, CardEnd, ListClose, LastFlush } when = When::Never;
  int lastFlush = 0;  // for LastFlush: the number of the run's last flush
  int flushes = 0;
  int Open(const std::string& path, unsigned flags, uint32_t mode, int& fd) override {
    const int error = FakeSystem::Open(path, flags, mode, fd);
    // Close is given a descriptor and no path, so the list file's descriptor is noted here to be
    // recognized there.
    if (error == 0 && path == "/work/list.txt") listFd_ = fd;
    return error;
  }
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    const int error = FakeSystem::Read(fd, buffer, count, got);
    // A read that gets nothing is the end of a file. That also happens before the copy is made,
    // when the card is looked through for its encoding, so the copy has to exist before the signal
    // is raised.
    if (when == When::CardEnd && error == 0 && got == 0 && Exists("/dst/a.txt")) {
      RaiseSignal(SIGTERM);
    }
    return error;
  }
  int Close(int fd) override {
    // Raised before the file is really closed, so the signal is already there when the run gets
    // back from the close.
    if (when == When::ListClose && fd == listFd_) RaiseSignal(SIGTERM);
    return FakeSystem::Close(fd);
  }
  void FlushStdout() override {
    FakeSystem::FlushStdout();
    // The increment stands first in the condition so that every flush is counted, whatever the
    // moment chosen. The signal comes after the flush itself, when the output is already out.
    if (++flushes == lastFlush && when == When::LastFlush) RaiseSignal(SIGTERM);
  }

 private:
  // No open file has this number, so no close matches before the list file has been opened.
  int listFd_ = -1;
};

void AddLateSignalTrees(LateSignalSystem& system) {
  system.AddDirectory("/dst");
  system.AddFile("/src/a.txt", "alpha", 1000);
  system.AddFile("/work/cards", "-F C:\\SRC\r\n-T C:\\DST\r\nA.TXT\r\n");
  system.SetCurrentDirectory("/work");
}

TEST(ControlCardEndTest, SignalAfterTheLastFileEndsTheRunAsASignal) {
  // A first run without a signal counts the flushes. The runs below have the same card and command
  // line, so the flush with that number is their last one too.
  int flushesOfARun = 0;
  {
    LateSignalSystem quiet;
    AddLateSignalTrees(quiet);
    ASSERT_EQ(tvx::RunProgram(quiet, "CARDS /FLIST.TXT"), 0);
    flushesOfARun = quiet.flushes;
  }
  // With a count of 0 the LastFlush case would never raise its signal, as the first flush is
  // already number 1.
  ASSERT_GT(flushesOfARun, 0);
  for (const auto when : {LateSignalSystem::When::CardEnd, LateSignalSystem::When::ListClose,
                          LateSignalSystem::When::LastFlush}) {
    SCOPED_TRACE(static_cast<int>(when));
    LateSignalSystem system;
    system.when = when;
    system.lastFlush = flushesOfARun;
    AddLateSignalTrees(system);

    // SIGTERM is 15, so the status is 143, although the work itself was finished and would have
    // given 0.
    EXPECT_EQ(tvx::RunProgram(system, "CARDS /FLIST.TXT"), 128 + SIGTERM);

    EXPECT_EQ(system.Contents("/dst/a.txt"), "alpha");
    // The 22 characters from index 58 tell what was done with the file. The list has to be
    // complete even when the signal arrives at its close.
    EXPECT_EQ(system.Contents("/work/list.txt").substr(58, 22), "Copied:  Not there bef");
    EXPECT_EQ(system.OpenFileCount(), 0);
  }
}

TEST(ControlCardEndTest, SignalFoundAtExitGivesItsStatusUnlessOneEndedTheRun) {
  // A signal gives 128 plus its number, in place of success and of an error alike: 255 with
  // SIGTERM becomes 143. A status that already stands for a signal stays: 130, from SIGINT, is not
  // turned into 143 by a later SIGTERM. Without a signal the status is passed on, as with 2.
  struct Case {
    int status, signal, expected;
  } const cases[] = {{0, 0, 0},           {0, SIGINT, 130},    {1, SIGHUP, 129},
                     {255, SIGTERM, 143}, {130, SIGTERM, 130}, {2, 0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(tvx::StatusWithSignal(c.status, c.signal), c.expected)
        << c.status << " with signal " << c.signal;
  }
}

// The directory is named in UTF-8 on the host; É is 90h in code page 850.
class ControlCardCharsetTest : public ControlCardTest {
 protected:
  // The name on the host has the small é, while the run keeps the directory in capitals, so
  // finding it also takes a comparison that ignores the case of é.
  ControlCardCharsetTest() { fake_.system.AddDirectory("/sr\xc3\xa9"); }
  const std::string kUpperE = "\x90";
};

TEST_F(ControlCardCharsetTest, Utf8FileIsConvertedAndUpperCased) {
  ASSERT_EQ(RunCard("-F C:\\SR\xc3\xa9\r\n"), 0);
  EXPECT_EQ(fake_.run->sourceDir, "C:\\SR" + kUpperE + "\\");
}

TEST_F(ControlCardCharsetTest, Cp850FileIsTakenAsItIs) {
  // 82h is é in code page 850. Alone it is not valid UTF-8, so the file is not converted, and the
  // byte is only raised to 90h.
  ASSERT_EQ(RunCard("-F C:\\SR\x82\r\n"), 0);
  EXPECT_EQ(fake_.run->sourceDir, "C:\\SR" + kUpperE + "\\");
}

TEST_F(ControlCardCharsetTest, OneInvalidByteAnywhereMakesTheWholeFileCp850) {
  // Read as code page 850 bytes, C3h A9h are box and sign characters, not É.
  ASSERT_EQ(RunCard("-F C:\\SR\xc3\xa9\r\n; caf\x82\r\n"), 1);
  EXPECT_EQ(fake_.run->sourceDir, "C:\\SR\xc3\xa9\\");
}

TEST_F(ControlCardCharsetTest, SequenceAcrossReadBlocksStaysValid) {
  std::string card;
  while (card.size() < 70000) card += ";" + std::string(97, 'x') + "\r\n";
  // Cuts the comments to 65534 bytes. The semicolon added next is byte 65535, C3h is byte 65536
  // and A9h the first beyond it. The cut falls inside a comment line, so what is added up to the
  // line end belongs to that comment, and the directive starts a line of its own.
  card.resize(65535 - 1);
  card += ";\xc3\xa9\r\n-F C:\\SR\xc3\xa9\r\n";
  ASSERT_EQ(RunCard(card), 0);
  EXPECT_EQ(fake_.run->sourceDir, "C:\\SR" + kUpperE + "\\");
}

TEST_F(ControlCardCharsetTest, ByteOrderMarkIsSkipped) {
  // If the mark stayed in front of "-F", the line would no longer begin with "-" and would be
  // taken as a specification, leaving the source directory empty.
  ASSERT_EQ(RunCard("\xef\xbb\xbf-F C:\\SR\xc3\xa9\r\n"), 0);
  EXPECT_EQ(fake_.run->sourceDir, "C:\\SR" + kUpperE + "\\");
}

// The euro sign has no code page 850 form: it becomes byte 7Fh, which matches
// nothing, where "?" would have matched any character.
TEST_F(ControlCardCharsetTest, CharacterWithoutACodePageFormMatchesNothing) {
  fake_.system.AddFile("/src/cafe.txt", "e", 1000);
  fake_.system.AddDirectory("/sr\xe2\x82\xac");
  // As "?" the exclusion would have kept CAFE.TXT from the copy that CAF?.TXT makes, and the
  // specification caf€.txt would have found the file and not be missing. The last line shows the
  // same for directories: /sr€ exists on the host and still cannot be reached by its name, hence
  // the status 1.
  ASSERT_EQ(RunCard("-F C:\\SRC\r\n-T C:\\DST\r\n-X CAF\u20ac.TXT\r\ncaf\u20ac.txt\r\n"
                    "CAF?.TXT\r\n-F C:\\SR\u20ac\r\n"),
            1);
  EXPECT_EQ(fake_.run->exclusions.patterns[1], "CAF\x7F.TXT");
  EXPECT_EQ(fake_.system.Contents("/dst/cafe.txt"), "e");  // by the last specification
  EXPECT_EQ(fake_.run->missingCount, 1);
  EXPECT_EQ(At(9, 67, 9), "CAF\x7F.TXT ");  // the stop below scrolled the rows up
  EXPECT_EQ(fake_.TrimmedRow(23), "Source subdirectory C:\\SR\x7F\\ does not exist");
}

TEST_F(ControlCardCharsetTest, InvalidBytesAfterCtrlZDoNotCount) {
  // FFh and FEh are never valid in UTF-8, so the é is converted only because the look at the
  // encoding ends at Ctrl-Z, just as the reading of lines does.
  ASSERT_EQ(RunCard("-F C:\\SR\xc3\xa9\r\n\x1a\xff\xfe"), 0);
  EXPECT_EQ(fake_.run->sourceDir, "C:\\SR" + kUpperE + "\\");
}

}  // namespace
}  // namespace tvx
