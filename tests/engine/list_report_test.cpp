/*
 * Checks the fixed-width lines of the file list file, byte for byte, for files and missing
 * specifications. A table pairs dispositions and stamps with the text expected after column 58;
 * the fixture turns a row into a decision by hand, so no search or comparison runs, and sends it
 * through the reporting functions. Lines pass through channel 2 into the fake file system and are
 * read back once the channels are closed. The later tests add the outcome of a copy to the
 * decision, make a write fail, or leave the list file unnamed.
 */
#include "engine/list_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/run_stop.h"
#include "support/fake_run.h"

namespace tvx {
namespace {

// Columns 1 to 58 of every line below: the name, the source directory cut to 21
// characters and the destination directory, each with its blank separator.
constexpr std::string_view kFilePrefix =
    "ABCDEFGH.TXT  "
    "C:\\SOURCE\\PROJECTS\\AL "
    "C:\\DST\\               ";
// The specification itself stands in the name column, padded to the same 14 characters (5 + 9
// blanks), so both prefixes are 58 wide and one length check serves both.
constexpr std::string_view kMissingPrefix =
    "*.BAK         "
    "C:\\SOURCE\\PROJECTS\\AL "
    "C:\\DST\\               ";

// The first number prints after D= and the second after T=. kSource is the later of the two stamps
// in both parts, and the zeros of kNone stand for a file that is not there.
constexpr FileStamp kSource{34467, 49558};
constexpr FileStamp kDest{34466, 3600};
constexpr FileStamp kNone{0, 0};

struct ListCase {
  Disposition disposition;
  FileStamp source;
  FileStamp dest;
  std::string_view text;     // columns 59 to 80
  std::string_view numbers;  // columns 81 to 127 of the /FULL line
};

// Rows are also picked by position: kCases[1] must stay the newer-date row and kCases[0] a plain
// copy, or the tests further down compare with the wrong text. The disposition is given, not
// derived from the stamps, which is why the newer-time row may carry stamps of different dates.
constexpr ListCase kCases[] = {
    {Disposition::CopiedNotThereBefore, kSource, kNone, "Copied:  Not there bef",
     " (S)D= 34,467 T= 49,558  (D)D=      0 T=      0"},
    {Disposition::CopiedNewerDate, kSource, kDest, "Copied:  Newer date   ",
     " (S)D= 34,467 T= 49,558  (D)D= 34,466 T=  3,600"},
    {Disposition::CopiedNewerTime, kSource, kDest, "Copied:  Newer time   ",
     " (S)D= 34,467 T= 49,558  (D)D= 34,466 T=  3,600"},
    {Disposition::CopiedSameAnyway, kSource, kSource, "Copied:  Same anyway  ",
     " (S)D= 34,467 T= 49,558  (D)D= 34,467 T= 49,558"},
    {Disposition::SkippedSameVersions, kSource, kSource, "Skipped: Same versions",
     " (S)D= 34,467 T= 49,558  (D)D= 34,467 T= 49,558"},
    {Disposition::SkippedDestinationNewer, kDest, kSource, "Skipped: Destination i",
     " (S)D= 34,466 T=  3,600  (D)D= 34,467 T= 49,558"},
    {Disposition::Missing, kNone, kNone, "Missing               ",
     " (S)D=      0 T=      0  (D)D=      0 T=      0"},
};

class ListReportTest : public ::testing::Test {
 protected:
  // The option and the open channel are set separately and must name the same file.
  // C:\LISTS\OUT.LST is /lists/out.lst on the fake host, so its directory has to exist before the
  // channel is opened.
  void SetUp() override {
    fake.system.AddDirectory("/lists");
    fake.run->options.listFileName = "C:\\LISTS\\OUT.LST";
    fake.run->frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
    fake.run->sourceDir = "C:\\SOURCE\\PROJECTS\\ALPHA\\";
    fake.run->destDir = "C:\\DST\\";
  }

  UpdateDecision Decision(const ListCase& c) const {
    UpdateDecision decision;
    decision.found.name = name;
    decision.found.sourceStamp = c.source;
    decision.found.destStamp = c.dest;
    decision.disposition = c.disposition;
    return decision;
  }

  void Write(const ListCase& c) {
    // A missing specification has no decision to report: the row's stamps and the fixture's name
    // are not passed on, and the zeros expected under /FULL come from ReportMissing.
    if (c.disposition == Disposition::Missing) {
      ReportMissing(*fake.run, "*.BAK");
    } else {
      ReportFile(*fake.run, Decision(c));
    }
  }

  // Closing the channels pushes out lines still held in the buffer. Call it once, after the last
  // report, because nothing can be written to the list afterwards.
  std::string Written() {
    fake.run->frame.channels().CloseAllChannels();
    return fake.system.Contents("/lists/out.lst");
  }

