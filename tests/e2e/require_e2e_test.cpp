#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

// scripts/require on machines that lack things: its PATH holds only the tools
// that a case gives it.
namespace {

using tvxtest::ProcessOptions;
using tvxtest::ProcessResult;
using tvxtest::TempDir;
using tvxtest::Which;

// The interpreter is named by its full path, so such a script starts even where PATH holds no sh.
// What the text itself calls must be a shell builtin, a full path or a tool that the case
// provides.
void WriteScript(const std::string& path, const std::string& text) {
  tvxtest::WriteFile(path, "#!/bin/sh\n" + text);
  chmod(path.c_str(), 0755);
}

class RequireE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"bash", "cmake", "make", "g++"}) {
      // A skip in SetUp keeps the test body from running, so a host without these four tools
      // reports a skip and not a failure.
      if (Which(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
  }
  // A tool that is not on the host fails here, since symlink refuses an empty target; grep can end
  // this way, as SetUp does not look for it. ASSERT_EQ leaves only this function, and the calling
  // test goes on with the links made so far.
  void Provide(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools) {
      ASSERT_EQ(symlink(Which(tool).c_str(), (bin_ / tool).c_str()), 0) << tool;
    }
  }
  ProcessResult Require(const std::string& need) {
    ProcessOptions options;
    options.closedInput = true;
    // What the caller's environment chooses must not change what is looked for.
    options.env = {{"PATH", bin_.path()}, {"CXX", "g++"}, {"CMAKE_GENERATOR", ""}};
    return tvxtest::RunProgram({TOVRINAX_SOURCE_DIR "/scripts/require", need}, options);
  }

  // Googletest builds a new fixture for each test, so links and scripts of one case are never seen
  // by the next.
  TempDir bin_;
};

struct RequireCase {
  const char* name;
  std::string need;
  std::vector<std::string> tools;
  // Maps a tool's name to the script text after the #! line. Keep a name out of tools if it is
  // here, because bin_ would then already hold a link to the real tool under that name.
  std::map<std::string, std::string> fakes;  // scripts standing in for tools
  int status;
  // Compared as a whole, final newline included; empty means that nothing may be printed.
  std::string err;
};

void PrintTo(const RequireCase& c, std::ostream* os) {
  *os << c.name;
}

class RequireCaseTest : public RequireE2eTest, public testing::WithParamInterface<RequireCase> {};

TEST_P(RequireCaseTest, NamesWhatIsMissingInOneLine) {
  const RequireCase& c = GetParam();
  Provide(c.tools);
  for (const auto& [tool, text] : c.fakes) WriteScript(bin_ / tool, text);
  ProcessResult result = Require(c.need);
  EXPECT_EQ(result.exitStatus, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "");
}

const std::string kLine = "scripts/require: please install ";

