#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace host {
namespace {

constexpr uint32_t kAnother = 3000;  // neither the fake host's user nor root

// What the walk tells, in the words of the enum.
const char* StopName(WalkStop stop) {
  switch (stop) {
    case WalkStop::NoComponent:
      return "NoComponent";
    case WalkStop::Reached:
      return "Reached";
    case WalkStop::NoDrive:
      return "NoDrive";
    case WalkStop::TooLong:
      return "TooLong";
    case WalkStop::Wildcard:
      return "Wildcard";
    case WalkStop::BadName:
      return "BadName";
    case WalkStop::Missing:
      return "Missing";
    case WalkStop::NotADirectory:
      return "NotADirectory";
    case WalkStop::LinkNotFollowed:
      return "LinkNotFollowed";
    case WalkStop::Unreadable:
      return "Unreadable";
  }
  return "?";
}

struct ReportCase {
  std::string path;
  WalkStop stop;
  size_t component;
  std::string componentName;
  std::string hostPath;
  int error;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.path.substr(0, 40) << " (" << c.path.size() << ")";
}

class WalkReportFixture : public ::testing::Test {
 protected:
  WalkReportFixture() {
    system.AddFile("/work/top.txt", "T");
    system.AddSpecial("/work/fifo");
    system.AddFile("/work/docs/a.txt", "A");
    system.AddFile("/work/docs/sub/b.txt", "B");
    system.AddFile("/private/dir/in.txt", "I");
    system.SetOwnerOf("/private/dir", 2000, 2000);
    system.AddLink("/work/link", "/private/dir", kAnother);
    system.AddLink("/work/docs/link", "/private/dir", kAnother);
    system.AddLink("/media/backup/link", "/private/dir", kAnother);
    system.AddFile("/media/backup/mail/m.txt", "M");
    system.SetCurrentDirectory("/work");
    system.SetEnvironment("TOVRINAX_DRIVES", "D=/media/backup;E=/media/gone");
  }