  tvxtest::FakeRun fake;
  // Read when a decision is built, so a test that wants another name sets it before Write.
  std::string name = "ABCDEFGH.TXT";
};

TEST_F(ListReportTest, NormalLinesAreEightyCharactersOfEveryDisposition) {
  std::string expected;
  for (const ListCase& c : kCases) {
    Write(c);
    const std::string_view prefix =
        c.disposition == Disposition::Missing ? kMissingPrefix : kFilePrefix;
    expected += std::string(prefix) + std::string(c.text) + "\r\n";
  }
  ASSERT_EQ(kFilePrefix.size(), 58u);
  const std::string written = Written();
  EXPECT_EQ(written, expected);
  // 58 for the prefix, 22 for the text and 2 for the line end make 82 bytes a line.
  EXPECT_EQ(written.size(), std::size(kCases) * 82);
}

TEST_F(ListReportTest, FullLinesCarryTheComparedStampsInOneHundredTwentySevenCharacters) {
  fake.run->options.full = "Y";
  std::string expected;
  for (const ListCase& c : kCases) {
    Write(c);
    const std::string_view prefix =
        c.disposition == Disposition::Missing ? kMissingPrefix : kFilePrefix;
    expected += std::string(prefix) + std::string(c.text) + std::string(c.numbers) + "\r\n";
  }
  const std::string written = Written();
  EXPECT_EQ(written, expected);
  // The numbers add 47 characters to the 80, and the line end 2: 129 bytes.
  EXPECT_EQ(written.size(), std::size(kCases) * 129);
}

TEST_F(ListReportTest, StampsWiderThanTheirFieldsWidenTheLine) {
  fake.run->options.full = "Y";
  // A number field holds 7 characters. 1,234,567 needs 9, so it is printed whole behind a % sign
  // and the rest of the line moves right by 3, while 86,398 still fits with its leading blank. The
  // empty texts are not read by Write.
  Write({Disposition::CopiedNewerDate, {1234567, 86398}, kDest, "", ""});
  EXPECT_EQ(Written(), std::string(kFilePrefix) +
                           "Copied:  Newer date    (S)D=%1,234,567 T= 86,398  (D)D= 34,466 "
                           "T=  3,600\r\n");
}

TEST_F(ListReportTest, TextsGoToTheFileAsUtf8) {
  // In code page 850, \x90 is É and \x82 is é. Padding counts characters, not UTF-8 bytes: the
  // name is 7 characters and gets 7 blanks to reach 14, although it takes 9 bytes in the file.
  fake.run->sourceDir = "C:\\CAF\x90\\";
  name = "\x82T\x82.TXT";
  Write(kCases[1]);
  EXPECT_EQ(Written(), "\xC3\xA9T\xC3\xA9.TXT" + std::string(7, ' ') + "C:\\CAF\xC3\x89\\" +
                           std::string(14, ' ') + "C:\\DST\\" + std::string(15, ' ') +
                           "Copied:  Newer date   \r\n");
}

// A copy's outcome decides between the decision's text and "Copy failed";
// the /FULL numbers are the decision's either way.
TEST_F(ListReportTest, ALineAfterACopySaysCopyFailedUnlessTheCopyCompleted) {
  using Kind = CopyOutcome::Kind;
  const struct {
    Kind kind;
    std::string_view text;
  } outcomes[] = {{Kind::Completed, "Copied:  Newer date   "},
                  {Kind::Refused, "Copy failed           "},
                  {Kind::Failed, "Copy failed           "},
                  {Kind::Stopped, "Copy failed           "}};
  const ListCase& newerDate = kCases[1];
  for (const auto& o : outcomes) {
    for (const bool full : {false, true}) {
      // ListLine takes the directories and the /FULL flag as arguments and returns the line
      // without its line end, so it is checked here without going through the file.
      const ListColumns columns{fake.run->sourceDir, fake.run->destDir, full};
      CopyOutcome copy;
      copy.kind = o.kind;
      const std::string numbers(full ? newerDate.numbers : "");
      EXPECT_EQ(ListLine(columns, Decision(newerDate), copy),
                std::string(kFilePrefix) + std::string(o.text) + numbers);
    }
  }
  // Written: the line of a stopped copy goes to the file too.
  CopyOutcome stopped;
  stopped.kind = Kind::Stopped;
  ReportFile(*fake.run, Decision(newerDate), stopped);
  EXPECT_EQ(Written(), std::string(kFilePrefix) + "Copy failed           \r\n");
}

// A line that cannot be written stops the run, except after a stopped copy,
// whose stop stands.
TEST_F(ListReportTest, AFailedWriteAfterAStoppedCopyLeavesTheStopStanding) {
  CopyOutcome stopped;
  stopped.kind = CopyOutcome::Kind::Stopped;
  CopyOutcome failed;
  failed.kind = CopyOutcome::Kind::Failed;
  // Lines go to the file a buffer at a time: enough of them reach it.
  constexpr int kLines = 2000;
  fake.system.FailNext(host::FakeSystem::Op::Write, EIO);
  // There is no assertion in this loop: a RunStop thrown by ReportFile would leave the test body
  // and fail the test.
  for (int i = 0; i < kLines; ++i) ReportFile(*fake.run, Decision(kCases[1]), stopped);

  // A second run with its own system and channel, so that the failed write above cannot affect it.
  // The kind of copy outcome, Failed instead of Stopped, is what differs.
  tvxtest::FakeRun other;
  other.system.AddDirectory("/lists");
  other.run->options.listFileName = "C:\\LISTS\\OUT.LST";
  other.run->frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
  other.system.FailNext(host::FakeSystem::Op::Write, EIO);
  bool stoppedTheRun = false;
  // Buffering delays the error to some later line, so the loop goes on until the stop arrives, and
  // reaching kLines without one fails the test.
  for (int i = 0; i < kLines && !stoppedTheRun; ++i) {
    try {
      ReportFile(*other.run, Decision(kCases[1]), failed);
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.error, RunError::DeviceIoError);
      stoppedTheRun = true;
    }
  }
  EXPECT_TRUE(stoppedTheRun);
}

TEST_F(ListReportTest, NothingIsWrittenWithoutAFileListFile) {
  // The channel opened by SetUp stays open, so the empty file shows that the name in the options
  // decides whether lines are written.
  fake.run->options.listFileName.clear();
  CopyOutcome failed;
  failed.kind = CopyOutcome::Kind::Failed;
  ReportFile(*fake.run, Decision(kCases[0]));
  ReportFile(*fake.run, Decision(kCases[0]), failed);
  ReportMissing(*fake.run, "*.BAK");
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace tvx
