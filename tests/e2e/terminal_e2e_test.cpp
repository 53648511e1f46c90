#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"

namespace {

using tvxtest::TempDir;
using tvxtest::TmuxPane;
using tvxtest::WriteFile;

// Whether text holds a time of day, HH:MM:SS, at the place.
bool IsTimeAt(const std::string& text, size_t at) {
  for (size_t i = 0; i < 8; ++i) {
    const char c = text[at + i];
    if (i == 2 || i == 5 ? c != ':' : c < '0' || c > '9') return false;
  }
  return true;
}

// The times of day at the starts of lines stand as "HH:MM:SS".
std::string MaskTimes(std::string text) {
  size_t start = 0;
  while (start + 8 <= text.size()) {
    if (IsTimeAt(text, start)) text.replace(start, 8, "HH:MM:SS");
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text;
}

// A run that copies one file, in a tmux pane of the given kind or with its
// output redirected.
class TerminalE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tvxtest::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    tvxtest::MakeDirectories(dir_ / "src");
    WriteFile(dir_ / "src/a.txt", "hello");
    WriteFile(dir_ / "cards", "-S src\r\n-D dst\r\n*.*\r\n");
  }

  void FreshDestination() {
    std::filesystem::remove_all(dir_ / "dst");
    tvxtest::MakeDirectories(dir_ / "dst");
  }

  // What the run sent to the pane's terminal; the terminal's line discipline
  // makes each LF a CR LF, which is undone here.
  std::string InPane(const TmuxPane& pane, const std::map<std::string, std::string>& env = {}) {
    FreshDestination();
    TmuxPane recorded = pane;
    recorded.recorded = true;
    tvxtest::TmuxSession session(std::string("'") + TOVRINAX_BINARY + "' cards", dir_.path(), env,
                                 recorded);
    EXPECT_EQ(session.WaitForExit(), 0);
    std::string bytes = session.Recorded();
    for (size_t at; (at = bytes.find("\r\r\n")) != std::string::npos;) bytes.erase(at, 1);
    return bytes;
  }

  std::string Redirected() {
    FreshDestination();
    tvxtest::ProcessOptions options;
    options.workDir = dir_.path();
    options.closedInput = true;
    const tvxtest::ProcessResult result = tvxtest::RunProgram({TOVRINAX_BINARY, "cards"}, options);
    EXPECT_EQ(result.exitStatus, 0);
    return result.out;
  }

  TempDir dir_;
};

TEST_F(TerminalE2eTest, SmallPaneGetsTheStreamForm) {
  const std::string stream = MaskTimes(Redirected());
  ASSERT_NE(stream.find("Copied:\r\nA.TXT\r\n"), std::string::npos) << stream;
  const std::string shown = InPane({60, 20});
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(MaskTimes(shown), stream);
  // One column or one row too few is as small.
  EXPECT_EQ(MaskTimes(InPane({79, 25})), stream);
  EXPECT_EQ(MaskTimes(InPane({80, 24})), stream);
}

TEST_F(TerminalE2eTest, DumbTerminalGetsTheStreamForm) {
  const std::string stream = MaskTimes(Redirected());
  const std::string shown = InPane({80, 25}, {{"TERM", "dumb"}});
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(MaskTimes(shown), stream);
  EXPECT_EQ(MaskTimes(InPane({80, 25}, {{"TERM", ""}})), stream);
}

TEST_F(TerminalE2eTest, WholeTerminalIsDrawn) {
  for (const TmuxPane pane : {TmuxPane{80, 25}, TmuxPane{120, 40}}) {
    const std::string shown = InPane(pane);
    EXPECT_NE(shown.find("\x1b["), std::string::npos) << pane.columns << "x" << pane.rows;
    EXPECT_EQ(shown.find("\r\nCopied:\r\nA.TXT\r\n"), std::string::npos)
        << pane.columns << "x" << pane.rows;
  }
}

}  // namespace