  FakeSystem system;
  DosView dos{system};
};

class WalkReportTest : public WalkReportFixture,
                       public ::testing::WithParamInterface<ReportCase> {};

TEST_P(WalkReportTest, TellsWhereAndWhyTheWalkStopped) {
  const ReportCase& c = GetParam();
  // The walk remembered from a lookup before does not stand in for the steps.
  dos.Resolve(c.path);
  const WalkReport report = dos.Explain(c.path);
  EXPECT_EQ(StopName(report.stop), std::string(StopName(c.stop)));
  EXPECT_EQ(report.component, c.component);
  EXPECT_EQ(report.componentName, c.componentName);
  EXPECT_EQ(report.hostPath, c.hostPath);
  EXPECT_EQ(report.error, c.error) << std::strerror(report.error);
}

const std::string kLongName(4085, 'N');

INSTANTIATE_TEST_SUITE_P(
    Stops, WalkReportTest,
    ::testing::Values(
        // A missing component, first, in the middle, last, on another drive.
        ReportCase{"NONE\\A.TXT", WalkStop::Missing, 0, "NONE", "/work/none", ENOENT},
        ReportCase{"DOCS\\NONE\\A.TXT", WalkStop::Missing, 1, "NONE", "/work/docs/none", ENOENT},
        ReportCase{"DOCS\\SUB\\NONE.TXT", WalkStop::Missing, 2, "NONE.TXT",
                   "/work/docs/sub/none.txt", ENOENT},
        ReportCase{"d:mail\\none", WalkStop::Missing, 1, "none", "/media/backup/mail/none", ENOENT},
        ReportCase{"DOCS\\NONE\\", WalkStop::Missing, 1, "NONE", "/work/docs/none", ENOENT},
        // A file where a directory is wanted.
        ReportCase{"TOP.TXT\\X", WalkStop::NotADirectory, 0, "TOP.TXT", "/work/top.txt", ENOTDIR},
        ReportCase{"DOCS\\A.TXT\\X\\Y", WalkStop::NotADirectory, 1, "A.TXT", "/work/docs/a.txt",
                   ENOTDIR},
        ReportCase{"DOCS\\A.TXT\\..\\SUB", WalkStop::NotADirectory, 1, "A.TXT", "/work/docs/a.txt",
                   ENOTDIR},
        ReportCase{"DOCS\\A.TXT\\", WalkStop::NotADirectory, 1, "A.TXT", "/work/docs/a.txt",
                   ENOTDIR},
        ReportCase{"D:\\MAIL\\M.TXT\\X", WalkStop::NotADirectory, 1, "M.TXT",
                   "/media/backup/mail/m.txt", ENOTDIR},
        // A link of another user, on the way or last.
        ReportCase{"LINK\\IN.TXT", WalkStop::LinkNotFollowed, 0, "LINK", "/work/link", 0},
        ReportCase{"DOCS\\LINK\\IN.TXT", WalkStop::LinkNotFollowed, 1, "LINK", "/work/docs/link",
                   0},
        ReportCase{"DOCS\\LINK", WalkStop::LinkNotFollowed, 1, "LINK", "/work/docs/link", 0},
        ReportCase{"D:\\LINK\\IN.TXT", WalkStop::LinkNotFollowed, 0, "LINK", "/media/backup/link",
                   0},
        // A drive not mapped, or mapped to nothing.
        ReportCase{"F:\\DOCS", WalkStop::NoDrive, 0, "", "", 0},
        ReportCase{"f:", WalkStop::NoDrive, 0, "", "", 0},
        ReportCase{"E:\\DOCS", WalkStop::Unreadable, 0, "DOCS", "/media/gone", ENOENT},
        ReportCase{"e:docs\\sub", WalkStop::Unreadable, 0, "docs", "/media/gone", ENOENT},
        // Too long as text, and as the host path of a component in the
        // middle and last.
        ReportCase{"DOCS\\" + std::string(4090, 'N') + "EXTRA", WalkStop::TooLong, 0, "", "", 0},
        ReportCase{"DOCS\\" + kLongName + "\\X", WalkStop::TooLong, 1, kLongName, "", 0},
        ReportCase{"DOCS\\" + kLongName, WalkStop::TooLong, 1, kLongName, "", 0},
        // Names that cannot be: a wildcard anywhere stops before the walk;
        // another bad character stops at its component, unless one before
        // it fails first.
        ReportCase{"NONE\\*.TXT", WalkStop::Wildcard, 0, "", "", 0},
        ReportCase{"D:?", WalkStop::Wildcard, 0, "", "", 0},
        ReportCase{"A\x7F\\X", WalkStop::BadName, 0, "A\x7F", "/work", EACCES},
        ReportCase{"DOCS\\A\x7F\\X", WalkStop::BadName, 1, "A\x7F", "/work/docs", EACCES},
        ReportCase{"D:\\MAIL\\M\x7F.TXT", WalkStop::BadName, 1, "M\x7F.TXT", "/media/backup/mail",
                   EACCES},
        ReportCase{"NONE\\A\x7F", WalkStop::Missing, 0, "NONE", "/work/none", ENOENT},
        // Where the walk got to the end.
        ReportCase{"DOCS\\SUB\\B.TXT", WalkStop::Reached, 2, "B.TXT", "/work/docs/sub/b.txt", 0},
        ReportCase{"D:\\MAIL", WalkStop::Reached, 0, "MAIL", "/media/backup/mail", 0},
        ReportCase{"..\\WORK\\.", WalkStop::Reached, 2, ".", "/work", 0},
        ReportCase{"C:\\", WalkStop::NoComponent, 0, "", "", 0},
        ReportCase{"", WalkStop::NoComponent, 0, "", "", 0}));

// What the walk found at its end, and that the path named a directory.
TEST_F(WalkReportFixture, TheEntryReachedAndATrailingSeparator) {
  WalkReport report = dos.Explain("DOCS\\SUB\\");
  EXPECT_EQ(report.stop, WalkStop::Reached);
  EXPECT_EQ(report.info.type, FileType::Directory);
  EXPECT_TRUE(report.directoryNamed);
  EXPECT_EQ(report.hostDirectory, "/work/docs");
  report = dos.Explain("DOCS\\A.TXT");
  EXPECT_EQ(report.info.type, FileType::Regular);
  EXPECT_FALSE(report.directoryNamed);
  // Neither a file nor a directory, which leads nowhere else.
  report = dos.Explain("FIFO");
  EXPECT_EQ(report.stop, WalkStop::Reached);
  EXPECT_EQ(report.info.type, FileType::Other);
  EXPECT_EQ(report.error, 0);
}

}  // namespace
}  // namespace host
