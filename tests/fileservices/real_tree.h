/*
 * Gives a test a private directory on the host and the means to fill and inspect it. The helpers
 * take paths relative to the root: Path gives the host form, and Dos the upper-case form a DOS
 * program would use. The directory lasts as long as the object, whose destructor removes it with
 * its contents.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/dosview/codepage.h"

namespace tvx::testing {

// A fresh temporary directory on the host, removed with everything in it.
class RealTree {
 public:
  RealTree() {
    const char* base = getenv("TOVRINAX_TEST_TMP");
    std::string parent = base != nullptr && *base != '\0' ? base : "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    std::string pattern = parent + "/fs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp under " << parent;
      pattern = "/tmp";
    }
    // Dos puts "C:" straight before the root, so the root must be absolute; canonical also
    // resolves links in it.
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~RealTree() {
    std::error_code ignored;
    // Give back what a test took away, so that the tree can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
      // chmod follows links, so links are passed over to leave what they point to alone.
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        chmod(entry.path().c_str(), 0700);
    }
    chmod(root_.c_str(), 0700);
    std::filesystem::remove_all(root_, ignored);
  }
  RealTree(const RealTree&) = delete;
  RealTree& operator=(const RealTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // The DOS form of a host path below the tree: upper case code page 850 with "\".
  std::string Dos(const std::string& relative = "") const {
    std::string dos = "C:" + host::Cp850UpperCase(host::Utf8ToCp850(root_));
    if (!relative.empty()) dos += "/" + host::Cp850UpperCase(host::Utf8ToCp850(relative));
    for (char& c : dos) {
      if (c == '/') c = '\\';
    }
    return dos;
  }

  void File(const std::string& relative, const std::string& contents = "x", mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    int fd = open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
    // The umask may have taken bits from the mode given to open; chmod sets it in full.
    chmod(Path(relative).c_str(), mode);
  }
  void Directory(const std::string& relative) {
    std::filesystem::create_directories(Path(relative));
  }
  void SetMtime(const std::string& relative, time_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, Path(relative).c_str(), times, 0), 0);
  }
  struct stat Stat(const std::string& relative) const {
    struct stat st {};
    // A failed stat is reported but the test runs on with a zeroed result; ASSERT_EQ could not be
    // used in a function that returns a value.
    EXPECT_EQ(stat(Path(relative).c_str(), &st), 0) << relative;
    return st;
  }

 private:
  std::string root_;
};

}  // namespace tvx::testing
