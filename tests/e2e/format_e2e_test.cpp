#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

// scripts/format in a small git work tree of its own: which files it looks at,
// what --check reports, and what it does on a machine without clang-format 14.
namespace {

using tvxtest::ProcessOptions;
using tvxtest::ProcessResult;
using tvxtest::TempDir;
using tvxtest::Which;

// Either program name will do, as long as its output holds "version 14."; the dot keeps a number
// such as 140 from matching.
bool HasClangFormat14() {
  for (const char* program : {"clang-format-14", "clang-format"}) {
    if (Which(program).empty()) continue;
    const ProcessResult result = tvxtest::RunProgram({Which(program), "--version"});
    if (result.out.find("version 14.") != std::string::npos) return true;
  }
  return false;
}

void CopyScript(const std::string& name, const std::string& to) {
  tvxtest::WriteFile(to, tvxtest::ReadFile(TOVRINAX_SOURCE_DIR "/scripts/" + name));
  // Format() starts the script by its path, so the copy needs execute permission, which writing
  // the text does not give it.
  chmod(to.c_str(), 0755);
}

const std::string kUnformatted = "int  x;\n";
const std::string kFormatted = "int x;\n";

class FormatE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Which("git").empty()) GTEST_SKIP() << "git is not installed";
    tvxtest::MakeDirectories(repo_ / "scripts");
    CopyScript("format", repo_ / "scripts/format");
    CopyScript("require", repo_ / "scripts/require");
    tvxtest::WriteFile(repo_ / ".clang-format",
                       tvxtest::ReadFile(TOVRINAX_SOURCE_DIR "/.clang-format"));
    for (const char* folder : {"src", "tests", "bench/lookup", "docs"}) {
      tvxtest::MakeDirectories(repo_ / folder);
    }
    tvxtest::WriteFile(repo_ / "src/good.cpp", "int Add(int a, int b) {\n  return a + b;\n}\n");
    tvxtest::WriteFile(repo_ / "tests/bad.h", kUnformatted);
    tvxtest::WriteFile(repo_ / "bench/lookup/bad.cpp", kUnformatted);
    // Not looked at: outside the four folders, not C++, not known to git.
    tvxtest::WriteFile(repo_ / "docs/outside.cpp", kUnformatted);
    tvxtest::WriteFile(repo_ / "src/notes.txt", kUnformatted);
    ASSERT_EQ(Git({"init", "-q"}).exitStatus, 0);
    ASSERT_EQ(Git({"add", "."}).exitStatus, 0);
    // Has to come after git add: once staged, this file would count as tracked and be reported and
    // rewritten like tests/bad.h.
    tvxtest::WriteFile(repo_ / "src/untracked.cpp", kUnformatted);
  }
  ProcessResult Git(std::vector<std::string> args) {
    args.insert(args.begin(), {Which("git"), "-C", repo_.path()});
    return tvxtest::RunProgram(args);
  }
  // The path argument decides which formatter and tools the script finds. The script itself is
  // started by its full path, so PATH need not lead to it.
  ProcessResult Format(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> argv{repo_ / "scripts/format"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.closedInput = true;
    options.env = {{"PATH", path}};
    return tvxtest::RunProgram(argv, options);
  }

  TempDir repo_;
};

TEST_F(FormatE2eTest, CheckNamesTheTrackedFilesThatDifferAndFixRewritesOnlyThem) {
  if (!HasClangFormat14()) GTEST_SKIP() << "clang-format 14 is not installed";
  const std::string path = std::getenv("PATH");

  ProcessResult check = Format({"--check"}, path);
  EXPECT_EQ(check.exitStatus, 1);
  // The names are expected in sorted order, bench before tests, although tests/bad.h was written
  // first. src/good.cpp is tracked too but already laid out correctly, so it is not named.
  EXPECT_EQ(check.err,
            "scripts/format: not laid out as clang-format 14 does (scripts/format fixes it): "
            "bench/lookup/bad.cpp tests/bad.h\n");
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(tvxtest::ReadFile(repo_ / "tests/bad.h"), kUnformatted) << "--check changes nothing";

  ProcessResult fix = Format({}, path);
  EXPECT_EQ(fix.exitStatus, 0) << fix.err;
  EXPECT_EQ(tvxtest::ReadFile(repo_ / "tests/bad.h"), kFormatted);
  EXPECT_EQ(tvxtest::ReadFile(repo_ / "bench/lookup/bad.cpp"), kFormatted);
  for (const char* untouched : {"docs/outside.cpp", "src/notes.txt", "src/untracked.cpp"}) {
    EXPECT_EQ(tvxtest::ReadFile(repo_ / untouched), kUnformatted) << untouched;
  }

  // A second check shows that the layout the fix writes is one the check accepts.
  check = Format({"--check"}, path);
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_EQ(check.err, "");
}

// Without the formatter (and without root's apt-get) the check is skipped, while
// a request to format cannot be done and fails.
TEST_F(FormatE2eTest, WithoutClangFormat14TheCheckIsSkipped) {
  TempDir bin;
  for (const char* tool : {"bash", "dirname", "git", "grep", "sed", "sort", "head"}) {
    // A tool that Which cannot find gives an empty link target, which symlink refuses, so the test
    // stops here with the tool's name rather than later inside the script.
    ASSERT_EQ(symlink(Which(tool).c_str(), (bin / tool).c_str()), 0) << tool;
  }
  // The name is right and the program runs, so the version alone must rule it out. It names its
  // shell by absolute path and echo is built into the shell, so the narrow PATH does not hinder
  // it.
  tvxtest::WriteFile(bin / "clang-format", "#!/bin/sh\necho 'clang-format version 15.0.7'\n");
  chmod((bin / "clang-format").c_str(), 0755);
  const std::string install =
      "scripts/require: please install clang-format 14 (Debian, Ubuntu: apt-get install "
      "clang-format-14)\n";

  ProcessResult check = Format({"--check"}, bin.path());
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_EQ(check.err,
            install + "scripts/format: the format check is skipped (no clang-format 14)\n");

  ProcessResult fix = Format({}, bin.path());
  EXPECT_EQ(fix.exitStatus, 1);
  EXPECT_EQ(fix.err, install);
  EXPECT_EQ(tvxtest::ReadFile(repo_ / "tests/bad.h"), kUnformatted);
}

}  // namespace
