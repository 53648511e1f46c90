/*
 * Starts the built program in temporary directories and compares its exit status, standard output
 * and standard error with what a user should get when a run stops early. The parameterized cases
 * share one fixture: it lays out the files, writes the case's control card, runs the program there
 * and hands the result to a single test body. Expectations are written with placeholders,
 * "HH:MM:SS" for the clock and "@" for the directory, because neither is known before the run. The
 * separate tests at the end cover a run with nothing to report, the order of the two streams when
 * they share a file, and the terminal that shows the screen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "startup/help_text.h"
#include "support/process.h"
#include "support/run_ending.h"

namespace {

using tvxtest::ProcessOptions;
using tvxtest::ProcessResult;
using tvxtest::ReadFile;
using tvxtest::TempDir;
using tvxtest::WriteFile;

const std::string kTitle = "TOVRINAX           Last revised 05/15/93\r\n";

std::string TimeLine(const std::string& name) {
  return "HH:MM:SS: Control card file: " + name + "\r\n";
}

// A directory line of the screen: its label and the directory in 60 columns.
std::string DirectoryLine(const std::string& label, const std::string& directory) {
  // The 60 columns include the label. Both labels in use are 12 characters long, which leaves 48
  // for the directory: "Source dir: SRC\" has 16 characters and gets 44 blanks. resize also cuts,
  // so a longer directory loses its end.
  std::string line = label + directory;
  line.resize(60, ' ');
  return line + "\r\n";
}

// Compares a stream with the expected one, where "HH:MM:SS" stands for the
// time of day.
bool SameWithTime(std::string actual, const std::string& expected) {
  // The position comes from the expected text and is applied to the actual one, so only those
  // eight characters go unchecked and a shift before them still fails the comparison. Output too
  // short to hold a time stays as it is and compares unequal.
  const size_t at = expected.find("HH:MM:SS");
  if (at != std::string::npos && actual.size() >= at + 8) actual.replace(at, 8, "HH:MM:SS");
  return actual == expected;
}

std::string HelpText() {
  std::string text;
  for (std::string_view line : tvxtest::kHelpLines) text += std::string(line) + "\r\n";
  return text;
}

// Taking the reason from strerror keeps the host's own wording out of the expectations. A path
// that begins with "@" passes through unchanged and is filled in later by Placed.
std::string Because(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

struct StderrCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string card;
  std::map<std::string, std::string> env;
  // An error that the program reports itself ends with 1, the run-time error stop with 255.
  // Ignored drive entries leave it at 0.
  int status;
  std::string out;   // standard output, exactly; "@" stands for the temporary directory
  std::string stop;  // the run-time error stop's message that follows out, if any
  std::string line;  // standard error; "@" as above
};

// GoogleTest finds this overload by argument lookup and prints the case's name with a failure. The
// suite is instantiated without a name generator, so the test names themselves carry only an
// index.
void PrintTo(const StderrCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Placed(std::string text, const std::string& dir) {
  // Each search starts again at the front, so the loop ends only if dir itself contains no "@".
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

// /src with a.txt, /dst, a read-only ro.lst and old.lst in the run's directory.
class StderrE2eTest : public testing::TestWithParam<StderrCase> {
 protected:
  void SetUp() override {
    tvxtest::MakeDirectories(dir_ / "src");
    tvxtest::MakeDirectories(dir_ / "dst");
    WriteFile(dir_ / "src/a.txt", "A");
    WriteFile(dir_ / "old.lst", "OLD\r\n");
    WriteFile(dir_ / "ro.lst", "RO\r\n");
    // The mode is set after the contents are written, since writing needs the permission that this
    // takes away. The EACCES expected by ReadOnlyFileListFile rests on these bits, which do not
    // bind root.
    chmod((dir_ / "ro.lst").c_str(), 0444);
  }

  ProcessResult Run(const StderrCase& c) {
    // The card is written for every case, even for MissingControlCardFile, which names another
    // file on its command line.
    WriteFile(dir_ / "cards", c.card);
    std::vector<std::string> argv = {TOVRINAX_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProcessOptions options;
    options.workDir = dir_.path();
    options.closedInput = true;
    // A value such as "d=@" becomes a mapping of drive D to this run's directory, which is why it
    // can't be fixed in the table.
    for (const auto& [name, value] : c.env) options.env[name] = Placed(value, dir_.path());
    options.timeout = std::chrono::seconds(20);
    return tvxtest::RunProgram(argv, options);
  }

  // GoogleTest builds a new fixture object for each case, so what one run creates or changes is
  // not seen by the next.
  TempDir dir_;
};

TEST_P(StderrE2eTest, SaysWhyOnStandardErrorAndLeavesTheStreamAsItWas) {
  const StderrCase& c = GetParam();
  const ProcessResult result = Run(c);
  EXPECT_EQ(result.exitStatus, c.status);
  std::string out = result.out;
  // The stop comes as a line end, the message line and a final line end. Searching back from size
  // - 3 passes over the final one: in "X\r\n\r\nstop\r\n", 11 characters long, the search from 8
  // finds 3, the message is the 4 characters from 5, and cutting at 3 leaves "X\r\n" to compare
  // with out.
  if (!c.stop.empty()) {
    // The stop line's address is the place in the program.
    const size_t at = out.rfind("\r\n", out.size() - 3);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(tvxtest::IsStopLine(out.substr(at + 2, out.size() - at - 4), c.stop)) << out;
    out.resize(at);
  }
  // PrintToString shows the carriage returns and line feeds as escapes, so a difference in line
  // ends can be seen in the failure.
  EXPECT_TRUE(SameWithTime(out, c.out)) << testing::PrintToString(result.out);
  EXPECT_EQ(result.err, Placed(c.line, dir_.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StderrE2eTest,
    testing::Values(
        StderrCase{"MissingControlCardFile",
                   {"none.txt"},
                   "",
                   {},
                   1,
                   kTitle + TimeLine("NONE.TXT") + "Could not find NONE.TXT\r\n" + HelpText(),
                   {},
                   "tovrinax: control card file NONE.TXT: " + Because("@/none.txt", ENOENT) + "\n"},
        StderrCase{"MissingSourceDirectory",
                   {"cards"},
                   "-S src\\old\r\n",
                   {},
                   1,
                   kTitle + TimeLine("CARDS") + DirectoryLine("Source dir: ", "SRC\\OLD\\") +
                       "Source subdirectory SRC\\OLD\\ does not exist\r\n",
                   {},
                   "tovrinax: source directory SRC\\OLD\\: " + Because("@/src/old", ENOENT) + "\n"},
        StderrCase{"UnmappedDrive",
                   {"cards"},
                   "-S src\r\n-D d:\\dst\r\n",
                   {},
                   1,
                   kTitle + TimeLine("CARDS") + DirectoryLine("Source dir: ", "SRC\\") +
                       DirectoryLine("Dest dir:   ", "D:\\DST\\") +
                       "Destination subdirectory D:\\DST\\ does not exist\r\n",
                   {},
                   "tovrinax: destination directory D:\\DST\\: drive D: is not mapped "
                   "(TOVRINAX_DRIVES)\n"},
        StderrCase{
            "MappedDriveWithoutTheDirectory",
            {"cards"},
            "-S src\r\n-D d:\\backup\r\n",
            {{"TOVRINAX_DRIVES", "d=@"}},
            1,
            kTitle + TimeLine("CARDS") + DirectoryLine("Source dir: ", "SRC\\") +
                DirectoryLine("Dest dir:   ", "D:\\BACKUP\\") +
                "Destination subdirectory D:\\BACKUP\\ does not exist\r\n",
            {},
            "tovrinax: destination directory D:\\BACKUP\\: " + Because("@/backup", ENOENT) + "\n"},
        StderrCase{"MalformedDriveEntries",
                   {"cards"},
                   "-S src\r\n-D d:dst\r\n",
                   {{"TOVRINAX_DRIVES", "D/media;;x;d=@"}},
                   0,
                   kTitle + TimeLine("CARDS") + DirectoryLine("Source dir: ", "SRC\\") +
                       DirectoryLine("Dest dir:   ", "D:DST\\"),
                   {},
                   "tovrinax: D/media: TOVRINAX_DRIVES entry ignored (not a drive letter, \"=\" "
                   "and a path)\n"
                   "tovrinax: x: TOVRINAX_DRIVES entry ignored (not a drive letter, \"=\" and a "
                   "path)\n"},
        StderrCase{"RefusedFileListFile",
                   {"cards", "/fold.lst", "/-overwrite"},
                   "",
                   {},
                   1,
                   kTitle + TimeLine("CARDS") + "          File list file:    OLD.LST\r\n" +
                       "Output file already exists.  Specify /OVERWRITE next time\r\n",
                   {},
                   "tovrinax: file list file OLD.LST: " + Because("@/old.lst", EEXIST) + "\n"},
        StderrCase{"ReadOnlyFileListFile",
                   {"cards", "/fro.lst", "/overwrite"},
                   "",
                   {},
                   255,
                   kTitle + TimeLine("CARDS") + "          File list file:    RO.LST\r\n",
                   "Path/File access error",
                   "tovrinax: open RO.LST: " + Because("@/ro.lst", EACCES) + "\n"}));

TEST(StderrE2e, RunThatEndsNormallyWritesNothing) {
  TempDir dir;
  tvxtest::MakeDirectories(dir / "src");
  tvxtest::MakeDirectories(dir / "dst");
  WriteFile(dir / "src/a.txt", "A");
  // NONE.TXT matches nothing in src. A specification without a file is no error: it must neither
  // change the status nor put a line on standard error.
  WriteFile(dir / "cards", "-S src\r\n-D dst\r\n*.*\r\nNONE.TXT\r\n");
  ProcessOptions options;
  options.workDir = dir.path();
  options.closedInput = true;
  const ProcessResult result = tvxtest::RunProgram({TOVRINAX_BINARY, "cards", "/q"}, options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

TEST(StderrE2e, InOneFileTheLineFollowsTheStream) {
  TempDir dir;
  WriteFile(dir / "cards", "-S gone\r\n");
  ProcessOptions options;
  options.workDir = dir.path();
  options.closedInput = true;
  // The shell joins both streams into one, so the order of the writes becomes visible. Output
  // still held in a buffer when the error line is written would land after it and fail the check
  // below. The single quotes keep a program path with blanks in one piece.
  const ProcessResult result = tvxtest::RunProgram(
      {"/bin/sh", "-c", std::string("'") + TOVRINAX_BINARY + "' cards 2>&1"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(
      result.out.ends_with("Source subdirectory GONE\\ does not exist\r\ntovrinax: source "
                           "directory GONE\\: " +
                           Because(dir.path() + "/gone", ENOENT) + "\n"))
      << result.out;
}

// On the terminal that the screen is drawn on, standard error stays silent;
// sent elsewhere, it gets the line while the screen is drawn as ever.
TEST(StderrE2e, NothingOnTheScreensTerminal) {
  if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  WriteFile(dir / "cards", "-S gone\r\n");
  const std::string command = std::string("'") + TOVRINAX_BINARY + "' cards";
  std::vector<std::string> shared;
  {
    // The inner block destroys the first session before the second one starts; only its captured
    // rows live on in shared. Waiting for the exit first means that the capture shows the finished
    // screen.
    tvxtest::TmuxSession session(command, dir.path());
    ASSERT_EQ(session.WaitForExit(), 1);
    shared = session.Capture();
  }
  // The line end after the stop's text at row 24 scrolls the text window.
  EXPECT_EQ(shared[22], "Source subdirectory GONE\\ does not exist");
  // The search is case-sensitive, so the title's TOVRINAX does not count as an error line.
  for (const std::string& row : shared) EXPECT_EQ(row.find("tovrinax:"), std::string::npos) << row;

  tvxtest::TmuxSession session(command + " 2>err.txt", dir.path());
  ASSERT_EQ(session.WaitForExit(), 1);
  std::vector<std::string> separate = session.Capture();
  // The time of day may differ between the two runs.
  shared[0] = separate[0];
  // Every row but the first must agree, which shows that redirecting standard error changes
  // nothing on the screen.
  EXPECT_EQ(separate, shared);
  EXPECT_EQ(ReadFile(dir / "err.txt"),
            "tovrinax: source directory GONE\\: " + Because(dir.path() + "/gone", ENOENT) + "\n");
}

}  // namespace
