#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/process.h"

// Links planted by another user in a directory that a run as root reads:
// the run must not copy what that user could not read into a place they can.
namespace {

namespace fs = std::filesystem;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

constexpr uid_t kNobody = 65534;
const int64_t kTime = Utc(2021, 3, 4, 5, 6, 8);

// What uid 65534 reads of a file in a directory: the bytes, or "" when it may
// not open it. The directory is entered as root, so that the directories
// above it (a test's own, mode 0700) do not stand in the way.
std::string ReadAsNobody(const std::string& directory, const std::string& name) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (chdir(directory.c_str()) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) _exit(1);
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0 && write(pipeFds[1], buffer, static_cast<size_t>(got)) != got) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return bytes;
}

TEST(LinksE2eTest, AnotherUsersLinkToAFileTheyMayNotReadIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "planting links of another user needs root";
  const struct {
    const char* what;
    uid_t linkOwner;
    uid_t secretOwner;
    bool followed;
  } cases[] = {
      {"another user's link", kNobody, 0, false},
      {"root's link", 0, 0, true},
      {"a link of the file's owner", kNobody, kNobody, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvxtest::TempDir dir;
    tvxtest::MakeDirectories(dir / "private");
    tvxtest::MakeDirectories(dir / "src");
    tvxtest::MakeDirectories(dir / "dst");
    WriteFile(dir / "private/secret", "secret");
    ASSERT_EQ(chown((dir / "private/secret").c_str(), c.secretOwner, c.secretOwner), 0);
    fs::permissions(dir / "private/secret", fs::perms(0600));
    ASSERT_EQ(chown((dir / "private").c_str(), c.secretOwner, c.secretOwner), 0);
    fs::permissions(dir / "private", fs::perms(0700));
    fs::permissions(dir / "src", fs::perms(0777));
    fs::permissions(dir / "dst", fs::perms(0755));
    SetTime(dir / "private/secret", kTime);
    ASSERT_EQ(symlink((dir / "private/secret").c_str(), (dir / "src/a.txt").c_str()), 0);
    ASSERT_EQ(lchown((dir / "src/a.txt").c_str(), c.linkOwner, c.linkOwner), 0);
    WriteFile(dir / "dst/a.txt", "old");
    SetTime(dir / "dst/a.txt", kTime - 86400);
    ASSERT_EQ(chown((dir / "dst/a.txt").c_str(), kNobody, kNobody), 0);
    // A directory of the secret's, named through the same kind of link.
    ASSERT_EQ(symlink((dir / "private").c_str(), (dir / "src/d").c_str()), 0);
    ASSERT_EQ(lchown((dir / "src/d").c_str(), c.linkOwner, c.linkOwner), 0);
    WriteFile(dir / "cards.txt", "-F src\r\n-T dst\r\nA.TXT\r\n-F src/d\r\n-T dst\r\nSECRET\r\n");

    tvxtest::ProcessOptions options;
    options.workDir = dir.path();
    options.closedInput = true;
    const tvxtest::ProcessResult result =
        tvxtest::RunProgram({tvxtest::TovrinaxBinary(), "cards.txt", "/Q"}, options);

    const std::string passedOver = ": a link owned by another user, not followed\n";
    if (c.followed) {
      EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
      EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "secret");
      EXPECT_EQ(result.err.find(passedOver), std::string::npos) << result.err;
    } else {
      // The source directory named through the link does not exist.
      EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
      EXPECT_NE(result.out.find("Source subdirectory SRC/D\\ does not exist"), std::string::npos)
          << result.out;
      EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "old");
      EXPECT_EQ(ReadAsNobody(dir / "dst", "a.txt"), "old");
      EXPECT_FALSE(fs::exists(dir / "dst/secret"));
      EXPECT_NE(result.err.find("tovrinax: " + (dir / "src/a.txt") + passedOver), std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("tovrinax: " + (dir / "src/d") + passedOver), std::string::npos)
          << result.err;
    }
  }
}

}  // namespace