// The fakes steer one check each. OldCmake answers with 3.20.6, just below the 3.21 that is asked
// for. The g++ of CompilerWithoutCpp20 refuses everything, while the one for the JSON library
// greps its standard input and fails only on source that mentions nlohmann, which is why that case
// also provides grep. NothingThere shows how several missing things are joined in one sentence,
// with one apt-get command for all their packages.
INSTANTIATE_TEST_SUITE_P(
    Machines, RequireCaseTest,
    testing::Values(
        RequireCase{"EverythingForTheBuild", "build", {"bash", "cmake", "make", "g++"}, {}, 0, ""},
        RequireCase{"TestsNeedTmux",
                    "test",
                    {"bash", "cmake", "make", "g++"},
                    {},
                    1,
                    kLine + "tmux (Debian, Ubuntu: apt-get install tmux)\n"},
        RequireCase{"OldCmake",
                    "build",
                    {"bash", "make", "g++"},
                    {{"cmake", "echo 'cmake version 3.20.6'\n"}},
                    1,
                    kLine + "CMake 3.21 or later (Debian, Ubuntu: apt-get install cmake)\n"},
        RequireCase{"CompilerWithoutCpp20",
                    "build",
                    {"bash", "cmake", "make"},
                    {{"g++", "exit 1\n"}},
                    1,
                    kLine + "g++ with C++20 (GCC 11 or later) (Debian, Ubuntu: apt-get install g++ "
                            "nlohmann-json3-dev)\n"},
        // A compiler that has C++20 but finds no header of the JSON library.
        RequireCase{
            "BuildNeedsTheJsonLibrary",
            "build",
            {"bash", "cmake", "make", "grep"},
            {{"g++", "if grep -q nlohmann; then exit 1; fi\nexit 0\n"}},
            1,
            kLine + "nlohmann-json 3 (Debian, Ubuntu: apt-get install nlohmann-json3-dev)\n"},
        RequireCase{"NothingThere",
                    "test",
                    {"bash"},
                    {},
                    1,
                    kLine + "CMake 3.21 or later, make, g++ with C++20 (GCC 11 or later) and tmux "
                            "(Debian, Ubuntu: apt-get install cmake make g++ nlohmann-json3-dev "
                            "libgtest-dev tmux)\n"},
        // The formatter alone: the tree is laid out as version 14 lays it out.
        RequireCase{"FormatterByItsVersionedName",
                    "format",
                    {"bash"},
                    {{"clang-format-14", "echo 'Debian clang-format version 14.0.6'\n"}},
                    0,
                    ""},
        RequireCase{"FormatterOfVersion14",
                    "format",
                    {"bash"},
                    {{"clang-format", "echo 'clang-format version 14.0.0'\n"}},
                    0,
                    ""},
        RequireCase{"FormatterOfAnotherVersion",
                    "format",
                    {"bash"},
                    {{"clang-format", "echo 'clang-format version 15.0.7'\n"}},
                    1,
                    kLine + "clang-format 14 (Debian, Ubuntu: apt-get install clang-format-14)\n"}),
    [](const testing::TestParamInfo<RequireCase>& test) { return std::string(test.param.name); });

// Every "@name" in text becomes the value of name.
std::string Filled(std::string text, const std::map<std::string, std::string>& values) {
  // Names are taken in sorted order, so no name may begin with another: with "a" and "ab", "@ab"
  // would be filled as the value of "a" followed by "b". The search goes on behind the inserted
  // value, so a value that contains its own key cannot loop forever.
  for (const auto& [name, value] : values) {
    const std::string key = "@" + name;
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// apt-get fails until its package lists are updated, then "installs" tmux.
TEST_F(RequireE2eTest, InstallsWithAptGetAsRoot) {
  Provide({"bash", "cmake", "make", "g++"});
  // Lies outside PATH, so the tmux in it stays unseen until the fake apt-get links it into bin_.
  TempDir elsewhere;
  WriteScript(elsewhere / "tmux", "exit 0\n");
  const std::string log = elsewhere / "apt.log";
  // Each call is logged before anything else, so failed calls show up too. The marker file is made
  // with the builtin ":" and a redirection, and ln is called by its full path, because bin_ holds
  // neither touch nor ln.
  WriteScript(bin_ / "apt-get", Filled(R"(echo "$DEBIAN_FRONTEND $*" >> '@log'
case "$1" in
  update) : > '@updated' ;;
  install) [ -e '@updated' ] || exit 100
    '@ln' -s '@tmux' '@bin/tmux' ;;
esac
)",
                                       {{"log", log},
                                        {"updated", elsewhere / "updated"},
                                        {"ln", Which("ln")},
                                        {"tmux", elsewhere / "tmux"},
                                        {"bin", bin_.path()}}));
  ProcessResult result = Require("test");
  // Without root the script only names what is missing. The log must read as empty, which shows
  // that the fake was never called.
  if (geteuid() != 0) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, kLine + "tmux (Debian, Ubuntu: apt-get install tmux)\n");
    EXPECT_EQ(tvxtest::ReadFile(log), "") << "apt-get is left alone without root";
    return;
  }
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // The first install exits with 100 because the marker is not there, update makes it, and the
  // second install links tmux. That gives three lines, each beginning with the value of
  // DEBIAN_FRONTEND.
  EXPECT_EQ(tvxtest::ReadFile(log),
            "noninteractive install -y -q tmux\n"
            "noninteractive update -q\n"
            "noninteractive install -y -q tmux\n");
  EXPECT_NE(result.err.find("scripts/require: installing tmux with apt-get"), std::string::npos)
      << result.err;
}

}  // namespace
