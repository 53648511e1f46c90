#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run.h"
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
