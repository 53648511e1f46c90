// Every host operation that a copy makes, made to fail in turn with each error
// that matters, for every kind of copy: whatever fails, the destination is the
// old file as it was or the complete new one, no temporary file is left, the
// run ends as it must, and the file list file's last line is true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "engine/run.h"
#include "engine/update_pass.h"
#include "support/fake/fake_system.h"
#include "support/fake/faulty_system.h"
#include "support/run_ending.h"
#include "support/text_lines.h"

namespace tvx {
namespace {

using Call = host::FaultySystem::Call;

constexpr int64_t kSourceTime = 737'473'558;  // 1993-05-15 13:45:58
constexpr int32_t kSourceNanos = 123'456'789;
constexpr int64_t kOldTime = kSourceTime - 86400;
constexpr uint32_t kOldOwner = 12345;
constexpr uint32_t kOldGroup = 54321;
constexpr uint32_t kUs = 1000;

struct CopyKind {
  std::string name;
  bool replacing;
  bool unnamedFiles;
  bool kernelCopy;
  size_t size;
  bool sparse = false;
  // Root replacing another user's set-user-ID program; else the file is ours.
  bool privileged = false;
  // A killed run's temporary file for the destination stands beside it.
  bool abandoned = false;
  // The destination is on a network or FUSE file system.
  bool slow = false;
};

void PrintTo(const CopyKind& kind, std::ostream* out) {
  *out << kind.name;
}

const CopyKind kKinds[] = {
    {"new file", false, true, false, 30000},
    {"new file through a named temporary file", false, false, false, 30000},
    {"replacement", true, true, false, 30000, false, false, true},
    {"replacement through a named temporary file", true, false, false, 30000, false, false, true},
    {"new file on a slow file system", false, false, false, 30000, false, false, false, true},
    {"replacement on a slow file system", true, false, false, 30000, false, false, true, true},
    {"replacement of a set-user-ID program by root", true, true, false, 30000, false, true},
    {"large, copied by the kernel", true, true, true, (size_t{16} << 20) + 12001},
    {"large, copied by hand", true, true, false, 12 * 12000 + 7},
    {"sparse", true, true, true, 5 * 12000 + 7, true},
};

std::string SourceContents(const CopyKind& kind) {
  std::string bytes(kind.size, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A sparse source has whole blocks of zeros, which become holes.
    if (!kind.sparse || (i / 12000) % 2 == 1) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  }
  return bytes;
}

// The errors tried at every operation, and those that only some can give.
std::vector<int> ErrorsFor(Call call) {
  std::vector<int> errors = {EIO, ENOSPC, EDQUOT, EACCES, EPERM, EEXIST, EXDEV, EMFILE};
  switch (call) {
    case Call::Lock:
      errors.insert(errors.end(), {EWOULDBLOCK, ENOLCK});
      break;
    case Call::OpenUnnamedAt:
      errors.push_back(EOPNOTSUPP);
      break;
    case Call::CopyRange:
    case Call::RenameNewAt:  // a file system that cannot rename to a new name only
      errors.insert(errors.end(), {ENOSYS, EINVAL});
      break;
    default:
      break;
  }
  return errors;
}

struct Fault {
  Call call;
  int nth;
  int error;
};

struct Outcome {
  int exitStatus = 0;
  std::string stdoutBytes;
  std::vector<std::string> listLines;
  bool destExists = false;
  std::string destContents;
  host::FileInfo dest;
  std::vector<std::string> hidden;
  int openFiles = 0;
  bool sourceIntact = false;
  std::vector<Call> calls;  // every file operation up to the end of the pass
  bool faultHit = false;
  std::string stderrBytes;
  int64_t failedCopies = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  return tvxtest::CrLfLines(text);
}

// carryOn: the run goes on past a failed copy (/C).
Outcome RunCopy(const CopyKind& kind, const std::string& contents,
                const std::optional<Fault>& fault, bool carryOn = false) {
  host::FakeSystem fake;
  fake.EnableUnnamedFiles(kind.unnamedFiles);
  fake.EnableCopyRange(kind.kernelCopy);
  if (kind.privileged) fake.SetIdentity(0, 0, {}, true);
  // The source gives all that the set-user-ID program gives the group and others.
  fake.AddFile("/src/data.bin", contents, kSourceTime, kind.privileged ? 0755 : 0644);
  fake.SetModificationTimeOf("/src/data.bin", kSourceTime, kSourceNanos);
  if (kind.sparse) fake.MarkSparse("/src/data.bin");
  fake.AddDirectory("/dst");
  if (kind.replacing) {
    fake.AddFile("/dst/data.bin", "old contents", kOldTime, kind.privileged ? 04755 : 0640);
    if (kind.privileged) fake.SetOwnerOf("/dst/data.bin", kOldOwner, kOldGroup);
  }
  if (kind.abandoned) fake.AddFile("/dst/.data.bin.1.tvx-tmp", "stale", 0);
  if (kind.slow) {
    fake.SetSlowFileSystem("/dst");
    // The fake host serves one thread: no look-ahead.
    fake.SetEnvironment("TOVRINAX_THREADS", "1");
  }
  fake.AddDirectory("/lists");

  host::FaultySystem faulty(fake);
  if (fault) faulty.FailCall(fault->call, fault->nth, fault->error);
  Outcome outcome;
  {
    tvx::Run run(faulty, "");
    if (carryOn) run.options.carryOn = "Y";
    run.options.listFileName = "C:\\LISTS\\OUT.LST";
    run.frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
    run.sourceDir = "C:\\SRC\\";
    run.destDir = "C:\\DST\\";
    outcome.exitStatus = tvxtest::Ending(run.frame, [&] { UpdateFileSpec(run, "DATA.BIN"); });
    outcome.calls = faulty.calls();
    outcome.failedCopies = run.failedCopies;
    if (outcome.exitStatus == -1) run.frame.channels().CloseAllChannels();
  }
  outcome.faultHit = faulty.faultHit();
  outcome.stdoutBytes = fake.StdoutBytes();
  outcome.stderrBytes = fake.StderrBytes();
  outcome.listLines = Lines(fake.Contents("/lists/out.lst"));
  outcome.destExists = fake.Exists("/dst/data.bin");
  outcome.destContents = fake.Contents("/dst/data.bin");
  outcome.dest = fake.InfoOf("/dst/data.bin");
  for (const std::string& name : fake.Names("/dst")) {
    if (name[0] == '.') outcome.hidden.push_back(name);
  }
  outcome.openFiles = fake.OpenFileCount();
  const host::FileInfo source = fake.InfoOf("/src/data.bin");
  outcome.sourceIntact = fake.Contents("/src/data.bin") == contents &&
                         source.mtimeSeconds == kSourceTime &&
                         source.mtimeNanoseconds == kSourceNanos;
  return outcome;
}

std::string Disposition(const std::string& line) {
  return line.size() >= 80 ? line.substr(58, 22) : line;
}

// What must hold after the run whatever failed.
void CheckOutcome(const CopyKind& kind, const std::string& contents, const Fault& fault,
                  const Outcome& got, bool staleMayStay) {
  ASSERT_TRUE(got.faultHit) << "the run never reached the operation";
  EXPECT_TRUE(got.sourceIntact);
  EXPECT_EQ(got.openFiles, 0);
  if (staleMayStay) {
    EXPECT_TRUE(got.hidden.empty() ||
                got.hidden == std::vector<std::string>{".data.bin.1.tvx-tmp"});
  } else {
    EXPECT_TRUE(got.hidden.empty()) << got.hidden.front();
  }
  ASSERT_FALSE(got.listLines.empty());
  const std::string last = Disposition(got.listLines.back());
  const std::string copied = kind.replacing ? "Copied:  Newer date   " : "Copied:  Not there bef";

  const std::string stopLine =
      std::string(ErrorMessage(RunErrorForHostError(fault.error))) + " in module TOVRINAX";
  switch (got.exitStatus) {
    case -1:  // the run went on: the copy was made
      EXPECT_EQ(last, copied);
      EXPECT_TRUE(got.destContents == contents) << "the copy is not complete";
      // Only a copy with its source's stamp takes the destination's place.
      EXPECT_NE(fault.call, Call::SetModificationTime);
      EXPECT_EQ(got.dest.mtimeSeconds, kSourceTime);
      EXPECT_EQ(got.dest.mtimeNanoseconds, kSourceNanos);
      // The permissions are set unchecked (FAT keeps none): a failure leaves
      // the owner-only permissions of the making.
      if (kind.privileged && fault.call == Call::SetOwner) {
        // The group was kept, not the owner: the set-ID bit is gone.
        EXPECT_EQ(got.dest.owner, 0u);
        EXPECT_EQ(got.dest.group, kOldGroup);
        EXPECT_EQ(got.dest.permissions, 0755u);
      } else if (kind.replacing) {
        EXPECT_EQ(got.dest.owner, kind.privileged ? kOldOwner : kUs);
        EXPECT_EQ(got.dest.group, kind.privileged ? kOldGroup : kUs);
        const uint32_t want = kind.privileged ? 04755u : 0640u;
        if (fault.call == Call::SetPermissions) {
          EXPECT_EQ(got.dest.permissions & ~want, 0u) << std::oct << got.dest.permissions;
        } else {
          EXPECT_EQ(got.dest.permissions, want) << std::oct << got.dest.permissions;
        }
      } else {
        EXPECT_EQ(got.dest.permissions, 0644u);
      }
      return;
    case 1:  // "  Copy failed"
      EXPECT_NE(got.stdoutBytes.find("  Copy failed"), std::string::npos);
      break;
    case 255:  // the run-time error stop, with the message of the error
      EXPECT_NE(got.stdoutBytes.find(stopLine), std::string::npos) << got.stdoutBytes;
      break;
    default:
      ADD_FAILURE() << "exit status " << got.exitStatus;
      return;
  }
  EXPECT_EQ(last, "Copy failed           ");
  if (!kind.replacing) {
    EXPECT_FALSE(got.destExists);
    return;
  }
  EXPECT_EQ(got.destContents, "old contents");
  EXPECT_EQ(got.dest.mtimeSeconds, kOldTime);
  EXPECT_EQ(got.dest.permissions, kind.privileged ? 04755u : 0640u);
  EXPECT_EQ(got.dest.owner, kind.privileged ? kOldOwner : kUs);
  EXPECT_EQ(got.dest.group, kind.privileged ? kOldGroup : kUs);
}

class CopyFaultsTest : public ::testing::TestWithParam<CopyKind> {
 protected:
  // Calls check for every operation of the copy failing in turn with every
  // error it can give; staleMayStay when the operation comes before the
  // abandoned temporary file is removed.
  void ForEveryFault(const std::function<void(const Fault& fault, bool staleMayStay)>& check) {
    const CopyKind& kind = GetParam();
    const Outcome clean = RunCopy(kind, SourceContents(kind), std::nullopt);
    ASSERT_EQ(clean.exitStatus, -1) << clean.stdoutBytes;
    ASSERT_TRUE(clean.destContents == SourceContents(kind));
    ASSERT_TRUE(clean.hidden.empty());
    // The copy's own operations: from the opening of its source to the end of
    // the pass (the file list file's line stays in its buffer till then).
    size_t first = 0;
    while (first < clean.calls.size() && clean.calls[first] != Call::OpenForReading) ++first;
    ASSERT_LT(first, clean.calls.size());
    size_t abandonedRemoved = 0;  // the operation that removes the abandoned file
    for (size_t i = first; i < clean.calls.size(); ++i) {
      if (clean.calls[i] == Call::UnlinkAt && abandonedRemoved == 0) abandonedRemoved = i;
    }
    if (kind.abandoned) {
      ASSERT_NE(abandonedRemoved, 0u);
    }
    int cases = 0;
    std::vector<int> seen(host::FaultySystem::kCallKinds, 0);
    for (size_t i = 0; i < clean.calls.size(); ++i) {
      const Call call = clean.calls[i];
      const int nth = ++seen[static_cast<size_t>(call)];
      if (i < first) continue;
      for (const int error : ErrorsFor(call)) {
        const Fault fault{call, nth, error};
        SCOPED_TRACE(std::string(host::FaultySystem::NameOf(call)) + " #" + std::to_string(nth) +
                     " fails with " + std::strerror(error));
        check(fault, kind.abandoned && i <= abandonedRemoved);
        ++cases;
      }
    }
    std::printf("%s: %d operation and error cases\n", kind.name.c_str(), cases);
  }
};

TEST_P(CopyFaultsTest, EveryOperationFailingInTurnLosesNothing) {
  const CopyKind& kind = GetParam();
  const std::string contents = SourceContents(kind);
  ForEveryFault([&](const Fault& fault, bool staleMayStay) {
    CheckOutcome(kind, contents, fault, RunCopy(kind, contents, fault), staleMayStay);
  });
}

// Under /C whatever fails the copy fails it alone: the pass goes on, and the
// failure is told with the system's reason for it.
TEST_P(CopyFaultsTest, UnderCEveryOperationFailingInTurnFailsTheCopyAlone) {
  const CopyKind& kind = GetParam();
  const std::string contents = SourceContents(kind);
  ForEveryFault([&](const Fault& fault, bool staleMayStay) {
    Outcome got = RunCopy(kind, contents, fault, true);
    ASSERT_EQ(got.exitStatus, -1) << "the run stopped: " << got.stdoutBytes;
    if (got.failedCopies != 0) {
      EXPECT_EQ(got.failedCopies, 1);
      EXPECT_EQ(std::count(got.stderrBytes.begin(), got.stderrBytes.end(), '\n'), 1)
          << got.stderrBytes;
      EXPECT_NE(got.stderrBytes.find("tovrinax: copy "), std::string::npos) << got.stderrBytes;
      EXPECT_NE(got.stderrBytes.find(std::strerror(fault.error)), std::string::npos)
          << got.stderrBytes;
      // What remains is checked as after the stop "  Copy failed".
      got.exitStatus = 1;
    } else {
      EXPECT_EQ(got.stderrBytes, "");
    }
    CheckOutcome(kind, contents, fault, got, staleMayStay);
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopyFaultsTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<CopyKind>& param) {
                           std::string name;
                           for (const char c : param.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tvx
