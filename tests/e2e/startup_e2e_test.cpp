/*
 * Runs the built program in a temporary directory and checks its exit status, its exact output and
 * the files it leaves behind. Most tests write a control card file, start the program through
 * RunTovrinax and compare the captured stream, with SameWithTime allowing for the clock. The
 * question about an existing list file is also tested with standard input not open at all, through
 * sh, and with keys typed in a tmux session, where screen rows are compared instead of a stream.
 * Across the cases, status 1 goes with a refused start or bad input and 255 with a run-time error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "startup/help_text.h"
#include "support/process.h"

namespace {

using tvxtest::ProcessOptions;
using tvxtest::ProcessResult;
using tvxtest::ReadFile;
using tvxtest::TempDir;
using tvxtest::WriteFile;

// Holds no line end, because it is compared both with the stream, where CR LF is added, and with a
// screen row, which has none.
const std::string kTitle = "TOVRINAX           Last revised 05/15/93";

// Every line gets its CR LF, the last one too, so results can be joined without a separator.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string HelpText() {
  return Lines(std::vector<std::string>(tvxtest::kHelpLines.begin(), tvxtest::kHelpLines.end()));
}

// The help text with the lines that --help and -h add.
std::string HostHelpText() {
  return HelpText() + Lines(std::vector<std::string>(tvxtest::kHostHelpLines.begin(),
                                                     tvxtest::kHostHelpLines.end()));
}

// Whether text is the time of day as eight characters, HH:MM:SS.
bool IsTime(std::string_view text) {
  // The length is checked first so that the loop stays inside the text. Positions 2 and 5 must be
  // colons and the other six digits; the size of the numbers is not looked at.
  if (text.size() != 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    bool ok = i == 2 || i == 5 ? text[i] == ':' : text[i] >= '0' && text[i] <= '9';
    if (!ok) return false;
  }
  return true;
}

// Compares a stream with the expected one, where the text "HH:MM:SS" stands for
// any time of day.
bool SameWithTime(const std::string& actual, const std::string& expected) {
  const std::string placeholder = "HH:MM:SS";
  // Only the first placeholder counts; any later one would be compared literally.
  size_t at = expected.find(placeholder);
  if (at == std::string::npos) return actual == expected;
  // The sizes must be compared first: once they are equal, at and at + 8 lie inside actual too,
  // and neither substr nor compare can throw. With "HH:MM:SS: X" expected and "09:15:00: X"
  // printed, at is 0, "09:15:00" passes IsTime and ": X" is compared as it stands.
  return actual.size() == expected.size() && actual.compare(0, at, expected, 0, at) == 0 &&
         IsTime(std::string_view(actual).substr(at, 8)) &&
         actual.compare(at + 8, std::string::npos, expected, at + 8) == 0;
}

// The name has to be given in capitals, as the program prints it even when it was typed in small
// letters.
std::string TimeLine(const std::string& name) {
  return "HH:MM:SS: Control card file: " + name + "\r\n";
}

class StartupE2eTest : public testing::Test {
 protected:
  // The program starts in dir_, so bare file names in the arguments and on the control cards refer
  // to files that the test has put there. The time limit keeps a run that waits for an answer from
  // holding up the suite.
  ProcessResult RunTovrinax(const std::vector<std::string>& arguments,
                            const std::string& input = "") {
    std::vector<std::string> argv = {TOVRINAX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workDir = dir_.path();
    options.input = input;
    // No input text means closed input, so a question then meets the end of input. A case that
    // needs descriptor 0 not open at all goes through sh instead, as in ListFileQuestionE2eTest.
    options.closedInput = input.empty();
    options.timeout = std::chrono::seconds(20);
    return tvxtest::RunProgram(argv, options);
  }

  TempDir dir_;
};

struct HelpCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string before;      // lines between the title and the help text
  bool hostLines = false;  // the lines that --help and -h add follow it
};

void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineE2eTest : public StartupE2eTest, public testing::WithParamInterface<HelpCase> {};

TEST_P(CommandLineE2eTest, PrintsExactLines) {
  const HelpCase& c = GetParam();
  ProcessResult result = RunTovrinax(c.arguments);
  EXPECT_EQ(result.exitStatus, c.status);
  // The whole stream must match. The title gets its line end here, while before brings its own, so
  // an empty before puts the help text right under the title.
  EXPECT_EQ(result.out, kTitle + "\r\n" + c.before + (c.hostLines ? HostHelpText() : HelpText()));
}

// Asking for help ends with 0, a wrong command line with 1, and both print the help text. The
// refused word is shown in capitals and a leading dash as a slash, so "-x" is reported as "/X".
// The first word is taken as the file name even if it looks like an option: with "/all cards" it
// is CARDS that is one too many. Only "--help" in any case and "-h" add the host lines; "-help"
// and "-?" do not.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineE2eTest,
    testing::Values(
        HelpCase{"SlashQuestion", {"/?"}, 0, ""}, HelpCase{"SmallHelp", {"help"}, 0, ""},
        HelpCase{"DashHelpAfterName", {"cards", "-help"}, 0, ""},
        HelpCase{"DashDashHelp", {"--help"}, 0, "", true},
        HelpCase{"SmallDashH", {"-h"}, 0, "", true}, HelpCase{"DashQuestion", {"-?"}, 0, ""},
        HelpCase{"CapitalDashDashHelpAfterOptions", {"cards", "/q", "--HELP"}, 0, "", true},
        HelpCase{
            "SlashHxIsUnexpectedAfterName", {"cards", "/hx"}, 1, "Unexpected parameter: /HX\r\n"},
        HelpCase{"SlashDashHIsUnexpectedAfterName",
                 {"cards", "/-h"},
                 1,
                 "Unexpected parameter: /-H\r\n"},
        HelpCase{"NoArguments", {}, 1, "Must provide name of control card file.\r\n"},
        HelpCase{"OnlyQuiet", {"/q"}, 1, "Must provide name of control card file.\r\n"},
        HelpCase{"Unexpected", {"cards", "extra"}, 1, "Unexpected parameter: EXTRA\r\n"},
        HelpCase{"OptionAsName", {"/all", "cards"}, 1, "Unexpected parameter: CARDS\r\n"},
        HelpCase{"DashX", {"cards", "-x"}, 1, "Unexpected parameter: /X\r\n"}),
    [](const testing::TestParamInfo<HelpCase>& test) { return std::string(test.param.name); });

TEST_F(StartupE2eTest, VersionIsTheOnlyLine) {
  WriteFile(dir_ / "cards", "");
  // Ended by LF alone: $(tovrinax --version) holds no CR.
  const std::string expected = std::string("tovrinax ") + TOVRINAX_VERSION + "\n";
  // The first element spells out its type because the element type of the list is deduced from it;
  // bare braces alone could not supply it. The three cases show that the word counts in any place
  // and in any case, before a missing file or a surplus parameter is complained about.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--version"},
                                                    {"cards", "/fout.lst", "--Version"},
                                                    {"nosuch", "--VERSION", "extra"}}) {
    ProcessResult result = RunTovrinax(arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments.back();
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
  }
  // The second command line asks for a list file, so this shows that the version is printed before
  // any output file is opened.
  struct stat info;
  EXPECT_NE(stat((dir_ / "out.lst").c_str(), &info), 0) << "no file list file is made";

  // There is no short form: "-v" is refused like any other unknown option.
  ProcessResult unexpected = RunTovrinax({"cards", "-v"});
  EXPECT_EQ(unexpected.exitStatus, 1);
  EXPECT_EQ(unexpected.out, kTitle + "\r\nUnexpected parameter: /V\r\n" + HelpText());
}

TEST_F(StartupE2eTest, MissingControlCardFile) {
  ProcessResult result = RunTovrinax({"nosuch.txt"});
  EXPECT_EQ(result.exitStatus, 1);
  // The name was given in small letters but is printed in capitals both times. The help text
  // follows the message, as it does after a wrong command line.
  EXPECT_TRUE(SameWithTime(result.out, kTitle + "\r\n" + TimeLine("NOSUCH.TXT") +
                                           "Could not find NOSUCH.TXT\r\n" + HelpText()))
      << result.out;
}

// A directory exists under that name but cannot serve as a control card file, so the message is
// the one for a missing file.
TEST_F(StartupE2eTest, ControlCardFileThatIsADirectory) {
  tvxtest::MakeDirectories(dir_ / "sub");
  ProcessResult result = RunTovrinax({"sub"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("\r\nCould not find SUB\r\n"), std::string::npos) << result.out;
}

TEST_F(StartupE2eTest, UnreadableControlCardFile) {
  WriteFile(dir_ / "cards", "");
  // Mode 0 takes the read permission away from the owner as well, so the file is there but cannot
  // be opened without root.
  chmod((dir_ / "cards").c_str(), 0);
  ProcessResult result = RunTovrinax({"cards"});
  if (geteuid() == 0) {
    // Root may read any file, so the run goes on.
    EXPECT_EQ(result.exitStatus, 0);
  } else {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("\r\nCould not find CARDS\r\n"), std::string::npos) << result.out;
  }
}

TEST_F(StartupE2eTest, SmallLetterOptionsAndEmptyControlCardFile) {
  WriteFile(dir_ / "cards.txt", "");
  ProcessResult result = RunTovrinax({"cards.txt", "/q", "/fout.lst", "/full"});
  EXPECT_EQ(result.exitStatus, 0);
  // The comparison covers the whole stream, so nothing may follow the list file line, neither a
  // question nor the help text.
  EXPECT_TRUE(SameWithTime(result.out, kTitle + "\r\n" + TimeLine("CARDS.TXT") +
                                           "          File list file:    OUT.LST\r\n"))
      << result.out;
  struct stat info;
  // The name is printed as OUT.LST, yet the file on disk keeps the small letters that were typed.
  // Without cards there is nothing to list, so it is made but stays empty.
  EXPECT_EQ(stat((dir_ / "out.lst").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(StartupE2eTest, MissingSourceDirectoryStops) {
  WriteFile(dir_ / "cards", "-F nope\r\nA.TXT\r\n");
  ProcessResult result = RunTovrinax({"cards"});
  EXPECT_EQ(result.exitStatus, 1);
  // The directory is announced before it is looked for, so both lines appear. Since the message
  // ends the output, the card for A.TXT is not acted on and no help text is added.
  EXPECT_NE(result.out.find("Source dir: NOPE\\"), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("\r\nSource subdirectory NOPE\\ does not exist\r\n"))
      << result.out;
}

TEST_F(StartupE2eTest, MissingDestinationDirectoryStops) {
  // The source has to exist, or the run would stop there before it came to the destination.
  tvxtest::MakeDirectories(dir_ / "src");
  WriteFile(dir_ / "cards", "-F src\r\n-T " + dir_.path() + "/gone\r\n");
  ProcessResult result = RunTovrinax({"cards"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("Destination subdirectory "), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("/GONE\\ does not exist\r\n")) << result.out;
}

TEST_F(StartupE2eTest, UpperCaseDirectivesFindLowerCaseDirectories) {
  tvxtest::MakeDirectories(dir_ / "source files");
  tvxtest::MakeDirectories(dir_ / "backup");
  WriteFile(dir_ / "source files/readme.txt", "hello");
  // Here -s and -d name the source and the destination, as -F and -T do in other cases. The name
  // after -s runs to the end of the line, blank included, without quotes.
  WriteFile(dir_ / "cards", "-s source files\r\n-d backup\r\nreadme.txt\r\n");
  ProcessResult result = RunTovrinax({"cards", "/q"});
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(dir_ / "backup/readme.txt"), "hello");
}

TEST_F(StartupE2eTest, InvalidInputStops) {
  // Nine characters stand before the dot, one more than a DOS name of eight and three allows.
  WriteFile(dir_ / "cards", "abcdefghi.txt\r\n");
  ProcessResult result = RunTovrinax({"cards"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.out.ends_with("\r\nInvalid input \"ABCDEFGHI.TXT\"\r\n")) << result.out;
}

TEST_F(StartupE2eTest, LfOnlyControlCardIsReadLineByLine) {
  tvxtest::MakeDirectories(dir_ / "src");
  WriteFile(dir_ / "cards", "-F src\nA.TXT\n");
  ProcessResult result = RunTovrinax({"cards"});
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_NE(result.out.find("\r\nSource dir: SRC\\"), std::string::npos) << result.out;
  // If LF alone did not end a line, the card for A.TXT would become part of the directory name,
  // and the run would stop with this message. That src holds no A.TXT does not change the exit
  // status.
  EXPECT_EQ(result.out.find("does not exist"), std::string::npos) << result.out;
}

TEST_F(StartupE2eTest, BinaryGarbageControlCardEndsCleanly) {
  // The seed is fixed and the standard lays down the sequence of mt19937, so every run and
  // platform gets the same 8192 bytes and a failure can be repeated.
  std::mt19937 random(1993);
  std::string garbage;
  for (int i = 0; i < 8192; ++i) garbage += static_cast<char>(random() % 256);
  WriteFile(dir_ / "cards", garbage);
  ProcessResult result = RunTovrinax({"cards", "/q"});
  // Which of the two statuses results depends on what the bytes happen to spell, so either will
  // do, but 255, the status of a run-time error, will not.
  EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus;
  EXPECT_TRUE(result.out.starts_with(kTitle + "\r\n"));
}

TEST_F(StartupE2eTest, OverlongControlCardLineIsARunTimeError) {
  // The short first line is read without trouble, so the error comes from the 40000 characters of
  // the second.
  WriteFile(dir_ / "cards", "; first\r\n" + std::string(40000, 'x') + "\r\n");
  ProcessResult result = RunTovrinax({"cards"});
  EXPECT_EQ(result.exitStatus, 255);
  // The address behind this text is not compared, as it is no part of what the test fixes.
  EXPECT_NE(result.out.find("Illegal function call in module TOVRINAX at address "),
            std::string::npos)
      << result.out;
}

TEST_F(StartupE2eTest, ListFileInMissingDirectoryIsARunTimeError) {
  WriteFile(dir_ / "cards", "");
  // The "f" belongs to the option and the rest is the path, nodir/out.lst. The test does not make
  // nodir.
  ProcessResult result = RunTovrinax({"cards", "/fnodir/out.lst"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.out.find("Path not found in module TOVRINAX at address "), std::string::npos)
      << result.out;
}

TEST_F(StartupE2eTest, ReadOnlyListFileIsNotReplaced) {
  WriteFile(dir_ / "cards", "");
  WriteFile(dir_ / "out.lst", "OLD\r\n");
  // Unlike the unreadable control card file, this case has no exception for root: the refusal is
  // expected although root could write to a file of mode 0444.
  chmod((dir_ / "out.lst").c_str(), 0444);
  ProcessResult result = RunTovrinax({"cards", "/fout.lst", "/overwrite"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.out.find("Path/File access error in module TOVRINAX"), std::string::npos)
      << result.out;
  EXPECT_EQ(ReadFile(dir_ / "out.lst"), "OLD\r\n");
}

TEST_F(StartupE2eTest, ExistingListFileNeverOverwritten) {
  WriteFile(dir_ / "cards", "");
  WriteFile(dir_ / "out.lst", "OLD\r\n");
  // With "/-overwrite" the program refuses at once instead of asking, so no input is needed.
  ProcessResult result = RunTovrinax({"cards", "/fout.lst", "/-overwrite"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(
      result.out.ends_with("\r\nOutput file already exists.  Specify /OVERWRITE next time\r\n"))
      << result.out;
  EXPECT_EQ(ReadFile(dir_ / "out.lst"), "OLD\r\n");
}

TEST_F(StartupE2eTest, ControlCardFileNamedAsListFile) {
  WriteFile(dir_ / "cards", "X.TXT\r\n");
  // Overwriting would destroy the cards that are being read. The run must fail while the file
  // still has its contents, which the check after it confirms.
  ProcessResult overwrite = RunTovrinax({"cards", "/fcards", "/overwrite"});
  EXPECT_EQ(overwrite.exitStatus, 255);
  EXPECT_NE(overwrite.out.find("File already open in module TOVRINAX"), std::string::npos)
      << overwrite.out;
  EXPECT_EQ(ReadFile(dir_ / "cards"), "X.TXT\r\n");

  // Without an option for overwriting, the question comes first, and quitting counts as a normal
  // end with status 0.
  ProcessResult quit = RunTovrinax({"cards", "/fcards"}, "q");
  EXPECT_EQ(quit.exitStatus, 0);
  EXPECT_TRUE(
      quit.out.ends_with("Output file CARDS already exists.\r\n"
                         "Overwrite, Append to, or Quit (O,A,Q)? q\r\n"))
      << quit.out;
  EXPECT_EQ(ReadFile(dir_ / "cards"), "X.TXT\r\n");
}

struct UnansweredCase {
  const char* name;
  std::string input;  // on standard input; empty: see stdinClosed
  bool stdinClosed;   // file descriptor 0 not open at all, as under some schedulers
  int status;
  // Whether dst/a.txt exists afterwards, that is, whether the run went on past the question.
  bool copied;
  std::string listFile;  // the file list file afterwards, exactly or (listWritten) how it begins
  bool listWritten;
  // How the output must end; empty skips the check, as for runs that go on to print about the
  // copying.
  std::string lastLines;
};

void PrintTo(const UnansweredCase& c, std::ostream* os) {
  *os << c.name;
}

// The blank at the end belongs to the question; the echoed key follows it directly.
const std::string kQuestionLine = "Overwrite, Append to, or Quit (O,A,Q)? ";
const std::string kRefused = "Output file already exists.  Specify /OVERWRITE next time\r\n";

class ListFileQuestionE2eTest : public StartupE2eTest,
                                public testing::WithParamInterface<UnansweredCase> {};

// A nightly job meets the file list file of the night before.
TEST_P(ListFileQuestionE2eTest, StandardInputDecides) {
  const UnansweredCase& c = GetParam();
  tvxtest::MakeDirectories(dir_ / "src");
  tvxtest::MakeDirectories(dir_ / "dst");
  WriteFile(dir_ / "src/a.txt", "new");
  WriteFile(dir_ / "cards", "-F src\r\n-T dst\r\nA.TXT\r\n");
  WriteFile(dir_ / "out.lst", "OLD\r\n");

  ProcessResult result;
  if (c.stdinClosed) {
    // Within sh -c, "$0" is the program and "$@" its arguments, so the path needs no quoting.
    // "<&-" closes descriptor 0, and exec replaces the shell, so the exit status is that of the
    // program itself.
    ProcessOptions options;
    options.workDir = dir_.path();
    result = tvxtest::RunProgram(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&-", TOVRINAX_BINARY, "cards", "/fout.lst", "/q"},
        options);
  } else {
    result = RunTovrinax({"cards", "/fout.lst", "/q"}, c.input);
  }
  EXPECT_EQ(result.exitStatus, c.status) << result.out;
  // The question must appear in every case, even with /q and even if nobody can answer it.
  EXPECT_NE(result.out.find("Output file OUT.LST already exists.\r\n" + kQuestionLine),
            std::string::npos)
      << result.out;
  if (!c.lastLines.empty()) {
    EXPECT_TRUE(result.out.ends_with(c.lastLines)) << result.out;
  }
  struct stat info;
  EXPECT_EQ(stat((dir_ / "dst/a.txt").c_str(), &info) == 0, c.copied);
  if (c.copied) {
    EXPECT_EQ(ReadFile(dir_ / "dst/a.txt"), "new");
  }
  // After an answer that lets the run go on, only the beginning is fixed, since what follows the
  // file name in a list line is not compared. Otherwise the old contents must be untouched.
  const std::string list = ReadFile(dir_ / "out.lst");
  if (c.listWritten) {
    EXPECT_TRUE(list.starts_with(c.listFile)) << list;
  } else {
    EXPECT_EQ(list, c.listFile);
  }
}

// The end of input counts as a refusal with status 1, while the key q is an answer and ends with
// 0. After the invalid "x" the question is printed again and then meets the end of input, so it
// appears twice before the refusal.
INSTANTIATE_TEST_SUITE_P(
    Input, ListFileQuestionE2eTest,
    testing::Values(UnansweredCase{"NullInput", "", false, 1, false, "OLD\r\n", false,
                                   kQuestionLine + "\r\n" + kRefused},
                    UnansweredCase{"ClosedInput", "", true, 1, false, "OLD\r\n", false,
                                   kQuestionLine + "\r\n" + kRefused},
                    UnansweredCase{"EndAfterAnInvalidKey", "x", false, 1, false, "OLD\r\n", false,
                                   kQuestionLine + "x\r\nOutput file OUT.LST already exists.\r\n" +
                                       kQuestionLine + "\r\n" + kRefused},
                    UnansweredCase{"Quit", "q", false, 0, false, "OLD\r\n", false,
                                   kQuestionLine + "q\r\n"},
                    UnansweredCase{"Overwrite", "O", false, 0, true, "A.TXT ", true, ""},
                    UnansweredCase{"Append", "A", false, 0, true, "OLD\r\nA.TXT ", true, ""}),
    [](const testing::TestParamInfo<UnansweredCase>& test) {
      return std::string(test.param.name);
    });

TEST_F(StartupE2eTest, AnswersReadFromRedirectedInput) {
  WriteFile(dir_ / "cards", "");
  WriteFile(dir_ / "out.lst", "OLD\r\n");
  // Keys are taken one at a time without a line end: "x" is invalid and brings the question back,
  // then "a" answers it.
  ProcessResult result = RunTovrinax({"cards", "/fout.lst"}, "xa");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(
      result.out.ends_with("          File list file:    OUT.LST\r\n"
                           "Output file OUT.LST already exists.\r\n"
                           "Overwrite, Append to, or Quit (O,A,Q)? x\r\n"
                           "Output file OUT.LST already exists.\r\n"
                           "Overwrite, Append to, or Quit (O,A,Q)? a\r\n"))
      << result.out;
  // Appending adds nothing here, because the control card file is empty.
  EXPECT_EQ(ReadFile(dir_ / "out.lst"), "OLD\r\n");
}

class StartupScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // The quotes keep a program path with blanks in one piece, while the arguments stay bare so that
  // they are split into words.
  std::string Command(const std::string& arguments) {
    return std::string("'") + TOVRINAX_BINARY + "' " + arguments;
  }
  TempDir dir_;
};

TEST_F(StartupScreenTest, TitleAndNamesAtColumn30) {
  WriteFile(dir_ / "cards.txt", "");
  tvxtest::TmuxSession session(Command("cards.txt /flist.lst"), dir_.path());
  // The screen is read only after the program has ended, so no row can still be missing or half
  // written.
  ASSERT_EQ(session.WaitForExit(), 0);
  std::vector<std::string> rows = session.Capture();
  EXPECT_EQ(rows[0], kTitle);
  EXPECT_TRUE(SameWithTime(rows[1], "HH:MM:SS: Control card file: CARDS.TXT")) << rows[1];
  // Column 30 is index 29 counted from 0. The time with its colon and blank takes 10 characters
  // and "Control card file: " another 19; in the row below, blanks fill up the same width.
  EXPECT_EQ(rows[1].substr(29), "CARDS.TXT");
  EXPECT_EQ(rows[2], "          File list file:    LIST.LST");
  EXPECT_EQ(rows[2].substr(29), "LIST.LST");
  for (size_t row = 3; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << row + 1;
}

struct AnswerCase {
  const char* name;
  std::vector<std::vector<std::string>> keys;  // one send-keys call each, answering in turn
  int status;
  std::string listFile;             // what the file list file begins with afterwards
  std::vector<std::string> echoes;  // each question line as it stands afterwards
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class OverwriteQuestionTest : public StartupScreenTest,
                              public testing::WithParamInterface<AnswerCase> {};

TEST_P(OverwriteQuestionTest, AnswerTypedAtTheTerminal) {
  const AnswerCase& c = GetParam();
  WriteFile(dir_ / "cards", "");
  WriteFile(dir_ / "list.lst", "OLD\r\n");
  tvxtest::TmuxSession session(Command("cards /flist.lst"), dir_.path());
  const std::string question = "Overwrite, Append to, or Quit (O,A,Q)?";
  for (size_t i = 0; i < c.keys.size(); ++i) {
    // Each answer is sent once its question stands on its own row.
    auto asked = [&] {
      // Counts afresh on each call. A question that has been answered still begins with this text,
      // so the count grows by one with each repetition.
      int count = 0;
      for (const std::string& row : session.Capture()) count += row.starts_with(question);
      return count;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (asked() < static_cast<int>(i) + 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Fewer questions than this mean that the wait ran out; more mean that one was repeated
    // without a key having been sent.
    ASSERT_EQ(asked(), static_cast<int>(i) + 1) << "question " << i + 1;
    session.SendKeys(c.keys[i]);
  }
  ASSERT_EQ(session.WaitForExit(), c.status);
  std::vector<std::string> rows = session.Capture();
  EXPECT_EQ(rows[2], "          File list file:    LIST.LST");
  // Each round takes two rows below the three at the top: the first uses rows 3 and 4, the second
  // rows 5 and 6.
  for (size_t i = 0; i < c.echoes.size(); ++i) {
    EXPECT_EQ(rows[3 + 2 * i], "Output file LIST.LST already exists.");
    EXPECT_EQ(rows[4 + 2 * i], question + " " + c.echoes[i]);
  }
  // The control card file is empty, so the whole file can be compared: unchanged after appending
  // or quitting, empty after overwriting.
  EXPECT_EQ(ReadFile(dir_ / "list.lst"), c.listFile);
}

// An invalid key is echoed and followed by a second question, so those cases have two echoes. F1
// is sent as one key but shows up as a blank and a semicolon, after the blank that already ends
// the question.
INSTANTIATE_TEST_SUITE_P(
    Keys, OverwriteQuestionTest,
    testing::Values(AnswerCase{"SmallA", {{"a"}}, 0, "OLD\r\n", {"a"}},
                    AnswerCase{"SmallO", {{"o"}}, 0, "", {"o"}},
                    AnswerCase{"SmallQ", {{"q"}}, 0, "OLD\r\n", {"q"}},
                    AnswerCase{"InvalidThenQuit", {{"x"}, {"Q"}}, 0, "OLD\r\n", {"x", "Q"}},
                    AnswerCase{"FunctionKeyThenOverwrite", {{"F1"}, {"O"}}, 0, "", {" ;", "O"}}),
    [](const testing::TestParamInfo<AnswerCase>& test) { return std::string(test.param.name); });

}  // namespace
