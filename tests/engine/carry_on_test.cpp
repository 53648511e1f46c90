// Every way a single copy can fail, in a run of three files whose second
// fails: under /C the run goes on and exits 2, the failed file is exactly as
// it was and counted nowhere; without /C the run stops there as it always has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/control_card.h"
#include "engine/run.h"
#include "support/fake/fake_system.h"
#include "support/fake/faulty_system.h"
#include "support/hidden_names.h"
#include "support/text_lines.h"

namespace tvx {
namespace {

using Call = host::FaultySystem::Call;

constexpr int64_t kSourceTime = 737'473'558;  // 1993-05-15 13:45:58
constexpr int64_t kOldTime = kSourceTime - 86400;
const std::string kFailing = "/work/src/sub/b.txt";
const std::string kFailingCopy = "/work/dst/sub/b.txt";

// Makes one operation fail in the copy of one source: the first call of it
// made once that source is opened for reading.
class FaultInCopyOf : public host::FaultySystem {
 public:
  FaultInCopyOf(System& inner, std::string source, Call call, int error)
      : FaultySystem(inner), source_(std::move(source)), call_(call), error_(error) {}

  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    if (path == source_ && !armed_) {
      armed_ = true;
      FailCall(call_, static_cast<int>(std::ranges::count(calls(), call_)) + 1, error_);
    }
    return FaultySystem::OpenForReading(path, fd, info);
  }

 private:
  std::string source_;
  Call call_;
  int error_;
  bool armed_ = false;
};

struct Fault {
  Call call;
  int error;
};

struct FailureCase {
  const char* name;
  bool replacing;  // the destination of the failing file exists
  std::function<void(host::FakeSystem&)> setup;
  std::optional<Fault> fault;
  int stopStatus;  // the exit status without /C
  int error;       // what standard error tells
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<std::string> list;
  bool faultHit = true;
};

const std::string kCard = "-S SRC\r\n-D DST\r\nA.TXT\r\nSUB\\B.TXT\r\nC.TXT\r\n";

// A.TXT, SUB\B.TXT and C.TXT, to be copied in that order from /work/src to
// /work/dst.
void BuildTree(host::FakeSystem& fake, bool replacing, const std::string& card = kCard) {
  fake.SetNow({2026, 3, 1, 9, 30, 0, 0});
  fake.AddDirectory("/work/src/sub");
  fake.AddDirectory("/work/dst/sub");
  fake.AddFile("/work/src/a.txt", "A", kSourceTime);
  fake.AddFile(kFailing, std::string(30000, 'b'), kSourceTime);
  fake.AddFile("/work/src/c.txt", "C", kSourceTime);
  if (replacing) fake.AddFile(kFailingCopy, "old B", kOldTime, 0640);
  fake.AddFile("/work/card.txt", card);
  fake.SetCurrentDirectory("/work");
}

// The run over that tree, the list going to /work/out.lst.
Outcome RunOver(const FailureCase& c, host::FakeSystem& fake, const std::string& options) {
  BuildTree(fake, c.replacing);
  if (c.setup) c.setup(fake);
  fake.EndKeys();
  FaultInCopyOf faulty(fake, kFailing, c.fault ? c.fault->call : Call::Stat,
                       c.fault ? c.fault->error : 0);
  host::System& system = c.fault ? static_cast<host::System&>(faulty) : fake;
  Outcome outcome;
  outcome.status = RunProgram(system, "CARD.TXT /FOUT.LST" + options);
  if (c.fault) outcome.faultHit = faulty.faultHit();
  outcome.out = fake.StdoutBytes();
  outcome.err = fake.StderrBytes();
  outcome.list = tvxtest::CrLfLines(fake.Contents("/work/out.lst"));
  return outcome;
}

std::string Disposition(const std::string& line) {
  return line.size() >= 80 ? line.substr(58, 22) : line;
}

// The failing file's destination is exactly as it was, and nothing of the
// copy is left in either directory.
void ExpectUntouched(const FailureCase& c, const host::FakeSystem& fake) {
  if (c.replacing) {
    EXPECT_EQ(fake.Contents(kFailingCopy), "old B");
    const host::FileInfo info = fake.InfoOf(kFailingCopy);
    EXPECT_EQ(info.mtimeSeconds, kOldTime);
    EXPECT_EQ(info.permissions & 0777,
              c.name == std::string("destination read-only") ? 0444u : 0640u);
  } else {
    EXPECT_FALSE(fake.Exists(kFailingCopy));
  }
  EXPECT_EQ(tvxtest::HiddenNames(fake, "/work/dst/sub"), std::vector<std::string>{});
  EXPECT_EQ(tvxtest::HiddenNames(fake, "/work/dst"), std::vector<std::string>{});
}

class CarryOnTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CarryOnTest, UnderCTheRunGoesOnAndExitsTwo) {
  const FailureCase& c = GetParam();
  host::FakeSystem fake;
  const Outcome got = RunOver(c, fake, " /C");
  ASSERT_TRUE(got.faultHit) << "the copy never reached the operation";
  EXPECT_EQ(got.status, 2) << got.out;
  EXPECT_EQ(fake.Contents("/work/dst/a.txt"), "A");
  EXPECT_EQ(fake.Contents("/work/dst/c.txt"), "C") << "the file after the failed one is copied";
  EXPECT_EQ(fake.InfoOf("/work/dst/c.txt").mtimeSeconds, kSourceTime);
  ExpectUntouched(c, fake);
  ASSERT_EQ(got.list.size(), 3u);
  EXPECT_EQ(Disposition(got.list[0]), "Copied:  Not there bef");
  EXPECT_EQ(Disposition(got.list[1]), "Copy failed           ");
  EXPECT_EQ(Disposition(got.list[2]), "Copied:  Not there bef");
  EXPECT_NE(got.out.find("  Copy failed"), std::string::npos);
  // One line on standard error, for the failed copy, with the system's reason.
  EXPECT_EQ(std::ranges::count(got.err, '\n'), 1) << got.err;
  EXPECT_NE(got.err.find("tovrinax: copy "), std::string::npos) << got.err;
  EXPECT_NE(got.err.find(std::strerror(c.error)), std::string::npos) << got.err;
  // Counted nowhere: two files created, two bytes copied.
  EXPECT_NE(got.out.find("Files created   2  Updated   2  Skipped   0  Bytes copied          2"),
            std::string::npos)
      << got.out;
}

