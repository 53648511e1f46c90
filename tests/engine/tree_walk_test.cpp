#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run.h"
#include "host/dosview/alias83.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

constexpr int64_t kTime = 737'473'558;

// The names and directory columns of the file list file's lines.
std::vector<std::string> Lines(const std::string& list) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = list.substr(start, end - start);
    line.resize(std::min<size_t>(line.size(), 57));
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

struct WalkCase {
  const char* name;
  std::string exclusions;  // the -X line's words, or empty
  std::string options;
  std::vector<std::string> lines;  // name, source and destination columns
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

class TreeWalkTest : public testing::TestWithParam<WalkCase> {};

// Subdirectories in byte order of host names, depth first, after the
// directory's own files; hidden ones, excluded ones and links are left out.
TEST_P(TreeWalkTest, WalksInOrderAndLeavesOutWhatTheTreeDoesNotHold) {
  const WalkCase& c = GetParam();
  host::FakeSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.SetCurrentDirectory("/w");
  system.AddDirectory("/w/d");
  for (const char* path : {"/w/s/top.txt", "/w/s/b/b.txt", "/w/s/A/x/ax.txt", "/w/s/a/a.txt",
                           "/w/s/.hid/h.txt", "/w/s/nm/n.txt", "/w/s/b/c.tmp/c.txt"}) {
    system.AddFile(path, "x", kTime);
  }
  std::string card = "-F S\r\n-T D\r\n";
  if (!c.exclusions.empty()) card += "-X " + c.exclusions + "\r\n";
  system.AddFile("/w/cards.txt", card + "*.TXT\r\n");
  ASSERT_EQ(RunProgram(system, "CARDS.TXT /Q /FOUT.LST " + c.options), 0) << system.StderrBytes();
  EXPECT_EQ(Lines(system.Contents("/w/out.lst")), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeWalkTest,
    testing::Values(WalkCase{"Subdirectories",
                             "",
                             "/S",
                             {"TOP.TXT       S\\                    D\\",
                              "AX.TXT        S\\A\\X\\                D\\A\\X\\",
                              "A.TXT         S\\A\\                  D\\A\\",
                              "B.TXT         S\\B\\                  D\\B\\",
                              "C.TXT         S\\B\\C.TMP\\            D\\B\\C.TMP\\",
                              "N.TXT         S\\NM\\                 D\\NM\\"}},
                    // Without regard to case: A/ names both A and a.
                    WalkCase{"DirectoryPatterns",
                             "NM\\ *.TMP/ A/",
                             "/S",
                             {"TOP.TXT       S\\                    D\\",
                              "B.TXT         S\\B\\                  D\\B\\"}},
                    WalkCase{"HiddenDirectoriesUnderH",
                             "A\\ B\\ NM\\",
                             "/S /H",
                             {"TOP.TXT       S\\                    D\\",
                              "H.TXT         S\\.HID\\               D\\.HID\\"}},
                    WalkCase{
                        "NoTreeWithoutS", "", "", {"TOP.TXT       S\\                    D\\"}}),
    [](const testing::TestParamInfo<WalkCase>& test) { return std::string(test.param.name); });

// A source subdirectory that cannot be read: the run-time error stop, or
// under /C reported once (standard error, the record), counted once as a
// failed copy, and the rest of the tree still copied.
TEST(TreeWalkFailureTest, UnreadableSubdirectoryStopsTheRunOrUnderCIsPassedOver) {
  for (const std::string options : {"", " /C"}) {
    SCOPED_TRACE("options:" + options);
    host::FakeSystem system;
    system.SetNow({2026, 3, 1, 9, 30, 0, 0});
    system.SetCurrentDirectory("/w");
    system.AddDirectory("/w/d");
    for (const char* path : {"/w/s/a.txt", "/w/s/locked/l.txt", "/w/s/zlater/z.txt"}) {
      system.AddFile(path, "x", kTime);
    }
    system.SetUnreadable("/w/s/locked");
    system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");
    const int status = RunProgram(system, "CARDS.TXT /Q /S /JREC.JSON /FOUT.LST" + options);
    const std::string err = system.StderrBytes();
    EXPECT_EQ(err.rfind("tovrinax: read directory S\\locked\\: /w/s/locked: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const std::string record = system.Contents("/w/rec.json");
    EXPECT_NE(record.find("{\"event\":\"directory\",\"dest\":\"/w/d/locked\",\"action\":"
                          "\"failed\",\"error\":\"read directory S\\\\locked\\\\: /w/s/locked: "),
              std::string::npos)
        << record;
    if (options.empty()) {
      EXPECT_EQ(status, 255);
      EXPECT_FALSE(system.Exists("/w/d/zlater"));
      continue;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(system.Contents("/w/d/zlater/z.txt"), "x");
    EXPECT_FALSE(system.Exists("/w/d/locked"));
    EXPECT_NE(record.find("\"exit_status\":2,\"files_created\":2,\"files_updated\":2,"
                          "\"files_skipped\":0,\"bytes_copied\":2,\"copies_failed\":1,"),
              std::string::npos)
        << record;
    EXPECT_EQ(Lines(system.Contents("/w/out.lst")),
              (std::vector<std::string>{"A.TXT         S\\                    D\\",
                                        "Z.TXT         S\\ZLATER\\             D\\ZLATER\\"}));
  }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Subdirectories whose host names the program's text cannot name (a "\" in
// the name, a character without a code page 850 form) are reached by their
// aliases, at every depth, and copied to destination subdirectories of
// exactly their host names; a second run finds them all up to date.
TEST(TreeWalkNamesTest, ReachesSubdirectoriesThatOnlyAnAliasNames) {
  host::FakeSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.SetCurrentDirectory("/w");
  const std::vector<std::string> files = {"/a\\b/x.txt", "/snow\xE2\x98\x83/y.txt",
                                          "/snow\xE2\x98\x83/in\\side/z.txt", "/plain/p.txt"};
  for (const std::string& file : files) system.AddFile("/w/s" + file, file, kTime);
  system.AddDirectory("/w/d/a\\b");
  system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");

  ASSERT_EQ(RunProgram(system, "CARDS.TXT /Q /S"), 0) << system.StderrBytes();
  for (const std::string& file : files) {
    EXPECT_EQ(system.Contents("/w/d" + file), file);
    EXPECT_EQ(system.InfoOf("/w/d" + file).mtimeSeconds, kTime) << file;
  }
  const size_t made = system.created.size();
  ASSERT_EQ(RunProgram(system, "CARDS.TXT /Q /S"), 0) << system.StderrBytes();
  EXPECT_EQ(system.created.size(), made) << "the second run copies nothing";
}

// The destination's names decide the alias there: an 8.3 directory of the
// destination holding the source's alias moves the alias of the one made
// beside it to a later round, and nothing goes into the 8.3 one.
TEST(TreeWalkNamesTest, TheDestinationAliasIsWorkedOutAmongTheDestinationNames) {
  for (const bool destThere : {false, true}) {
    SCOPED_TRACE(destThere ? "destination there" : "destination made");
    host::FakeSystem system;
    system.SetNow({2026, 3, 1, 9, 30, 0, 0});
    system.SetCurrentDirectory("/w");
    system.AddFile("/w/s/a\\b/x.txt", "x", kTime);
    const std::string alias(host::AliasOf(host::AliasStemOf("a\\b"), 0).view());
    system.AddDirectory("/w/d/" + alias);
    if (destThere) system.AddDirectory("/w/d/a\\b");
    system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");

    ASSERT_EQ(RunProgram(system, "CARDS.TXT /Q /S"), 0) << system.StderrBytes();
    EXPECT_EQ(system.Contents("/w/d/a\\b/x.txt"), "x");
    EXPECT_TRUE(system.Names("/w/d/" + alias).empty());
  }
}

// The walk stats only the names whose listing does not say they are no
// directory: a link, and every name of a listing that tells no types, goes
// through the stat and the link rule, so that both kinds of listing walk the
// same tree and tell the same things left out.
TEST(TreeWalkListedTypesTest, LinksAndUntypedNamesAreStatedAndWalkTheSameTree) {
  std::string records[2];
  int stats[2] = {0, 0};
  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown ? "types unknown" : "types listed");
    host::FakeSystem system;
    system.SetNow({2026, 3, 1, 9, 30, 0, 0});
    system.SetCurrentDirectory("/w");
    system.ListTypesUnknown(unknown);
    system.AddDirectory("/w/d");
    for (const char* path : {"/w/s/top.txt", "/w/s/sub/a.txt", "/w/s/sub/deeper/b.txt",
                             "/w/elsewhere/e.txt", "/w/private/p.txt"}) {
      system.AddFile(path, "x", kTime);
    }
    system.AddSpecial("/w/s/fifo");
    system.AddLink("/w/s/rootlink", "/w/elsewhere", 0);
    system.AddLink("/w/s/sub/otherlink", "/w/private", 65534);
    system.AddFile("/w/cards.txt", "-F S\r\n-T D\r\n*.TXT\r\n");
    const int before = system.statCalls;
    ASSERT_EQ(RunProgram(system, "CARDS.TXT /Q /S /JREC.JSON /FOUT.LST"), 0)
        << system.StderrBytes();
    stats[unknown] = system.statCalls - before;
    EXPECT_EQ(
        Lines(system.Contents("/w/out.lst")),
        (std::vector<std::string>{"TOP.TXT       S\\                    D\\",
                                  "A.TXT         S\\SUB\\                D\\SUB\\",
                                  "B.TXT         S\\SUB\\DEEPER\\         D\\SUB\\DEEPER\\"}));
    const std::string record = system.Contents("/w/rec.json");
    EXPECT_NE(record.find("{\"event\":\"passed_over\",\"source\":\"/w/s/rootlink\",\"why\":"
                          "\"link to a directory\"}"),
              std::string::npos)
        << record;
    EXPECT_FALSE(system.Exists("/w/d/sub/otherlink"));
    EXPECT_FALSE(system.Exists("/w/d/rootlink"));
    // The record without its timings.
    size_t event = 0;
    for (size_t at = 0; (at = record.find("\"passed_over\"", at)) != std::string::npos; ++at) {
      records[unknown] += record.substr(at, record.find('}', at) - at) + "\n";
      ++event;
    }
    EXPECT_GE(event, 3u) << record;
  }
  EXPECT_EQ(records[0], records[1]);
  EXPECT_LT(stats[0], stats[1]) << "the names listed as no directory are not stat'ed";
}

}  // namespace
}  // namespace tvx
