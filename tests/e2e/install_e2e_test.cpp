/*
 * Installs the build tree with cmake into a temporary prefix and checks what arrives there: a
 * program that reports the version of the build, and a manual page that man renders without
 * warnings. SetUp installs anew before each test, and a failure there keeps the test's body from
 * running.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace {

using tvxtest::ProcessOptions;
using tvxtest::ProcessResult;
using tvxtest::TempDir;

// Installs the build into a fresh prefix, as a user's `cmake --install` does.
class InstallE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    ProcessResult install = tvxtest::RunProgram(
        {TOVRINAX_CMAKE, "--install", TOVRINAX_BUILD_DIR, "--prefix", prefix_.path()}, Closed());
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
  }
  static ProcessOptions Closed() {
    ProcessOptions options;
    options.closedInput = true;
    return options;
  }
  std::string Binary() const { return prefix_ / "bin/tovrinax"; }
  std::string ManualPage() const { return prefix_ / "share/man/man1/tovrinax.1"; }

  TempDir prefix_;
};

TEST_F(InstallE2eTest, GivesTheProgram) {
  ASSERT_EQ(access(Binary().c_str(), X_OK), 0) << Binary();
  ProcessResult version = tvxtest::RunProgram({Binary(), "--version"}, Closed());
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, std::string("tovrinax ") + TOVRINAX_VERSION + "\n");
}

TEST_F(InstallE2eTest, GivesAManualPageThatManRenders) {
  struct stat info;
  ASSERT_EQ(stat(ManualPage().c_str(), &info), 0) << ManualPage();
  // The page's presence is checked before this, so a host without man skips only the rendering.
  if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";

  ProcessOptions options = Closed();
  options.env = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
  // The first argument after the script becomes $0, so the path reaches man quoted, whatever
  // characters it holds. With exec the shell gives way to man, and the exit status is man's own.
  ProcessResult man = tvxtest::RunProgram(
      {"/bin/sh", "-c", "exec man --warnings -l \"$0\"", ManualPage()}, options);
  EXPECT_EQ(man.exitStatus, 0) << man.err;
  EXPECT_EQ(man.err, "") << "no warnings";
  EXPECT_TRUE(man.out.starts_with("TOVRINAX(1)")) << man.out.substr(0, 200);
  for (const char* heading : {"SYNOPSIS", "THE CONTROL CARD FILE", "DRIVES AND PATHS", "NAMES",
                              "STANDARD ERROR", "EXIT STATUS"}) {
    // The newlines on both sides accept only a heading alone on its line, starting in the first
    // column.
    EXPECT_NE(man.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  EXPECT_NE(man.out.find(std::string("tovrinax ") + TOVRINAX_VERSION), std::string::npos)
      << "the version of the build stands in the page's footer";
}

}  // namespace