TEST_P(CarryOnTest, WithoutCTheRunStopsAtTheFailedCopy) {
  const FailureCase& c = GetParam();
  host::FakeSystem fake;
  const Outcome got = RunOver(c, fake, "");
  ASSERT_TRUE(got.faultHit) << "the copy never reached the operation";
  EXPECT_EQ(got.status, c.stopStatus) << got.out;
  EXPECT_EQ(fake.Contents("/work/dst/a.txt"), "A");
  EXPECT_FALSE(fake.Exists("/work/dst/c.txt")) << "nothing after the failed copy is tried";
  ExpectUntouched(c, fake);
  ASSERT_EQ(got.list.size(), 2u);
  EXPECT_EQ(Disposition(got.list[1]), "Copy failed           ");
  if (c.stopStatus == 1) {
    EXPECT_NE(got.out.find("  Copy failed"), std::string::npos) << got.out;
  } else {
    EXPECT_NE(got.out.find(" in module TOVRINAX"), std::string::npos) << got.out;
  }
}

void Unwritable(host::FakeSystem& fake) {
  fake.SetPermissionsOf("/work/dst/sub", 0555);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CarryOnTest,
    testing::Values(
        FailureCase{"source unreadable", false,
                    [](host::FakeSystem& fake) { fake.SetUnreadable(kFailing); }, std::nullopt, 255,
                    EACCES},
        FailureCase{"source vanished", true, nullptr, Fault{Call::OpenForReading, ENOENT}, 1,
                    ENOENT},
        FailureCase{"source read error", true, nullptr, Fault{Call::Read, EIO}, 255, EIO},
        FailureCase{"destination read-only", true,
                    [](host::FakeSystem& fake) { fake.SetPermissionsOf(kFailingCopy, 0444); },
                    std::nullopt, 255, EACCES},
        FailureCase{"destination in an unwritable directory", false, Unwritable, std::nullopt, 255,
                    EACCES},
        FailureCase{"replacement in an unwritable directory", true, Unwritable, std::nullopt, 255,
                    EACCES},
        FailureCase{"destination path too long", false, nullptr,
                    Fault{Call::LinkUnnamedAt, ENAMETOOLONG}, 255, ENAMETOOLONG},
        FailureCase{"disk full", true, [](host::FakeSystem& fake) { fake.SetDiskCapacity(45000); },
                    std::nullopt, 255, ENOSPC},
        FailureCase{"quota full", false, nullptr, Fault{Call::Write, EDQUOT}, 255, EDQUOT},
        FailureCase{"name refused by the file system on create", false,
                    [](host::FakeSystem& fake) { fake.EnableUnnamedFiles(false); },
                    Fault{Call::OpenAt, EINVAL}, 255, EINVAL},
        FailureCase{"name refused by the file system on link", false, nullptr,
                    Fault{Call::LinkUnnamedAt, EINVAL}, 255, EINVAL},
        FailureCase{"rename over the destination refused", true, nullptr,
                    Fault{Call::RenameAt, EIO}, 255, EIO},
        FailureCase{"stamp refused", true, nullptr, Fault{Call::SetModificationTime, EPERM}, 1,
                    EPERM}),
    [](const testing::TestParamInfo<FailureCase>& param) {
      std::string name;
      for (const char ch : std::string(param.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      }
      return name;
    });

// What concerns the whole run still stops it under /C.
class RaisesSignalInCopyOf : public host::FaultySystem {
 public:
  RaisesSignalInCopyOf(host::FakeSystem& inner, std::string source)
      : FaultySystem(inner), fake_(inner), source_(std::move(source)) {}
  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    if (path == source_) fake_.RaiseSignal(SIGTERM);
    return FaultySystem::OpenForReading(path, fd, info);
  }

 private:
  host::FakeSystem& fake_;
  std::string source_;
};

