/*
 * Checks the record a run writes about itself, one JSON object to a line, at two levels. The first
 * tests open the record channel by hand and call the writers directly, so a line's members can be
 * compared whole. The later ones run the program with /J on its command line and look at the exit
 * status, the first and last lines and the files left behind. Both levels work on a fake host and
 * read the file back through RecordLines, which fails the test itself when a line is malformed.
 */
#include "engine/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/tree_events.h"
#include "startup/output_file.h"
#include "support/fake_run.h"

namespace tvx {
namespace {

using Json = nlohmann::json;

// 1993-05-15 13:45:58 on the fake host, whose local time is UTC.
constexpr int64_t kSourceTime = 737'473'558;

// Every line of a record, each parsed on its own; a line that is not whole
// (no LF at its end) or not one JSON object fails the test.
std::vector<Json> RecordLines(const std::string& text) {
  std::vector<Json> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    // With no LF left there is no next line to go on to, so the loop ends; the partial line is
    // reported but not returned.
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without its LF: " << text.substr(from);
      break;
    }
    // The false turns exceptions off: bad JSON comes back as a discarded value, which is not an
    // object, so the check below fails with the line's text instead of a throw ending the test.
    Json line = Json::parse(text.substr(from, end - from), nullptr, false);
    EXPECT_TRUE(line.is_object()) << text.substr(from, end - from);
    // A line that failed the check is kept as well, so an index still matches the line's place in
    // the file.
    lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

// The writers, called directly on a run whose record file is open.
class RecordWriterTest : public ::testing::Test {
 protected:
  // The writers need both steps: the name in the options and the open channel. RecordWriterOffTest
  // shows that an open channel without the name gets nothing. The view maps C:\OUT\REC.JSON to
  // /out/rec.json, the path Lines reads.
  void SetUp() override {
    fake.system.AddDirectory("/out");
    run().options.recordFileName = "C:\\OUT\\REC.JSON";
    run().frame.channels().OpenChannel(run().options.recordFileName, kRecordChannel,
                                       ChannelMode::Output);
  }
  tvx::Run& run() { return *fake.run; }
  // Each line is in the file as soon as it is written: nothing is closed first.
  std::vector<Json> Lines() { return RecordLines(fake.system.Contents("/out/rec.json")); }

  tvxtest::FakeRun fake;
};

TEST_F(RecordWriterTest, PassedOverTellsWhyInTheRecordsWords) {
  const struct {
    std::string_view why;
    const char* text;
  } cases[] = {
      {PassedOverText(PassedOverWhy::Hidden), "hidden"},
      {PassedOverText(PassedOverWhy::NotARegularFile), "not a regular file"},
      {PassedOverText(PassedOverWhy::LinkOfAnotherOwner), "a link owned by another user"},
      {PassedOverText(PassedOverWhy::NoUniqueAlias), "no unique alias"},
      {DirectoryLeftOutText(DirectoryLeftOut::Excluded), "excluded"},
      {DirectoryLeftOutText(DirectoryLeftOut::LinkToDirectory), "link to a directory"},
      {DirectoryLeftOutText(DirectoryLeftOut::OnTheWayDown), "already on the way down"},
      {DirectoryLeftOutText(DirectoryLeftOut::TheDestination), "the destination itself"},
  };
  for (const auto& c : cases) RecordPassedOver(run(), "/src/x", c.why);
  const std::vector<Json> lines = Lines();
  // One line for each call, checked with ASSERT because the loop below indexes cases by the line's
  // number.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The whole object is compared, so a member too many fails as surely as a wrong one; the order
    // of members does not matter.
    EXPECT_EQ(lines[i],
              (Json{{"event", "passed_over"}, {"source", "/src/x"}, {"why", cases[i].text}}));
  }
}

// Only the failed directory is given an error text. Comparing whole objects also proves that the
// other two lines have no error member, not even an empty one.
TEST_F(RecordWriterTest, DirectoryEventsAndTheirError) {
  RecordDirectory(run(), "/dst/new", DirectoryAction::Created);
  RecordDirectory(run(), "/dst/planned", DirectoryAction::WouldCreate);
  RecordDirectory(run(), "/dst/ro/sub", DirectoryAction::Failed,
                  "make directory /dst/ro/sub: Permission denied");
  const std::vector<Json> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (Json{{"event", "directory"}, {"dest", "/dst/new"}, {"action", "created"}}));
  EXPECT_EQ(lines[1],
            (Json{{"event", "directory"}, {"dest", "/dst/planned"}, {"action", "would_create"}}));
  EXPECT_EQ(lines[2], (Json{{"event", "directory"},
                            {"dest", "/dst/ro/sub"},
                            {"action", "failed"},
                            {"error", "make directory /dst/ro/sub: Permission denied"}}));
}

