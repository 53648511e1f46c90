// Host names that are no 8.3 names, long paths and specifications with a
// directory part, through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using tvxtest::Names;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

// Runs the built program on small host trees in a temporary directory and checks how it maps long,
// blank-bearing, accented and hidden host names to 8.3 aliases. A test lays out dated files,
// writes a control card file, runs the program there, then compares exit status, copied contents,
// time stamps and the file list file. The file helper sets the stamps, and these decide whether a
// later run copies or skips. Lists are usually parsed into name and disposition pairs and sorted,
// because the host directory's order is not fixed. Several tests run the program again on the tree
// the previous run left, so their runs must stay in order.
const int64_t kWritten = Utc(2026, 3, 14, 15, 9, 26);

// Ordering looks at the name alone while equality looks at both fields. Two lines of the same name
// therefore have no defined order after sorting, so sorted lists compare reliably only when their
// names differ.
struct Line {
  std::string name;
  std::string disposition;
  bool operator<(const Line& other) const { return name < other.name; }
  bool operator==(const Line& other) const = default;
};

// The name field and the disposition of every line of a file list file
// (UTF-8), sorted by name: the order is the host directory's own.
std::vector<Line> ListLines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  // Only text closed by CR LF counts as a line; a tail without it is dropped. The step of 2 passes
  // over the CR LF pair.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    // Fields after the name: three blank-separated fields of fixed width;
    // the disposition is the last 22 characters of a normal line.
    std::string name = line.substr(0, line.find("  "));
    // The line must have at least 22 characters, as "Skipped: Same versions" has exactly. On a
    // shorter one the unsigned subtraction wraps and substr throws std::out_of_range.
    lines.push_back(Line{name, line.substr(line.size() - 22)});
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Compares down to the nanosecond, so a copy whose stamp was rounded to whole seconds does not
// pass. A path that cannot be read by stat gives false, which makes a missing copy fail the
// expectation too.
bool SameTime(const std::string& a, const std::string& b) {
  struct stat sa = {}, sb = {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec;
}

class NamesE2eTest : public ::testing::Test {
 protected:
  tvxtest::ProcessResult Run(const std::vector<std::string>& args) {
    return tvxtest::RunTovrinax(dir_.path(), args);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // The name must contain a slash: without one rfind gives npos and the whole name would be made a
  // directory. The stamp is set last because writing the contents would change it, and its odd
  // nanoseconds let SameTime notice a lost fraction.
  void File(const std::string& name, const std::string& contents, int64_t seconds = kWritten) {
    tvxtest::MakeDirectories(Path(name.substr(0, name.rfind('/'))));
    WriteFile(Path(name), contents);
    SetTime(Path(name), seconds, 123'456'789);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  tvxtest::TempDir dir_;
};

// A home directory as a new user has one: long names, blanks, UTF-8, a dot
// directory; each directory one section of the control card file.
TEST_F(NamesE2eTest, AHomeDirectoryIsCopiedWholeAndListedUnderItsAliases) {
  const std::vector<std::string> files{
      "home/ann/Documents/Annual Report 2026.docx",
      "home/ann/Documents/notes-march.txt",
      "home/ann/Documents/R\xC3\xA9sum\xC3\xA9 2026.pdf",
      "home/ann/Documents/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\xA1\xE3\x83\xA2.txt",
      "home/ann/Documents/todo.txt",
      "home/ann/Documents/budget.2026.xlsx",
      "home/ann/My Pictures/photo 001.jpg",
      "home/ann/My Pictures/photo 002.jpg",
      "home/ann/My Pictures/IMG_20260101_120000.jpeg",
      "home/ann/M\xC3\xBAsica/M\xC3\xBAsica favorita.mp3",
      "home/ann/.config/app/settings.ini",
  };
  for (const std::string& name : files) File(name, "contents of " + name);
  // The name begins with a dot and the run has no /H. Copying it would break both the count of 6
  // names in backup/Documents and the comparison with the expected lines.
  File("home/ann/Documents/.hidden note", "never copied");
  for (const char* d : {"Documents", "My Pictures", "M\xC3\xBAsica", ".config/app"})
    tvxtest::MakeDirectories(Path(std::string("backup/") + d));
  // The third -T line spells the directory with a small m, while the one on the host has a capital
  // M. The copy is looked for under the capital spelling, so the card has to find the existing
  // directory without regard to case.
  WriteFile(Path("cards.txt"),
            "-F home/ann/Documents\n-T backup/Documents\n*.*\n"
            "-F home/ann/My Pictures\n-T backup/My Pictures\n*.*\n"
            "-F home/ann/M\xC3\xBAsica\n-T backup/m\xC3\xBAsica\n*.*\n"
            "-F home/ann/.config/app\n-T backup/.config/app\n*.*\n");

  tvxtest::ProcessResult first = Run({"cards.txt", "/Ffirst.lst", "/Q"});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  for (const std::string& name : files) {
    const std::string copy = "backup/" + name.substr(std::string("home/ann/").size());
    EXPECT_EQ(ReadFile(Path(copy)), "contents of " + name) << copy;
    EXPECT_TRUE(SameTime(Path(name), Path(copy))) << copy;
  }
  EXPECT_EQ(Names(Path("backup/Documents")).size(), 6u);
  const std::string copied = "Copied:  Not there bef";
  std::vector<Line> expected{
      {"ANN~DALE.DOC", copied}, {"BUD~QHR1.XLS", copied},
      {"IMG~LS11.JPE", copied}, {"M\xC3\x9AS~3L27.MP3", copied},
      {"NOT~AE86.TXT", copied}, {"PHO~BQ6O.JPG", copied},
      {"PHO~GMYT.JPG", copied}, {"R\xC3\x89S~SVNI.PDF", copied},
      {"SETTINGS.INI", copied}, {"TODO.TXT", copied},
      {"_~7DC4.TXT", copied},
  };
  // Both sides must go through the same ordering. It is by bytes, which puts the underscore after
  // the capital letters.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListLines(ReadFile(Path("first.lst"))), expected);

  tvxtest::ProcessResult second = Run({"cards.txt", "/Fsecond.lst", "/Q"});
  ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
  // The copies carry their sources' stamps, so nothing is newer the second time. Only the
  // dispositions change: the aliases must come out the same, and the sorted order still holds.
  for (Line& line : expected) line.disposition = "Skipped: Same versions";
  EXPECT_EQ(ListLines(ReadFile(Path("second.lst"))), expected);
}

// Names that fold alike: each is copied to the entry of exactly its own host
// name, a list-only run lists what the real run then does, and a second run
// copies nothing.
TEST_F(NamesE2eTest, NamesThatFoldAlikeAreEachCopiedToTheirOwnName) {
  // Three spellings fold to one name and two to another. The host file system must tell case
  // apart, or these five would not be five files.
  const std::vector<std::string> twins{"IMG_0008.JPG", "img_0008.jpg", "Img_0008.Jpg",
                                       "Annual Report.docx", "annual report.docx"};
  for (const std::string& name : twins) File("src/" + name, "contents of " + name);
  // A fourth spelling that no source has, dated years earlier. Were a source matched to it by
  // folding, it would count as outdated and be overwritten.
  File("dst/iMG_0008.jpg", "no source of this very name", Utc(2020, 1, 1, 0, 0, 0));
  WriteFile(Path("cards.txt"), "-F src\n-T dst\n*.*\n");

  // The list-only run has to come first: after the real run the same sources would be listed as
  // skipped.
  tvxtest::ProcessResult planned = Run({"cards.txt", "/Fplanned.lst", "/Q", "/L"});
  ASSERT_EQ(planned.exitStatus, 0) << planned.out << planned.err;
  EXPECT_EQ(Names(Path("dst")), std::vector<std::string>{"iMG_0008.jpg"});
  tvxtest::ProcessResult first = Run({"cards.txt", "/Ffirst.lst", "/Q"});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  for (const std::string& name : twins) {
    EXPECT_EQ(ReadFile(Path("dst/" + name)), "contents of " + name) << name;
    EXPECT_TRUE(SameTime(Path("src/" + name), Path("dst/" + name))) << name;
  }
  EXPECT_EQ(ReadFile(Path("dst/iMG_0008.jpg")), "no source of this very name");
  // Five new copies beside the old entry make six, so no source was merged into another's file.
  EXPECT_EQ(Names(Path("dst")).size(), twins.size() + 1);
  const std::vector<Line> lines = ListLines(ReadFile(Path("first.lst")));
  ASSERT_EQ(lines.size(), twins.size());
  EXPECT_EQ(ListLines(ReadFile(Path("planned.lst"))), lines);
  // Three sources would be IMG_0008.JPG in capitals, but just one may be listed so as a new copy;
  // the others need aliases of their own. A source matched to the old iMG_0008.jpg would not have
  // the disposition "Not there bef".
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Line{"IMG_0008.JPG", "Copied:  Not there bef"}),
            1);

  tvxtest::ProcessResult second = Run({"cards.txt", "/Fsecond.lst", "/Q"});
  ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
  // Reuses the names of the first run, so the aliases must stay the same although dst now holds
  // all the spellings.
  std::vector<Line> skipped = lines;
  for (Line& line : skipped) line.disposition = "Skipped: Same versions";
  EXPECT_EQ(ListLines(ReadFile(Path("second.lst"))), skipped);
}

// /H finds hidden files under aliases; never FIFOs nor the program's own
// temporary files. Without it nothing changes.
TEST_F(NamesE2eTest, HiddenFilesAreCopiedUnderH) {
  for (const char* name : {".bashrc", ".profile", "notes.txt"}) {
    File(std::string("home/") + name, std::string("contents of ") + name);
  }
  File("home/.notes.txt.1.tvx-tmp", "left by a killed run");
  // Opening a FIFO to read normally waits for a writer, so a run that tried to copy this one would
  // hang rather than just fail.
  ASSERT_EQ(mkfifo(Path("home/.fifo").c_str(), 0644), 0);
  tvxtest::MakeDirectories(Path("backup"));
  WriteFile(Path("cards.txt"), "-F home\n-T backup\n*.*\n");

  // This run also puts notes.txt into backup, which is why the next run lists it as skipped.
  tvxtest::ProcessResult plain = Run({"cards.txt", "/Fplain.lst", "/Q"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
  EXPECT_EQ(Names(Path("backup")), std::vector<std::string>{"notes.txt"});

  // The option is given in lower case here and in capitals further down; both must work.
  tvxtest::ProcessResult hidden = Run({"cards.txt", "/Fhidden.lst", "/Q", "/h"});
  ASSERT_EQ(hidden.exitStatus, 0) << hidden.out << hidden.err;
  EXPECT_EQ(Names(Path("backup")), (std::vector<std::string>{".bashrc", ".profile", "notes.txt"}));
  for (const char* name : {".bashrc", ".profile"}) {
    EXPECT_EQ(ReadFile(Path(std::string("backup/") + name)), std::string("contents of ") + name);
    EXPECT_TRUE(SameTime(Path(std::string("home/") + name), Path(std::string("backup/") + name)));
  }
  const std::vector<Line> lines = ListLines(ReadFile(Path("hidden.lst")));
  ASSERT_EQ(lines.size(), 3u);
  // N sorts before the underscore in byte order, so NOTES.TXT is first and the aliases of the two
  // dot files follow.
  EXPECT_EQ(lines[0], (Line{"NOTES.TXT", "Skipped: Same versions"}));
  for (size_t i : {1, 2}) EXPECT_TRUE(lines[i].name.starts_with("_~")) << lines[i].name;
  // Which of the two dot files comes first depends on the characters after the tilde, so .bashrc,
  // whose alias ends in .BAS, may be either line.
  EXPECT_TRUE(lines[1].name.ends_with(".BAS") || lines[2].name.ends_with(".BAS"));
  EXPECT_EQ(lines[1].disposition, "Copied:  Not there bef");

  // The dot files in backup must be found again as the destinations of their sources, otherwise
  // they would be listed as not there before.
  tvxtest::ProcessResult again = Run({"cards.txt", "/Fagain.lst", "/Q", "/H"});
  ASSERT_EQ(again.exitStatus, 0) << again.out << again.err;
  for (const Line& line : ListLines(ReadFile(Path("again.lst")))) {
    EXPECT_EQ(line.disposition, "Skipped: Same versions") << line.name;
  }
}

// Names reach the host whole, far beyond DOS's 79 characters; only the fixed
// fields of the screen and the file list file cut them.
TEST_F(NamesE2eTest, PathsOfSomeHundredsOfCharacters) {
  // The command line splits at blanks, a control card line does not.
  std::string deep = "archive";
  while (deep.size() < 300) deep += "/a_directory_with_a_rather_long_name";
  // The loop adds 36 characters nine times to the 7 of "archive", so deep has 331. It contains no
  // blank because it is also used in command line arguments; the blanks come only in the
  // directories named on the cards.
  const std::string source = deep + "/source files";
  const std::string destination = deep + "/destination files";
  File(source + "/report.txt", "report");
  File(source + "/A Long Report Name.txt", "long report");
  File(source + "/sub/inner.txt", "inner");
  tvxtest::MakeDirectories(Path(destination + "/sub"));
  // One day older than the source, which gives this file the disposition "Newer date" while the
  // others are new.
  File(destination + "/report.txt", "older copy", kWritten - 86400);
  const std::string cards = deep + "/control_cards.txt";
  // The last card selects sub/inner.txt by a specification in capitals with a backslash, so both
  // the separator and the case have to be matched to the host's directory.
  WriteFile(Path(cards), "-F " + source + "\r\n-T " + destination + "\r\n*.*\r\nSUB\\*.*\r\n");

  // Without /Q the directory lines go to standard output, where they are checked below.
  tvxtest::ProcessResult run = Run({cards, "/F" + deep + "/list.lst"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(Path(destination + "/report.txt")), "report");
  EXPECT_EQ(ReadFile(Path(destination + "/A Long Report Name.txt")), "long report");
  EXPECT_EQ(ReadFile(Path(destination + "/sub/inner.txt")), "inner");
  // The blank is left out of the alias, so "A Long" gives ALO. The list shows inner.txt by its
  // name alone, without its subdirectory.
  EXPECT_EQ(ListLines(ReadFile(Path(deep + "/list.lst"))),
            (std::vector<Line>{{"ALO~Q375.TXT", "Copied:  Not there bef"},
                               {"INNER.TXT", "Copied:  Not there bef"},
                               {"REPORT.TXT", "Copied:  Newer date   "}}));
  // The directory lines cut the directories to their field of 48 characters.
  EXPECT_NE(run.out.find("Source dir: ARCHIVE/A_DIRECTORY_WITH_A_RATHER_LONG_NAME/A_DI\r\n"),
            std::string::npos)
      << run.out;
}

// The same through the screen: the directory lines cut the long paths to 48
// characters, the file list file to 21, and both show the aliases.
TEST_F(NamesE2eTest, LongPathsAndAliasesOnTheScreenAndInTheList) {
  if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  std::string deep;
  for (int i = 0; i < 8; ++i) deep += "/a_directory_with_a_rather_long_name";
  const std::string source = "from" + deep + "/Source Files";
  const std::string destination = "to" + deep + "/Destination Files";
  // Here 4 + 8 * 36 + 13 = 305 characters. The assertion keeps the test meaningful should the
  // pieces be shortened.
  ASSERT_GT(source.size(), 255u);
  File(source + "/Annual Report 2026.docx", "report");
  File(source + "/notes-march.txt", "notes");
  File(source + "/photo 001.jpg", "photo");
  // The source photo 001.jpg differs from this entry only in case. The run must update the entry
  // under the spelling it has, so the directory ends with three names and not four.
  File(destination + "/Photo 001.JPG", "older photo", kWritten - 86400);
  // The second specification names a file by its alias. The first has already copied it, so it is
  // found again and skipped.
  WriteFile(Path("cards.txt"),
            "-F " + source + "\r\n-T " + destination + "\r\n*.*\r\nANN~DALE.DOC\r\n");

  tvxtest::TmuxSession session(tvxtest::TovrinaxBinary() + " cards.txt /Fout.lst", dir_.path(),
                               {{"TZ", "UTC"}});
  // The screen is captured only after the program has ended, so that the rows show its final
  // state.
  ASSERT_EQ(session.WaitForExit(), 0);
  std::vector<std::string> rows = session.Capture();
  ASSERT_EQ(rows.size(), 25u);

  EXPECT_EQ(ReadFile(Path(destination + "/Annual Report 2026.docx")), "report");
  EXPECT_EQ(ReadFile(Path(destination + "/notes-march.txt")), "notes");
  EXPECT_EQ(ReadFile(Path(destination + "/Photo 001.JPG")), "photo");
  EXPECT_EQ(Names(Path(destination)).size(), 3u);

  EXPECT_EQ(rows[3], "Source dir: FROM/A_DIRECTORY_WITH_A_RATHER_LONG_NAME/A_DIREC");
  EXPECT_EQ(rows[4], "Dest dir:   TO/A_DIRECTORY_WITH_A_RATHER_LONG_NAME/A_DIRECTO");
  EXPECT_EQ(rows[5], "File name:  ANN~DALE.DOC     Skipping...");
  // Updated counts all the copies, including those created: two new files and the photo make 3.
  // The one skipped is the alias specification's second look at the report.
  EXPECT_NE(rows[6].find("Files created   2  Updated   3  Skipped   1"), std::string::npos)
      << rows[6];
  EXPECT_EQ(rows[8], "Copied:");
  // The grid follows the host directory's own order.
  std::vector<std::string> grid(rows.begin() + 9, rows.begin() + 12);
  std::sort(grid.begin(), grid.end());
  EXPECT_EQ(grid, (std::vector<std::string>{"ANN~DALE.DOC", "NOT~AE86.TXT", "PHO~GMYT.JPG"}));
  EXPECT_EQ(rows[12], "");

  // Whole lines are kept here instead of using ListLines, because the directory fields are checked
  // as well.
  std::vector<std::string> lines;
  const std::string list = ReadFile(Path("out.lst"));
  for (size_t start = 0, end; (end = list.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(list.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u);
  // Specifications are worked off in card order, so the alias line is last whatever the
  // directory's order. It is checked and removed before the other three are sorted.
  // FROM/A_DIRECTORY_WITH is exactly the 21 characters of its field.
  EXPECT_EQ(lines[3],
            "ANN~DALE.DOC  FROM/A_DIRECTORY_WITH TO/A_DIRECTORY_WITH_A Skipped: Same versions");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "ANN~DALE.DOC  FROM/A_DIRECTORY_WITH TO/A_DIRECTORY_WITH_A Copied:  Not there bef",
                "NOT~AE86.TXT  FROM/A_DIRECTORY_WITH TO/A_DIRECTORY_WITH_A Copied:  Not there bef",
                "PHO~GMYT.JPG  FROM/A_DIRECTORY_WITH TO/A_DIRECTORY_WITH_A Copied:  Newer date   ",
            }));
}

// A copy the run makes joins its directory's names at once: in B the new
// Anniversary 380037.doc comes before Annual Report 2026.docx in byte order
// and takes ANN~DALE.DOC from it. Each file still reaches its own copy in C.
TEST_F(NamesE2eTest, AnAliasIsUniqueInEachDirectoryWithTheRunsOwnCopies) {
  File("a/Anniversary 380037.doc", "anniversary");
  File("b/Annual Report 2026.docx", "report");
  tvxtest::MakeDirectories(Path("c"));
  // The second section reads from b, which the first section has just written to, so the alias
  // must be resolved against b as it is by then.
  WriteFile(Path("cards.txt"), "-F a\r\n-T b\r\n*.*\r\n-F b\r\n-T c\r\nANN~DALE.DOC\r\n");

  tvxtest::ProcessResult first = Run({"cards.txt", "/Ffirst.lst", "/Q"});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  EXPECT_EQ(Names(Path("c")), std::vector<std::string>{"Anniversary 380037.doc"});
  EXPECT_EQ(ReadFile(Path("c/Anniversary 380037.doc")), "anniversary");
  // Each specification yields one file, so the order is fixed and the text can be compared whole,
  // padding included.
  EXPECT_EQ(
      ReadFile(Path("first.lst")),
      "ANN~DALE.DOC  A\\                    B\\                    Copied:  Not there bef\r\n"
      "ANN~DALE.DOC  B\\                    C\\                    Copied:  Not there bef\r\n");

  // Annual Report 2026.docx is now reached in b as ANN~KFH5.DOC and is copied for the first time.
  // ANN~DALE.DOC still means the Anniversary file, which c already holds.
  WriteFile(Path("cards.txt"), "-F b\r\n-T c\r\nANN~KFH5.DOC\r\nANN~DALE.DOC\r\n");
  tvxtest::ProcessResult second = Run({"cards.txt", "/Fsecond.lst", "/Q"});
  ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
  EXPECT_EQ(ReadFile(Path("c/Annual Report 2026.docx")), "report");
  EXPECT_EQ(ReadFile(Path("c/Anniversary 380037.doc")), "anniversary");
  EXPECT_EQ(
      ReadFile(Path("second.lst")),
      "ANN~KFH5.DOC  B\\                    C\\                    Copied:  Not there bef\r\n"
      "ANN~DALE.DOC  B\\                    C\\                    Skipped: Same versions\r\n");
}

// A specification with a directory part compares and copies within that
// subdirectory: an older file of the same name outside it is never copied.
TEST_F(NamesE2eTest, ASubdirectorySpecificationStaysInItsSubdirectory) {
  // The four dates tell the possible mix-ups apart. The inner source is a day newer than its
  // destination and must be copied. The outer source is a day older than both destinations, so
  // comparing with it would give a skip, and copying it would leave "old outer" behind.
  File("src/sub/a.txt", "new inner", kWritten);
  File("src/a.txt", "old outer", kWritten - 2 * 86400);
  File("dst/sub/a.txt", "old inner", kWritten - 86400);
  File("dst/a.txt", "newer outer", kWritten - 86400);
  WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\nSUB\\A.TXT\r\n");

  tvxtest::ProcessResult run = Run({"cards.txt", "/Fout.lst"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(Path("dst/sub/a.txt")), "new inner");
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "newer outer");
  // One line only: the outer a.txt is not even listed, and the name field leaves out the directory
  // part.
  EXPECT_EQ(ListLines(ReadFile(Path("out.lst"))),
            (std::vector<Line>{{"A.TXT", "Copied:  Newer date   "}}));
}

}  // namespace