TEST(CarryOn, ASignalDuringACopyStillEndsTheRun) {
  host::FakeSystem fake;
  BuildTree(fake, true);
  fake.EndKeys();
  RaisesSignalInCopyOf signalling(fake, kFailing);
  EXPECT_EQ(RunProgram(signalling, "CARD.TXT /FOUT.LST /C"), 128 + SIGTERM);
  EXPECT_EQ(fake.Contents(kFailingCopy), "old B");
  EXPECT_FALSE(fake.Exists("/work/dst/c.txt"));
  EXPECT_EQ(tvxtest::HiddenNames(fake, "/work/dst/sub"), std::vector<std::string>{});
}

// Room for the two small copies and not for the big one, nor for the list.
void RoomForTheSmallCopiesOnly(host::FakeSystem& fake) {
  fake.SetDiskCapacity(30000 + 2 + 60 + 50);
}

TEST(CarryOn, AFileListFileThatCannotBeWrittenStillStopsTheRun) {
  const FailureCase c{"disk full", false, RoomForTheSmallCopiesOnly, std::nullopt, 0, 0};
  host::FakeSystem fake;
  const Outcome got = RunOver(c, fake, " /C");
  EXPECT_EQ(got.status, 255) << got.out;
  EXPECT_EQ(fake.Contents("/work/dst/c.txt"), "C");
  EXPECT_NE(got.err.find("copy to DST\\SUB\\B.TXT"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("OUT.LST"), std::string::npos) << got.err;
}

// The file list file as a source cannot be opened while the run writes it:
// that fails its copy alone, not the run.
TEST(CarryOn, TheFileListFileAsASourceFailsItsCopyAlone) {
  for (const bool carryOn : {false, true}) {
    SCOPED_TRACE(carryOn ? "under /C" : "without /C");
    host::FakeSystem fake;
    BuildTree(fake, false, "-S SRC\r\n-D DST\r\nA.TXT\r\nOUT.LST\r\nC.TXT\r\n");
    fake.EndKeys();
    const int status =
        RunProgram(fake, std::string("CARD.TXT /FSRC\\OUT.LST") + (carryOn ? " /C" : ""));
    EXPECT_EQ(status, carryOn ? 2 : 255) << fake.StdoutBytes();
    EXPECT_FALSE(fake.Exists("/work/dst/out.lst"));
    EXPECT_EQ(fake.Exists("/work/dst/c.txt"), carryOn);
    EXPECT_NE(fake.StderrBytes().find("tovrinax: copy from SRC\\OUT.LST: /work/src/out.lst: "),
              std::string::npos)
        << fake.StderrBytes();
    EXPECT_EQ(tvxtest::HiddenNames(fake, "/work/dst"), std::vector<std::string>{});
  }
}

// The screen of a run that goes on: "  Copy failed" where the stop shows it,
// with the bell, blanked when the next file's name is shown.
TEST(CarryOn, CopyFailedStandsOnTheScreenTillTheNextFile) {
  for (const bool failingIsLast : {false, true}) {
    SCOPED_TRACE(failingIsLast ? "the failing file last" : "a file after it");
    host::FakeSystem fake;
    fake.SetStdoutTerminal(true);
    fake.SetEnvironment("TERM", "xterm");
    fake.SetStderrSharesStdoutTerminal(true);
    BuildTree(fake, false,
              failingIsLast ? "-S SRC\r\n-D DST\r\nA.TXT\r\nSUB\\B.TXT\r\n"
                            : "-S SRC\r\n-D DST\r\nSUB\\B.TXT\r\nC.TXT\r\n");
    fake.SetUnreadable(kFailing);
    fake.EndKeys();
    tvx::Run run(fake, "CARD.TXT /C");
    EXPECT_EQ(run.frame.Run([&] { RunUpdate(run); }).value_or(-1), 2);
    const std::string row = run.frame.screen().RowText(6);
    EXPECT_EQ(std::ranges::count(fake.StdoutBytes(), '\a'), 1);
    EXPECT_EQ(fake.StderrBytes(), "") << "not on the terminal of the screen";
    if (failingIsLast) {
      EXPECT_EQ(row.substr(49, 13), "  Copy failed") << row;
      EXPECT_EQ(row.substr(0, 21), "File name:  B.TXT    ") << row;
    } else {
      EXPECT_EQ(row.find("failed"), std::string::npos) << row;
      EXPECT_EQ(row.substr(0, 17), "File name:  C.TXT") << row;
    }
  }
}

}  // namespace
}  // namespace tvx
