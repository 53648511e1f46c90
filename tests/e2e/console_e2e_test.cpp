/*
 * Runs the built screen_driver program and checks what it shows in two settings: inside a tmux
 * terminal, captured as 25 rows, and with its output collected by RunDriver, where the same
 * drawing comes out as a stream of CR LF lines. Each setting has one test for the normal drawing
 * and one for the error stop. The terminal tests are skipped where tmux is missing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_ending.h"

namespace {

using tvxtest::IsStopLine;
using tvxtest::ProcessOptions;
using tvxtest::ProcessResult;
using tvxtest::TempDir;

std::string Driver() {
  return tvxtest::BuiltProgram("screen_driver");
}

ProcessResult RunDriver(const std::vector<std::string>& arguments, const TempDir& dir) {
  std::vector<std::string> argv = {Driver()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.workDir = dir.path();
  options.closedInput = true;
  options.timeout = std::chrono::seconds(20);
  return tvxtest::RunProgram(argv, options);
}

TEST(ConsoleE2eTest, TerminalShowsTheModelIn80x25) {
  if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  tvxtest::TmuxSession session(Driver(), dir.path());
  ASSERT_EQ(session.WaitForExit(std::chrono::seconds(20)), 0);
  std::vector<std::string> expected;
  for (int row = 1; row <= 9; ++row) {
    char text[16];
    std::snprintf(text, sizeof text, "LINE %02d", row + 2);
    expected.push_back(text);
  }
  expected.push_back(std::string(80, '='));
  expected.push_back("WRAPPED");
  for (int row = 12; row <= 24; ++row) expected.push_back("");
  expected.push_back("LAST ROW" + std::string(71, ' ') + "X");
  EXPECT_EQ(session.Capture(), expected);
}

TEST(ConsoleE2eTest, ErrorStopOnTheConsoleWaitsForAKey) {
  if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  tvxtest::TmuxSession session(Driver() + " error", dir.path());
  ASSERT_TRUE(session.WaitForText("Press any key to return to system"));
  const std::vector<std::string> rows = session.Capture();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "BEFORE");
  EXPECT_TRUE(IsStopLine(rows[1], "Illegal function call")) << rows[1];
  // Standard input and output are the terminal: the stop waits for a key. Keys
  // typed during its short pause are thrown away, so the key is sent until
  // the driver ends.
  int status = -1;
  // A status of -1 stands for a driver that is still running; 40 tries of 500 ms give it about 20
  // seconds.
  for (int attempt = 0; attempt < 40 && status == -1; ++attempt) {
    session.SendKeys({"F1"});
    status = session.WaitForExit(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(status, 255);
}

TEST(ConsoleE2eTest, RedirectedOutputIsAStreamOfLines) {
  TempDir dir;
  const ProcessResult result = RunDriver({}, dir);
  EXPECT_EQ(result.exitStatus, 0);
  std::string expected = "TITLE LINE\r\nROW 25 caf\xc3\xa9\r\n";
  for (int line = 2; line <= 25; ++line) {
    char text[16];
    std::snprintf(text, sizeof text, "LINE %02d\r\n", line);
    expected += text;
  }
  // The stream does not break at column 80, so the signs and WRAPPED share a line, while the
  // cursor move from LAST ROW to X starts a new one although both are on row 25.
  expected += std::string(80, '=') + "WRAPPED\r\nLAST ROW\r\nX\r\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
}

TEST(ConsoleE2eTest, ErrorStopWithoutTheConsole) {
  TempDir dir;
  const ProcessResult result = RunDriver({"error"}, dir);
  EXPECT_EQ(result.exitStatus, 255);
  ASSERT_GE(result.out.size(), 8u);
  EXPECT_EQ(result.out.substr(0, 8), "BEFORE\r\n");
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\r\n");
  // The 10 characters taken off are the 8 of BEFORE with its CR LF and the 2 of the closing CR LF.
  EXPECT_TRUE(IsStopLine(result.out.substr(8, result.out.size() - 10), "Illegal function call"))
      << testing::PrintToString(result.out);
  EXPECT_EQ(result.out.find("Press any key"), std::string::npos);
}

}  // namespace