TEST_F(RecordWriterTest, AHostPathThatIsNotUtf8KeepsItsBytesInBase64) {
  RecordPassedOver(run(), "/src/caf\xE9\n\x1B[2J", "hidden");
  const std::vector<Json> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // JSON text must be valid UTF-8, so the lone byte E9 is shown as U+FFFD (EF BF BD) and the
  // readable member alone could not give the path back. The second member holds the 14 original
  // bytes, which make 20 Base64 characters with one = of padding.
  EXPECT_EQ(lines[0]["source"], "/src/caf\xEF\xBF\xBD\n\x1B[2J");
  EXPECT_EQ(lines[0]["source_base64"], "L3NyYy9jYWbpChtbMko=");
  // The control characters are escaped: the line holds no LF or ESC of its own.
  const std::string text = fake.system.Contents("/out/rec.json");
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  // The first LF found must be the last byte, which leaves the line's own end as the only one.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

// The action comes from the outcome and the reason from the disposition, so a failed copy still
// says why it was tried. The three parts of the failure are joined by a colon and a space into one
// error. The source time keeps all nine digits, 123 ns giving .000000123, and the destination time
// is null because no destination was found.
TEST_F(RecordWriterTest, ACopyThatFailedCarriesItsError) {
  UpdateDecision decision;
  decision.found.spec = "*.TXT";
  decision.found.name = "A.TXT";
  decision.found.source.hostPath = "/src/a.txt";
  decision.found.source.info.mtimeSeconds = kSourceTime;
  decision.found.source.info.mtimeNanoseconds = 123;
  decision.found.destHostPath = "/dst/a.txt";
  decision.found.size = 5;
  decision.disposition = Disposition::CopiedNotThereBefore;
  CopyOutcome failed;
  failed.kind = CopyOutcome::Kind::Failed;
  failed.failure = {"copy to C:\\DST\\A.TXT", "/dst/a.txt", "No space left on device"};
  RecordFile(run(), decision, failed);
  const std::vector<Json> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            (Json{{"event", "file"},
                  {"spec", "*.TXT"},
                  {"name", "A.TXT"},
                  {"source", "/src/a.txt"},
                  {"dest", "/dst/a.txt"},
                  {"action", "copy_failed"},
                  {"reason", "not_there_before"},
                  {"size", 5},
                  {"source_mtime", "1993-05-15T13:45:58.000000123+00:00"},
                  {"dest_mtime", nullptr},
                  {"error", "copy to C:\\DST\\A.TXT: /dst/a.txt: No space left on device"}}));
}

TEST(RecordWriterOffTest, NothingIsWrittenWithoutARecordFile) {
  tvxtest::FakeRun fake;
  fake.system.AddDirectory("/out");
  // Channel 3 holds another file: the record's writers leave it alone.
  fake.run->frame.channels().OpenChannel("C:\\OUT\\OTHER", kRecordChannel, ChannelMode::Output);
  RecordPassedOver(*fake.run, "/src/x", "hidden");
  RecordEnd(*fake.run, 0);
  // Closing comes first so that anything still held for the channel would reach the file before
  // its contents are compared.
  fake.run->frame.channels().CloseAllChannels();
  EXPECT_EQ(fake.system.Contents("/out/other"), "");
}

// Whole runs on the fake host.
struct RecordRun {
  explicit RecordRun(const std::string& cards) {
    fake.system.AddDirectory("/dst");
    fake.system.AddFile("/src/a.txt", "alpha", kSourceTime);
    fake.system.AddFile("/src/b.txt", "beta", kSourceTime);
    fake.system.AddFile("/work/cards", cards);
    fake.system.SetCurrentDirectory("/work");
  }
  std::vector<Json> Lines() { return RecordLines(fake.system.Contents("/work/rec.json")); }

  tvxtest::FakeRun fake;
};

