/*
 * Checks how OpenOutputFile treats a list file that is present or absent, under each overwrite
 * setting and typed answer. Most tests put the file and keys on a fake host, call Reset, and only
 * then set options on the run. Ending carries out the call and yields a status, which the tests
 * compare along with the file's contents and the screen rows. The table covers the policy, while
 * the single tests below it cover screen layout, channel 0, signals and run-time errors.
 */
#include "startup/output_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_run.h"

namespace tvx {
namespace {

using tvxtest::FakeRun;

// What Ending yields when the call simply returns. Being negative, it cannot be confused with the
// statuses 0, 1, 130 and 255 expected elsewhere.
constexpr int kReturned = -1;
const std::string kOld = "OLD\r\n";
const std::string kQuestion = "Overwrite, Append to, or Quit (O,A,Q)? ";
const std::string kExistsLine = "Output file OUT.LST already exists.";

// The state of the file after the test's own write and close. Replaced means "NEW\r\n" alone,
// Appended means the old line followed by the new one.
enum class After { Missing, Untouched, Replaced, Appended };

struct PolicyCase {
  const char* name;
  bool present;
  // Empty asks the user, "O" replaces, "A" appends and "N" refuses. It makes no difference when
  // the file is absent.
  std::string mode;
  std::string keys;  // typed at the question
  // kReturned if the file was opened, 0 if the user quit with Q or N, 1 if mode "N" or the end of
  // input refused the file.
  int status;
  After after;    // the file, once "NEW" has been written on channel 2 (if it was opened)
  int questions;  // how many times the question was asked
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) {
  *os << c.name;
}

class OpenOutputFileTest : public testing::TestWithParam<PolicyCase> {};

TEST_P(OpenOutputFileTest, FollowsThePolicy) {
  const PolicyCase& c = GetParam();
  FakeRun fake;
  // The name OUT.LST given to OpenOutputFile stands for /out.lst on the fake host.
  if (c.present) fake.system.AddFile("/out.lst", kOld);
  fake.system.QueueKeys(c.keys);
  // Closes the input behind the queued keys. The EndOfInput cases need this, because their keys
  // run out before a valid answer.
  fake.system.EndKeys();
  fake.Reset("");
  tvx::Run& run = *fake.run;
  run.options.overwriteMode = c.mode;

  int status =
      fake.Ending([&] { OpenOutputFile("OUT.LST", 2, "Y", run.options, run.frame, run.files); });
  // An assertion that stops the test, so that channel 2 is not used after an unexpected ending.
  ASSERT_EQ(status, c.status);
  // Writing one line and closing makes replacing and appending tell apart: "NEW\r\n" against
  // "OLD\r\nNEW\r\n".
  if (status == kReturned) {
    ASSERT_TRUE(run.frame.channels().IsOpen(2));
    run.frame.channels().WriteLine(2, "NEW");
    run.frame.channels().CloseAllChannels();
  }

  switch (c.after) {
    case After::Missing:
      EXPECT_FALSE(fake.system.Exists("/out.lst"));
      break;
    case After::Untouched:
      EXPECT_EQ(fake.system.Contents("/out.lst"), kOld);
      break;
    case After::Replaced:
      EXPECT_EQ(fake.system.Contents("/out.lst"), "NEW\r\n");
      break;
    case After::Appended:
      EXPECT_EQ(fake.system.Contents("/out.lst"), kOld + "NEW\r\n");
      break;
  }

  // Each question takes two rows, the exists line and the question below it, so counting the first
  // counts the questions. The question row is compared by its beginning only, since the echoed key
  // follows it.
  int asked = 0;
  for (int row = 1; row <= 25; ++row) {
    if (fake.TrimmedRow(row) == kExistsLine) {
      ++asked;
      EXPECT_EQ(fake.Row(row + 1).substr(0, kQuestion.size()), kQuestion);
    }
  }
  EXPECT_EQ(asked, c.questions);
}

// Letters are accepted in either case, and N answers like Q. With the keys "xZ9a", the first three
// are refused and "a" is taken, which makes four questions. The case names become test names, so
// they must stay unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Policy, OpenOutputFileTest,
    testing::Values(PolicyCase{"MissingAsk", false, "", "", kReturned, After::Replaced, 0},
                    PolicyCase{"MissingOverwrite", false, "O", "", kReturned, After::Replaced, 0},
                    PolicyCase{"MissingNever", false, "N", "", kReturned, After::Replaced, 0},
                    PolicyCase{"MissingAppend", false, "A", "", kReturned, After::Replaced, 0},
                    PolicyCase{"PresentNever", true, "N", "", 1, After::Untouched, 0},
                    PolicyCase{"PresentOverwrite", true, "O", "", kReturned, After::Replaced, 0},
                    PolicyCase{"PresentAppend", true, "A", "", kReturned, After::Appended, 0},
                    PolicyCase{"AskO", true, "", "O", kReturned, After::Replaced, 1},
                    PolicyCase{"AskA", true, "", "A", kReturned, After::Appended, 1},
                    PolicyCase{"AskQ", true, "", "Q", 0, After::Untouched, 1},
                    PolicyCase{"AskN", true, "", "N", 0, After::Untouched, 1},
                    PolicyCase{"AskSmallO", true, "", "o", kReturned, After::Replaced, 1},
                    PolicyCase{"AskSmallA", true, "", "a", kReturned, After::Appended, 1},
                    PolicyCase{"AskSmallQ", true, "", "q", 0, After::Untouched, 1},
                    PolicyCase{"AskSmallN", true, "", "n", 0, After::Untouched, 1},
                    PolicyCase{"InvalidKeysRepeat", true, "", "xZ9a", kReturned, After::Appended,
                               4},
                    PolicyCase{"EndOfInputRefuses", true, "", "", 1, After::Untouched, 1},
                    PolicyCase{"EndOfInputAfterInvalid", true, "", "x", 1, After::Untouched, 2}),
    [](const testing::TestParamInfo<PolicyCase>& test) { return std::string(test.param.name); });

// A host that already holds the old file and has its keys queued and ended. The overwrite mode is
// left as Reset gives it, which leads to the question unless a test changes it.
struct OpenedFake {
  FakeRun fake;
  explicit OpenedFake(const std::string& keys, bool stdinTerminal = false) {
    fake.system.AddFile("/out.lst", kOld);
    fake.system.SetStdinTerminal(stdinTerminal);
    fake.system.QueueKeys(keys);
    fake.system.EndKeys();
    fake.Reset("");
  }
  // Reads the options at the time of the call, so a test may change them between construction and
  // Open.
  int Open(std::string_view appendAllowed, int channel = 2) {
    tvx::Run& run = *fake.run;
    return fake.Ending([&] {
      OpenOutputFile("OUT.LST", channel, appendAllowed, run.options, run.frame, run.files);
    });
  }
};

// The refused "x" ends its line too, which puts the second pair on rows 3 and 4 and leaves the
// cursor at the start of row 5.
TEST(OpenOutputFile, EchoesTheKeyAfterTheQuestionAndEndsTheLine) {
  OpenedFake f(
      "x"
      "o");
  ASSERT_EQ(f.Open("Y"), kReturned);
  EXPECT_EQ(f.fake.TrimmedRow(1), kExistsLine);
  EXPECT_EQ(f.fake.TrimmedRow(2), kQuestion + "x");
  EXPECT_EQ(f.fake.TrimmedRow(3), kExistsLine);
  EXPECT_EQ(f.fake.TrimmedRow(4), kQuestion + "o");
  EXPECT_EQ(f.fake.screen().CursorRow(), 5);
  EXPECT_EQ(f.fake.screen().CursorColumn(), 1);
}

// The three bytes ESC O P must count as one key: the question appears just twice, and "q" answers
// the second one.
TEST(OpenOutputFile, FunctionKeyIsEchoedAsTwoCharactersAndAskedAgain) {
  // F1 from a terminal: NUL and scan code 3Bh (";"); the NUL shows as a blank.
  OpenedFake f(
      "\x1bOP"
      "q",
      /*stdinTerminal=*/true);
  EXPECT_EQ(f.Open("Y"), 0);
  EXPECT_EQ(f.fake.Row(2).substr(0, kQuestion.size() + 2), kQuestion + " ;");
  EXPECT_EQ(f.fake.TrimmedRow(3), kExistsLine);
  EXPECT_EQ(f.fake.TrimmedRow(4), kQuestion + "q");
}

// With appending forbidden, "a" is an invalid key like any other: it is echoed and the question is
// asked again.
TEST(OpenOutputFile, AppendForbiddenAsksTheShortQuestion) {
  OpenedFake f("ao");
  ASSERT_EQ(f.Open("N"), kReturned);
  EXPECT_EQ(f.fake.TrimmedRow(2), "Overwrite or Quit (O,Q)? a");
  EXPECT_EQ(f.fake.TrimmedRow(3), kExistsLine);
  EXPECT_EQ(f.fake.TrimmedRow(4), "Overwrite or Quit (O,Q)? o");
  Channels& channels = f.fake.run->frame.channels();
  channels.CloseAllChannels();
  // Nothing was written before the close, so the empty file shows that choosing overwrite is
  // itself enough to drop the old line.
  EXPECT_EQ(f.fake.system.Contents("/out.lst"), "");
}

TEST(OpenOutputFile, NeverOverwriteMessage) {
  OpenedFake f("");
  f.fake.run->options.overwriteMode = "N";
  EXPECT_EQ(f.Open("Y"), 1);
  EXPECT_EQ(f.fake.TrimmedRow(1), "Output file already exists.  Specify /OVERWRITE next time");
  // An empty second row proves that no question followed the message.
  EXPECT_EQ(f.fake.TrimmedRow(2), "");
}

TEST(OpenOutputFile, EndOfInputEndsTheQuestionLineAndStopsAsNeverOverwrite) {
  OpenedFake f("x");
  EXPECT_EQ(f.Open("Y"), 1);
  EXPECT_EQ(f.fake.TrimmedRow(2), kQuestion + "x");
  EXPECT_EQ(f.fake.TrimmedRow(3), kExistsLine);
  // TrimmedRow drops the blank that ends the question, hence the expected text is one character
  // shorter. No key was echoed here, yet the line must be ended so that the message starts on row
  // 5.
  EXPECT_EQ(f.fake.TrimmedRow(4), kQuestion.substr(0, kQuestion.size() - 1));
  EXPECT_EQ(f.fake.TrimmedRow(5), "Output file already exists.  Specify /OVERWRITE next time");
  EXPECT_EQ(f.fake.TrimmedRow(6), "");
  EXPECT_EQ(f.fake.screen().CursorRow(), 6);
  EXPECT_EQ(f.fake.system.Contents("/out.lst"), kOld);
}

// Channel 0 applies the policy without opening anything. Overwriting then removes the file instead
// of leaving an empty one.
TEST(OpenOutputFile, ChannelZeroOverwriteDeletesTheFile) {
  OpenedFake f("o");
  EXPECT_EQ(f.Open("Y", 0), kReturned);
  EXPECT_FALSE(f.fake.system.Exists("/out.lst"));
  EXPECT_FALSE(f.fake.run->frame.channels().IsOpen(2));
}

TEST(OpenOutputFile, ChannelZeroAppendLeavesTheFile) {
  OpenedFake f("a");
  EXPECT_EQ(f.Open("Y", 0), kReturned);
  EXPECT_EQ(f.fake.system.Contents("/out.lst"), kOld);
}

// The file is absent, so no question is asked and no keys need to be queued.
TEST(OpenOutputFile, ChannelZeroMissingFileIsNotCreated) {
  FakeRun fake;
  tvx::Run& run = *fake.run;
  EXPECT_EQ(
      fake.Ending([&] { OpenOutputFile("NEW.LST", 0, "Y", run.options, run.frame, run.files); }),
      kReturned);
  EXPECT_FALSE(fake.system.Exists("/new.lst"));
}

TEST(OpenOutputFile, SignalWhileWaitingForTheAnswerEndsTheRun) {
  FakeRun fake;
  fake.system.AddFile("/out.lst", kOld);
  fake.Reset("");
  tvx::Run& run = *fake.run;
  // The signal is pending before the call, and no keys are queued, so only the signal can end the
  // wait. Status 130 is the usual 128 plus signal number 2.
  fake.system.RaiseSignal(2);
  int status =
      fake.Ending([&] { OpenOutputFile("OUT.LST", 2, "Y", run.options, run.frame, run.files); });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(fake.system.Contents("/out.lst"), kOld);
}

TEST(OpenOutputFile, ReadOnlyListFileIsARunTimeError) {
  FakeRun fake;
  // Mode 0444 denies writing. With "O" set below, no question comes first, and the failed opening
  // must leave the old contents intact.
  fake.system.AddFile("/out.lst", kOld, 0, 0444);
  fake.Reset("");
  tvx::Run& run = *fake.run;
  run.options.overwriteMode = "O";
  EXPECT_EQ(
      fake.Ending([&] { OpenOutputFile("OUT.LST", 2, "Y", run.options, run.frame, run.files); }),
      255);
  EXPECT_EQ(fake.system.Contents("/out.lst"), kOld);
}

TEST(OpenOutputFile, MissingDirectoryIsARunTimeError) {
  FakeRun fake;
  tvx::Run& run = *fake.run;
  EXPECT_EQ(fake.Ending([&] {
    OpenOutputFile("\\NODIR\\OUT.LST", 2, "Y", run.options, run.frame, run.files);
  }),
            255);
}

}  // namespace
}  // namespace tvx
