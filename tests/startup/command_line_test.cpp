/*
 * Drives ParseCommandLine against a fake machine and checks what the user sees and what the run is
 * left with. A table gives, for each command line, how the call ends, the screen rows, the options
 * and whether a list file is open; one parameterised test runs every row of it. Four separate
 * tests set up their own machine, for an unreadable control card and for the list file, and
 * AsksForVersion has a small table of its own. The fake's files, clock and keys are set before
 * Reset, and the run is taken from the fake after it.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/help_text.h"
#include "support/fake_run.h"

namespace tvx {
namespace {

using tvxtest::FakeRun;
using tvxtest::kHelpLines;

// Lies outside the statuses that the parser ends with in these tests (0, 1 and 255), so a plain
// return cannot be mistaken for an ending.
constexpr int kReturned = -1;

// One row of the table: the input, then what must follow from it. Rows that end the run leave
// options as {}, since options are compared only after a return.
struct CommandCase {
  // Also becomes the test's name, so GoogleTest needs it to be unique and made of letters, digits
  // and underscores only.
  const char* name;
  std::string commandLine;        // as main hands it over: a-z already upper-cased
  int status;                     // kReturned when ParseCommandLine returns
  // May be empty: a help word prints the help text from row 1 on.
  std::vector<std::string> rows;  // the screen from row 1, before any help text
  bool help;                      // the sixteen help lines follow those rows
  RunOptions options;             // checked when the call returns
  // Set for --HELP and -H, but not for HELP, /?, -?, -HELP or /HELP, which give the sixteen lines
  // alone. It comes last and has a default so that the other rows can leave it out.
  bool hostLines = false;         // the host's help lines follow the help text
};

// Builds the expected options, starting from what a bare control card name gives, so a case spells
// out arguments only up to the last one that differs. Flags are the strings "Y" and "N". mode is
// different: "" means that no choice is in force, "O" and "A" come from /OVERWRITE and /APPEND,
// and its "N" is /-OVERWRITE. For example, Options("CARDS", "OUT.LST", "Y", "N", "Y") expects a
// list file, with /Q and /FULL on and /ALL off.
RunOptions Options(std::string control, std::string list = "", std::string quiet = "N",
                   std::string all = "N", std::string full = "N", std::string mode = "",
                   std::string listOnly = "N", std::string tree = "NNN",
                   std::string carryOn = "N") {
  RunOptions options;
  // tree: /S, /E and /H, each "Y" or "N".
  options.subdirectories = tree.substr(0, 1);
  // /E turns on /S as well, so the case with -E alone passes "YYN" and not "NYN".
  options.everyDirectory = tree.substr(1, 1);
  options.hidden = tree.substr(2, 1);
  options.controlFileName = std::move(control);
  options.listFileName = std::move(list);
  options.quiet = std::move(quiet);
  options.all = std::move(all);
  options.full = std::move(full);
  options.overwriteMode = std::move(mode);
  options.listOnly = std::move(listOnly);
  options.carryOn = std::move(carryOn);
  return options;
}

// The time is the one SetUp gives the clock. This is a std::string so that the table can append a
// file name with +.
const std::string kTimeLine = "14:05:09: Control card file: ";
// Uses the version macro instead of a written number, so a new version needs no change here.
const std::string kVersionLine = std::string("tovrinax ") + TOVRINAX_VERSION;

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

// GoogleTest makes a new fixture for each case, so a list file created by one case cannot turn up
// in the next and bring up a question there.
class ParseCommandLineTest : public testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override {
    // Relative names are looked up from here. The directory itself serves the last case, where
    // \WORK exists but must not pass for a control card.
    fake_.system.SetCurrentDirectory("/work");
    fake_.system.AddFile("/work/CARDS", "");
    fake_.system.AddFile("/work/CARDS.TXT", "");
    // A leading dash is read as a slash, so "-CARDS" becomes the absolute name /CARDS and needs a
    // file in the root.
    fake_.system.AddFile("/CARDS", "");
    // The minute and the second have one digit, so the expected "14:05:09" also checks the zero
    // padding.
    fake_.system.SetNow({1993, 5, 15, 14, 5, 9, 0});
    fake_.Reset("");
  }
  FakeRun fake_;
};

// Runs one row of the table and checks how it ended, then the screen line by line, then the
// options and channels. The screen check is exact to its end: a blank row must follow the last
// expected line.
TEST_P(ParseCommandLineTest, ReadsWordsInOrder) {
  const CommandCase& c = GetParam();
  // The qualified name is needed: inside a test body plain Run would find the member function of
  // testing::Test.
  tvx::Run& run = *fake_.run;
  // Ending runs the call and gives the status it ended the run with, or kReturned when the call
  // came back normally.
  int status = fake_.Ending(
      [&] { ParseCommandLine(c.commandLine, run.options, run.words, run.frame, run.files); });
  // Stops the test on a mismatch, because the rows and channels expected below depend on how the
  // call ended and would only add more failures.
  ASSERT_EQ(status, c.status);

  std::vector<std::string> lines = c.rows;
  if (c.help) {
    for (const std::string& line : kHelpLines) {
      // The rows are compared without the blanks at their end, so these must go here too: the
      // first help line ends with one after "syntax:". find_last_not_of gives the position of the
      // last kept character, hence the + 1.
      lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
  }
  if (c.hostLines) {
    lines.insert(lines.end(), tvxtest::kHostHelpLines.begin(), tvxtest::kHostHelpLines.end());
  }
  // More lines than the text window holds scroll the first ones away; its
  // last row stays for the cursor.
  constexpr size_t kRowsShown = 23;
  // Help with the host's lines makes 16 + 9 = 25, so first is 2 and row 1 shows the third help
  // line, the one with /Flist_file. One or two message lines before the help make 17 or 18, and
  // everything fits.
  const size_t first = lines.size() > kRowsShown ? lines.size() - kRowsShown : 0;
  int row = 1;
  for (size_t i = first; i < lines.size(); ++i) EXPECT_EQ(fake_.TrimmedRow(row++), lines[i]);
  // row now stands one past the last line; when the window is full that is row 24, the cursor's
  // row.
  EXPECT_EQ(fake_.TrimmedRow(row), "") << "nothing more is printed";

  if (c.status == kReturned) {
    EXPECT_EQ(run.options.controlFileName, c.options.controlFileName);
    EXPECT_EQ(run.options.listFileName, c.options.listFileName);
    EXPECT_EQ(run.options.quiet, c.options.quiet);
    EXPECT_EQ(run.options.all, c.options.all);
    EXPECT_EQ(run.options.full, c.options.full);
    EXPECT_EQ(run.options.overwriteMode, c.options.overwriteMode);
    EXPECT_EQ(run.options.listOnly, c.options.listOnly);
    EXPECT_EQ(run.options.subdirectories, c.options.subdirectories);
    EXPECT_EQ(run.options.everyDirectory, c.options.everyDirectory);
    EXPECT_EQ(run.options.hidden, c.options.hidden);
    EXPECT_EQ(run.options.carryOn, c.options.carryOn);
    EXPECT_TRUE(run.frame.channels().IsOpen(1));
    // Channel 2 belongs to the list file and is open only if one was named: "/F" alone leaves the
    // name empty and the channel closed.
    EXPECT_EQ(run.frame.channels().IsOpen(2), !c.options.listFileName.empty());
  } else {
    // A run that ended must hold no channel open, even when /FOUT.LST stood before the --VERSION
    // that ended it.
    EXPECT_FALSE(run.frame.channels().IsOpen(1));
    EXPECT_FALSE(run.frame.channels().IsOpen(2));
  }
}

// The first word other than /Q, a help word or --VERSION is the control card, even if it looks
// like an option: "/ALL CARDS" names /ALL and finds CARDS unexpected. Options are not abbreviated,
// and /FULL must match whole, so /FULLER names the list file ULLER. Help words, --VERSION and
// unexpected words act where they stand, so the first one decides. The control card is looked for
// after the words: "NOSUCH.TXT --VERSION" still prints the version. Ten words count: a name and
// nine /Q use them up, and the eleventh is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    testing::Values(
        CommandCase{"AllOptions",
                    "CARDS.TXT /Q /FOUT.LST /FULL",
                    kReturned,
                    {kTimeLine + "CARDS.TXT", "          File list file:    OUT.LST"},
                    false,
                    Options("CARDS.TXT", "OUT.LST", "Y", "N", "Y")},
        CommandCase{"DashQBeforeName",
                    "-Q CARDS",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y")},
        CommandCase{
            "OptionTakenAsName", "/ALL CARDS", 1, {"Unexpected parameter: CARDS"}, true, {}},
        CommandCase{"DashNameBecomesSlash",
                    "-CARDS",
                    kReturned,
                    {kTimeLine + "/CARDS"},
                    false,
                    Options("/CARDS")},
        CommandCase{"FAloneNamesNoListFile",
                    "CARDS /F",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS")},
        CommandCase{"FooNamesOo",
                    "CARDS /FOO",
                    kReturned,
                    {kTimeLine + "CARDS", "          File list file:    OO"},
                    false,
                    Options("CARDS", "OO")},
        CommandCase{"FullerNamesUller",
                    "CARDS /FULLER",
                    kReturned,
                    {kTimeLine + "CARDS", "          File list file:    ULLER"},
                    false,
                    Options("CARDS", "ULLER")},
        CommandCase{"Full",
                    "CARDS /FULL",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "Y")},
        CommandCase{"LastFWins",
                    "CARDS /FA.LST /FB.LST",
                    kReturned,
                    {kTimeLine + "CARDS", "          File list file:    B.LST"},
                    false,
                    Options("CARDS", "B.LST")},
        CommandCase{"OveraskAfterAppend",
                    "CARDS /APPEND /OVERASK",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS")},
        CommandCase{"Overwrite",
                    "CARDS /OVERWRITE",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "O")},
        CommandCase{"AppendAndAll",
                    "CARDS -APPEND /ALL",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "Y", "N", "A")},
        CommandCase{"NeverOverwrite",
                    "CARDS /-OVERWRITE",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "N")},
        CommandCase{"ListOnly",
                    "CARDS /L",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "", "Y")},
        CommandCase{"DashListOnlyWithEveryOption",
                    "/Q CARDS -L /ALL /FULL /FOUT.LST /APPEND",
                    kReturned,
                    {kTimeLine + "CARDS", "          File list file:    OUT.LST"},
                    false,
                    Options("CARDS", "OUT.LST", "Y", "Y", "Y", "A", "Y")},
        CommandCase{"Subdirectories",
                    "CARDS /S",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "", "N", "YNN")},
        CommandCase{"EveryDirectoryImpliesSubdirectories",
                    "CARDS -E",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "", "N", "YYN")},
        CommandCase{"TreeOptionsInAnyOrderWithTheOthers",
                    "CARDS /H /L -S /Q /E",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y", "N", "N", "", "Y", "YYY")},
        CommandCase{"HiddenAlone",
                    "CARDS /H",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "", "N", "NNY")},
        CommandCase{"DashHStaysAHelpWord", "CARDS -H", 0, {}, true, {}, true},
        CommandCase{"ListOnlyBeforeTheNameIsTheName",
                    "/L CARDS",
                    1,
                    {"Unexpected parameter: CARDS"},
                    true,
                    {}},
        CommandCase{
            "ListOnlyAloneIsAName", "-L", 1, {kTimeLine + "/L", "Could not find /L"}, true, {}},
        CommandCase{"ListOnlyIsNotAbbreviated",
                    "CARDS /LIST",
                    1,
                    {"Unexpected parameter: /LIST"},
                    true,
                    {}},
        CommandCase{"EleventhListOnlyIgnored",
                    "CARDS /Q /Q /Q /Q /Q /Q /Q /Q /Q /L",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y")},
        CommandCase{"CarryOn",
                    "CARDS /C",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "N", "N", "N", "", "N", "NNN", "Y")},
        CommandCase{"DashCarryOnWithListOnlyAndEveryOption",
                    "/Q CARDS /FOUT.LST -C /ALL -L /FULL /OVERWRITE",
                    kReturned,
                    {kTimeLine + "CARDS", "          File list file:    OUT.LST"},
                    false,
                    Options("CARDS", "OUT.LST", "Y", "Y", "Y", "O", "Y", "NNN", "Y")},
        CommandCase{"CarryOnBeforeTheNameIsTheName",
                    "/C CARDS",
                    1,
                    {"Unexpected parameter: CARDS"},
                    true,
                    {}},
        CommandCase{"CarryOnIsNotAbbreviated",
                    "CARDS /CARRY",
                    1,
                    {"Unexpected parameter: /CARRY"},
                    true,
                    {}},
        CommandCase{"ExtraWord", "CARDS EXTRA", 1, {"Unexpected parameter: EXTRA"}, true, {}},
        CommandCase{"DashXShownAsSlash", "CARDS -X", 1, {"Unexpected parameter: /X"}, true, {}},
        CommandCase{"AbbreviationIsUnexpected",
                    "CARDS /OVER",
                    1,
                    {"Unexpected parameter: /OVER"},
                    true,
                    {}},
        CommandCase{"HelpWord", "HELP", 0, {}, true, {}},
        CommandCase{"SlashQuestion", "/?", 0, {}, true, {}},
        CommandCase{"DashQuestion", "-?", 0, {}, true, {}},
        CommandCase{"DashHelpAfterName", "CARDS -HELP", 0, {}, true, {}},
        CommandCase{"DashDashHelp", "--HELP", 0, {}, true, {}, true},
        CommandCase{"DashH", "-H", 0, {}, true, {}, true},
        CommandCase{"DashDashHelpAfterOptions", "CARDS /Q --HELP", 0, {}, true, {}, true},
        CommandCase{"SlashHIsAName", "/H", 1, {kTimeLine + "/H", "Could not find /H"}, true, {}},
        CommandCase{"SlashHxAfterNameIsUnexpected",
                    "CARDS /HX",
                    1,
                    {"Unexpected parameter: /HX"},
                    true,
                    {}},
        // After the name /H finds hidden files; "-H" stays a help word.
        CommandCase{"SlashHAfterName",
                    "CARDS /H /Q",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y", "N", "N", "", "N", "NNY")},
        CommandCase{"DashHAfterNameIsHelp", "CARDS -H", 0, {}, true, {}, true},
        CommandCase{"SlashHelpAfterNameIsHelp", "CARDS /HELP", 0, {}, true, {}},
        CommandCase{"SlashDashHelpIsAName",
                    "/-HELP",
                    1,
                    {kTimeLine + "/-HELP", "Could not find /-HELP"},
                    true,
                    {}},
        CommandCase{
            "DashDashHIsUnexpected", "CARDS --H", 1, {"Unexpected parameter: /-H"}, true, {}},
        CommandCase{"Version", "--VERSION", 0, {kVersionLine}, false, {}},
        CommandCase{
            "VersionAfterOptions", "CARDS /Q /FOUT.LST --VERSION", 0, {kVersionLine}, false, {}},
        CommandCase{"VersionBeforeTheControlCardIsChecked",
                    "NOSUCH.TXT --VERSION",
                    0,
                    {kVersionLine},
                    false,
                    {}},
        CommandCase{"VersionBeforeHelp", "--VERSION --HELP", 0, {kVersionLine}, false, {}},
        CommandCase{"HelpBeforeVersion", "/? --VERSION", 0, {}, true, {}},
        CommandCase{"VersionAfterUnexpectedNeverReached",
                    "CARDS EXTRA --VERSION",
                    1,
                    {"Unexpected parameter: EXTRA"},
                    true,
                    {}},
        CommandCase{"DashVersionIsAName",
                    "-VERSION",
                    1,
                    {kTimeLine + "/VERSION", "Could not find /VERSION"},
                    true,
                    {}},
        CommandCase{"EleventhVersionIgnored",
                    "CARDS /Q /Q /Q /Q /Q /Q /Q /Q /Q --VERSION",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y")},
        CommandCase{"HelpAfterUnexpectedNeverReached",
                    "CARDS EXTRA /?",
                    1,
                    {"Unexpected parameter: EXTRA"},
                    true,
                    {}},
        CommandCase{"EleventhWordIgnored",
                    "CARDS /Q /Q /Q /Q /Q /Q /Q /Q /Q EXTRA",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y")},
        CommandCase{"EleventhHelpWordIgnored",
                    "CARDS /Q /Q /Q /Q /Q /Q /Q /Q /Q /?",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y")},
        CommandCase{"Empty", "", 1, {"Must provide name of control card file."}, true, {}},
        CommandCase{"BlanksOnly", "    ", 1, {"Must provide name of control card file."}, true, {}},
        CommandCase{"QuietOnly", "/Q", 1, {"Must provide name of control card file."}, true, {}},
        CommandCase{"RunsOfBlanks",
                    "   CARDS    /Q   ",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS", "", "Y")},
        CommandCase{"TailEndsAtCarriageReturn",
                    "CARDS\r/Q",
                    kReturned,
                    {kTimeLine + "CARDS"},
                    false,
                    Options("CARDS")},
        CommandCase{"MissingControlCard",
                    "NOSUCH.TXT",
                    1,
                    {kTimeLine + "NOSUCH.TXT", "Could not find NOSUCH.TXT"},
                    true,
                    {}},
        CommandCase{"ControlCardIsADirectory",
                    "\\WORK",
                    1,
                    {kTimeLine + "\\WORK", "Could not find \\WORK"},
                    true,
                    {}}),
    [](const testing::TestParamInfo<CommandCase>& test) { return std::string(test.param.name); });

// AsksForVersion needs only the command line, not a run, and must agree with the parser on whether
// --VERSION takes effect. A word that ends the loop earlier, such as -? or EXTRA, hides it; a word
// after it makes no difference.
TEST(AsksForVersion, OnlyWhenTheWordLoopReachesIt) {
  struct Case {
    std::string commandLine;
    bool asks;
  };
  // The false rows cover a line without the word, an earlier help or unexpected word, /VERSION
  // taken as a control card name, text after a carriage return, and an eleventh word.
  const Case cases[] = {
      {"--VERSION", true},
      {"   CARDS  /FULL --VERSION  ", true},
      {"--VERSION EXTRA", true},
      {"", false},
      {"CARDS", false},
      {"-? --VERSION", false},
      {"CARDS EXTRA --VERSION", false},
      {"/VERSION", false},
      {"CARDS\r--VERSION", false},
      {"CARDS /Q /Q /Q /Q /Q /Q /Q /Q /Q --VERSION", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AsksForVersion(c.commandLine), c.asks) << c.commandLine;
}

// A control card that exists but cannot be read gets the same answer as a missing one: status 1
// and "Could not find". The message is on row 2, below the line with the time.
TEST(ParseCommandLine, UnreadableControlCardCannotBeFound) {
  FakeRun fake;
  fake.system.AddFile("/CARDS", "-F C:\\\r\n");
  fake.system.SetUnreadable("/CARDS");
  fake.Reset("");
  tvx::Run& run = *fake.run;
  EXPECT_EQ(
      fake.Ending([&] { ParseCommandLine("CARDS", run.options, run.words, run.frame, run.files); }),
      1);
  EXPECT_EQ(fake.TrimmedRow(2), "Could not find CARDS");
}

// The list file is open for writing when the parser returns and has nothing in it yet, so the one
// line written to channel 2 must be all it holds at the end.
TEST(ParseCommandLine, ListFileIsCreatedEmptyOnChannelTwo) {
  FakeRun fake;
  fake.system.AddFile("/CARDS", "");
  fake.Reset("");
  tvx::Run& run = *fake.run;
  // The lines below write to the channel, so a parse that did not return has to stop the test
  // here.
  ASSERT_EQ(fake.Ending([&] {
    ParseCommandLine("CARDS /FOUT.LST", run.options, run.words, run.frame, run.files);
  }),
            kReturned);
  run.frame.channels().WriteLine(2, "LINE");
  // Closed before the file is read back, so the check sees the file as a finished run leaves it.
  run.frame.channels().CloseAllChannels();
  // The option says OUT.LST, while the file is looked up in lower case, in the root because no
  // current directory was set. The CR LF comes from WriteLine.
  EXPECT_EQ(fake.system.Contents("/out.lst"), "LINE\r\n");
}

// Names one file as both control card and list file. /OVERWRITE has already answered the question
// about an existing file, so the run has to end by itself, with status 255.
TEST(ParseCommandLine, ControlCardAsListFileOverwrittenIsARunTimeError) {
  FakeRun fake;
  fake.system.AddFile("/CARDS", "X.TXT\r\n");
  fake.Reset("");
  tvx::Run& run = *fake.run;
  EXPECT_EQ(fake.Ending([&] {
    ParseCommandLine("CARDS /FCARDS /OVERWRITE", run.options, run.words, run.frame, run.files);
  }),
            255);
  // Beyond the status, the card must keep its contents: it must not be emptied on the way to the
  // error.
  EXPECT_EQ(fake.system.Contents("/CARDS"), "X.TXT\r\n");
}

// Without an overwrite option an existing list file brings up a question, here about the control
// card itself. The key q ends the run with status 0, and the card must be unchanged.
TEST(ParseCommandLine, ControlCardAsListFileQuitAtTheQuestion) {
  FakeRun fake;
  fake.system.AddFile("/CARDS", "X.TXT\r\n");
  // Queued ahead because the question is asked and answered within the one ParseCommandLine call.
  fake.system.QueueKeys("q");
  fake.Reset("");
  tvx::Run& run = *fake.run;
  EXPECT_EQ(fake.Ending([&] {
    ParseCommandLine("CARDS /FCARDS", run.options, run.words, run.frame, run.files);
  }),
            0);
  // Rows 1 and 2 hold the lines for the control card and the list file, so the question comes
  // third.
  EXPECT_EQ(fake.TrimmedRow(3), "Output file CARDS already exists.");
  EXPECT_EQ(fake.system.Contents("/CARDS"), "X.TXT\r\n");
}

}  // namespace
}  // namespace tvx