// The end line names how the run ended, and how many copies failed.
TEST(RecordRunTest, EveryEndHasItsExitStatus) {
  // Without /C the unreadable a.txt stops the run with 255 and copies_failed stays 0; under /C it
  // is counted, b.txt is still copied, and the status is 2 with one failed and one created. A
  // signal ends with 128 plus its number, so SIGINT, which is 2, gives 130.
  const std::string cards = "-F C:\\SRC\r\n-T C:\\DST\r\n*.TXT\r\n";
  const struct {
    const char* what;
    std::string cards;
    std::string options;  // after the record file's word
    std::function<void(host::FakeSystem&)> arrange;
    int status;
    int failed;  // copies_failed
    int created;
  } cases[] = {
      {"normal end", cards, "", nullptr, 0, 0, 2},
      {"missing source directory", "-F C:\\NONE\r\n", "", nullptr, 1, 0, 0},
      {"invalid input", "-F C:\\SRC\r\n-T C:\\DST\r\nTOOLONGNAME.TXT\r\n", "", nullptr, 1, 0, 0},
      {"run-time error stop", cards, "",
       [](host::FakeSystem& s) { s.FailNext(host::FakeSystem::Op::Read, EIO); }, 255, 0, 0},
      {"a failed copy without /C", cards, "",
       [](host::FakeSystem& s) { s.SetUnreadable("/src/a.txt"); }, 255, 0, 0},
      {"a failed copy under /C", cards, " /C",
       [](host::FakeSystem& s) { s.SetUnreadable("/src/a.txt"); }, 2, 1, 1},
      {"Ctrl-C", cards, "", [](host::FakeSystem& s) { s.RaiseSignal(SIGINT); }, 130, 0, 0},
      {"signal", cards, "", [](host::FakeSystem& s) { s.RaiseSignal(SIGTERM); }, 128 + SIGTERM, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordRun r(c.cards);
    // The old line is not JSON: a run that appended to the file instead of replacing it would fail
    // in RecordLines.
    r.fake.system.AddFile("/work/rec.json", "old contents\n");
    if (c.arrange) c.arrange(r.fake.system);
    EXPECT_EQ(r.fake.RunProgram("CARDS /JREC.JSON" + c.options), c.status);
    const std::vector<Json> lines = r.Lines();
    // Two lines at least, so that the first and the last checked below cannot be the same one.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["event"], "start");
    EXPECT_EQ(lines.front()["options"].front(), "/JREC.JSON");
    EXPECT_EQ(lines.back()["event"], "end");
    EXPECT_EQ(lines.back()["exit_status"], c.status);
    EXPECT_EQ(lines.back()["copies_failed"], c.failed);
    EXPECT_EQ(lines.back()["files_created"], c.created);
    // Every other line comes between, once.
    for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i]["event"], "end");
  }
}

TEST(RecordRunTest, RefusedNamesEndTheRunWithStatusOne) {
  const struct {
    const char* what;
    std::string commandLine;
    std::string stderrPart;
  } cases[] = {
      {"no name", "CARDS /J", ""},
      {"the file list file", "CARDS /FLIST.TXT /APPEND /JLIST.TXT", "is the file list file"},
      {"the control card file", "CARDS /JCARDS", "is the control card file"},
      {"a missing directory", "CARDS /JNONE\\REC.JSON", "record file NONE\\REC.JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordRun r("-F C:\\SRC\r\n-T C:\\DST\r\n*.TXT\r\n");
    host::FakeSystem& fake = r.fake.system;
    fake.AddFile("/work/list.txt", "the list\r\n");
    EXPECT_EQ(r.fake.RunProgram(c.commandLine), 1);
    EXPECT_NE(fake.StderrBytes().find(c.stderrPart), std::string::npos) << fake.StderrBytes();
    // Two of the cases name the list or the card file as the record file too. Unchanged bytes show
    // that the clash is found before opening the record could empty either of them.
    EXPECT_EQ(fake.Contents("/work/list.txt"), "the list\r\n");
    EXPECT_EQ(fake.Contents("/work/cards"), "-F C:\\SRC\r\n-T C:\\DST\r\n*.TXT\r\n");
    EXPECT_FALSE(fake.Exists("/dst/a.txt")) << "the run went on";
  }
}

}  // namespace
}  // namespace tvx
