/*
 * Checks the one-line text of a failure and the search for the reason why a DOS path cannot be
 * used. FailureLine is fed details written by hand or made by HostFailure, while ExplainPath runs
 * against a fake host whose directories, permissions and drive mappings the fixture sets up. The
 * path tables go through Explain, which folds the returned detail into one string, so that a row
 * needs just the DOS path and the expected text. An empty string stands for a path with nothing
 * wrong.
 */
#include "fileservices/failure_detail.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fileservices/file_services.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

TEST(FailureLine, WhatPathAndReason) {
  EXPECT_EQ(
      FailureLine(
          {"copy to D:\\DOCS\\A.TXT", "/media/backup/docs/a.txt", "No space left on device"}),
      "tovrinax: copy to D:\\DOCS\\A.TXT: /media/backup/docs/a.txt: No space left on device\n");
  // An empty host path is left out together with its separator, so the reason follows directly
  // after what failed.
  EXPECT_EQ(FailureLine({"source directory D:\\", "", "drive D: is not mapped (TOVRINAX_DRIVES)"}),
            "tovrinax: source directory D:\\: drive D: is not mapped (TOVRINAX_DRIVES)\n");
  // What failed is code page 850 text; the line is UTF-8 ("Ä" is 8Eh).
  EXPECT_EQ(
      FailureLine(HostFailure("open \x8e.TXT", "/w/\xc3\xa4.txt", ENOENT)),
      std::string("tovrinax: open \xc3\x84.TXT: /w/\xc3\xa4.txt: ") + std::strerror(ENOENT) + "\n");
  // A host name's control characters never reach the terminal.
  EXPECT_EQ(FailureLine({"copy from A.TXT", "/w/\x1b[2Ja\tb\x7f.txt", "reason"}),
            "tovrinax: copy from A.TXT: /w/?[2Ja?b?.txt: reason\n");
}

// The current directory is /work, so a relative name such as DOCS\A.TXT leads to /work/docs/a.txt,
// while \WORK\DOCS starts at the root.
class ExplainPathTest : public ::testing::Test {
 protected:
  ExplainPathTest() {
    system.AddDirectory("/work/docs/sub");
    system.AddFile("/work/docs/a.txt", "A");
    system.AddFile("/work/docs/secret.txt", "S");
    system.SetUnreadable("/work/docs/secret.txt");
    system.AddSpecial("/work/docs/fifo");
    system.AddDirectory("/work/.hidden");
    system.AddDirectory("/media/backup/mail");
    system.SetCurrentDirectory("/work");
    // E: is mapped to a directory that is not created, which gives ENOENT on the mapping's target;
    // F: and Z: have no mapping and give a reason without a host path.
    system.SetEnvironment("TOVRINAX_DRIVES", "D=/media/backup;E=/media/gone");
  }

  // "host path: reason", or the reason alone; empty when nothing is wrong.
  std::string Explain(std::string_view dosPath, PathWanted wanted) {
    const FailureDetail detail = ExplainPath(dos, "what", dosPath, wanted);
    if (detail.empty()) return "";
    EXPECT_EQ(detail.what, "what");
    return detail.hostPath.empty() ? detail.reason : detail.hostPath + ": " + detail.reason;
  }

  // The reason is taken from strerror at run time, so the expected text follows the wording of the
  // C library in use.
  static std::string Because(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
  }

  // Must stay declared before dos, whose initializer takes it.
  host::FakeSystem system;
  host::DosView dos{system};
};

TEST_F(ExplainPathTest, Directories) {
  struct Case {
    const char* path;
    std::string explained;
  };
  // The host path told is the first part that fails, not the whole name: DOCS\NONE\DEEPER stops at
  // /work/docs/none.
  const Case cases[] = {
      {"NONE", Because("/work/none", ENOENT)},
      {"DOCS\\NONE\\DEEPER", Because("/work/docs/none", ENOENT)},
      {"\\WORK\\DOCS\\NONE", Because("/work/docs/none", ENOENT)},
      {"C:\\NOWHERE", Because("/nowhere", ENOENT)},
      {"C:DOCS\\NONE", Because("/work/docs/none", ENOENT)},
      {"DOCS\\A.TXT", Because("/work/docs/a.txt", ENOTDIR)},
      {"DOCS\\A.TXT\\SUB", Because("/work/docs/a.txt", ENOTDIR)},
      {"D:\\NONE", Because("/media/backup/none", ENOENT)},
      {"d:mail\\none", Because("/media/backup/mail/none", ENOENT)},
      {"E:\\DOCS", Because("/media/gone", ENOENT)},
      {"e:docs\\sub", Because("/media/gone", ENOENT)},
      {"F:\\DOCS", "drive F: is not mapped (TOVRINAX_DRIVES)"},
      {"f:", "drive F: is not mapped (TOVRINAX_DRIVES)"},
      {"DOCS\\*", "a wildcard in the name"},
      // Nothing wrong: nothing to tell.
      {"DOCS\\SUB", ""},
      {"D:\\MAIL", ""},
      {"..\\WORK", ""},
      {".HIDDEN", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Explain(c.path, PathWanted::Directory), c.explained) << c.path;
  }
}

TEST_F(ExplainPathTest, Files) {
  struct Case {
    const char* path;
    std::string explained;
  };
  const Case cases[] = {
      {"DOCS\\NONE.TXT", Because("/work/docs/none.txt", ENOENT)},
      {"NODIR\\A.TXT", Because("/work/nodir", ENOENT)},
      {"DOCS\\SUB", Because("/work/docs/sub", EISDIR)},
      {"DOCS\\SECRET.TXT", Because("/work/docs/secret.txt", EACCES)},
      {"DOCS\\FIFO", "/work/docs/fifo: not a regular file"},
      {"DOCS\\A.TXT\\", Because("/work/docs/a.txt", ENOTDIR)},
      {"Z:\\CARD.TXT", "drive Z: is not mapped (TOVRINAX_DRIVES)"},
      {"DOCS\\A.TXT", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Explain(c.path, PathWanted::File), c.explained) << c.path;
  }
}

// A path too long for the host is never cut into a shorter one to explain.
TEST_F(ExplainPathTest, APathTooLongForTheHostIsABadName) {
  // The first text has 5 + 4090 + 5 = 4100 bytes and the second 5 + 2 * 2046 = 4097. The third has
  // 4090 and would fit, but /work/docs/ makes it 11 + 4085 = 4096.
  const std::string tooLong = "longer than the 4095 bytes of a host path";
  // As text, counted in UTF-8 bytes (90h is an E with an accent, two bytes
  // there), and as the host path it leads to from the current directory.
  for (const std::string& path :
       {"DOCS\\" + std::string(4090, 'N') + "EXTRA", "DOCS\\" + std::string(2046, '\x90'),
        "DOCS\\" + std::string(4085, 'N')}) {
    EXPECT_EQ(Explain(path, PathWanted::Directory), tooLong) << path.size();
    EXPECT_EQ(Explain(path, PathWanted::File), tooLong) << path.size();
  }
  // Here the host path has 11 + 4078 = 4089 bytes, so the name is looked up and is merely missing.
  EXPECT_EQ(Explain("DOCS\\" + std::string(4078, 'N'), PathWanted::File),
            Because("/work/docs/" + std::string(4078, 'n'), ENOENT));
}

}  // namespace
}  // namespace tvx
