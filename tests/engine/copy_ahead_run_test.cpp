#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "support/fake/fake_system.h"
#include "support/fake/faulty_system.h"
#include "support/fake/forwarding_system.h"
#include "support/serialized_system.h"

// New files made ahead on worker threads where the destination lies on a file
// system on which every request waits: what the run prints, lists, records
// and leaves behind is what a run without them gives, also when it stops.
namespace tvx {
namespace {

constexpr int64_t kStamp = 737'473'558;  // 1993-05-15 13:45:58 UTC
constexpr int64_t kDay = 86400;
constexpr int kFiles = 1200;

std::string Numbered(const char* format, int i) {
  char name[40];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

std::string SourceName(int i) {
  return Numbered(i % 7 == 6 ? "Long name %04d.txt" : "F%04d.DAT", i);
}

// Every disposition: new files (most), older and newer ones, equal ones,
// excluded ones, empty ones and one of some blocks.
void MakeTree(host::FakeSystem& fake, bool unnamedFiles) {
  fake.AddDirectory("/dst");
  fake.AddDirectory("/lists");
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = SourceName(i);
    const int64_t stamp = kStamp + i * 2;
    std::string contents = "source " + name;
    if (i % 50 == 7) contents.clear();
    if (i == 11) contents.assign(30000, 'x');
    fake.AddFile("/src/" + name, contents, stamp);
    switch (i % 10) {
      case 3:
        fake.AddFile("/dst/" + name, "older", stamp - kDay);
        break;
      case 5:
        fake.AddFile("/dst/" + name, "same", stamp);
        break;
      case 8:
        fake.AddFile("/dst/" + name, "newer", stamp + kDay);
        break;
      case 9:
        fake.AddFile("/src/" + Numbered("X%04d.BAK", i), "excluded", stamp);
        break;
    }
  }
  fake.AddFile("/cards.crd", "-F C:\\SRC\r\n-T C:\\DST\r\n-X *.BAK\r\n*.*\r\n");
  fake.SetSlowFileSystem("/dst");
  fake.EnableUnnamedFiles(unnamedFiles);
}

std::string Snapshot(const host::FakeSystem& fake) {
  std::string text;
  for (const char* directory : {"/src", "/dst", "/lists"}) {
    for (const std::string& name : fake.Names(directory)) {
      const std::string path = std::string(directory) + "/" + name;
      const host::FileInfo info = fake.InfoOf(path);
      text += path + " " + std::to_string(info.mtimeSeconds) + " " +
              std::to_string(info.permissions) + " " +
              (name.ends_with(".json") ? std::string("record") : fake.Contents(path)) + "\n";
    }
  }
  return text;
}

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::string snapshot;
  std::string record;
  int madeAhead = 0;  // files the workers began
};

// What the worker threads make; when full, their writes fail with ENOSPC.
class WorkerWatch : public host::ForwardingSystem {
 public:
  explicit WorkerWatch(System& inner) : ForwardingSystem(inner) {}
  bool full = false;
  std::atomic<int> made{0};
  std::atomic<int> refused{0};

  int OpenAt(int directory, const std::string& name, unsigned flags, uint32_t createMode,
             int& fd) override {
    if (OnWorker() && (flags & host::kOpenCreate) != 0) ++made;
    return ForwardingSystem::OpenAt(directory, name, flags, createMode, fd);
  }
  int OpenUnnamedAt(int directory, uint32_t permissions, int& fd) override {
    if (OnWorker()) ++made;
    return ForwardingSystem::OpenUnnamedAt(directory, permissions, fd);
  }
  int Write(int fd, const void* buffer, size_t count, size_t& written) override {
    if (Refuse()) return ENOSPC;
    return ForwardingSystem::Write(fd, buffer, count, written);
  }
  int CopyRange(int in, int out, size_t count, size_t& copied) override {
    if (Refuse()) return ENOSPC;
    return ForwardingSystem::CopyRange(in, out, count, copied);
  }

 private:
  bool OnWorker() const { return std::this_thread::get_id() != runThread_; }
  bool Refuse() {
    if (!full || !OnWorker()) return false;
    ++refused;
    return true;
  }
  const std::thread::id runThread_ = std::this_thread::get_id();
};

struct RunSetup {
  const char* threads = nullptr;  // nullptr: the program's default
  bool unnamedFiles = false;
  const char* options = "";
  // Fails the nth rename that puts a copy in place (0: none).
  int failRename = 0;
  bool workersFull = false;
  int descriptorLimit = -1;
  // Runs on the run's thread as it opens a source.
  std::function<void(host::FakeSystem&, host::SerializedSystem&, const std::string&)> onOpen;
  bool leftBehind = false;  // a killed run's file made ahead for an equal one
};

// Calls onOpen before the run's thread opens a source.
class OpenHook : public host::ForwardingSystem {
 public:
  OpenHook(System& inner, std::function<void(const std::string&)> hook)
      : ForwardingSystem(inner), hook_(std::move(hook)) {}
  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    if (hook_) hook_(path);
    return ForwardingSystem::OpenForReading(path, fd, info);
  }

 private:
  std::function<void(const std::string&)> hook_;
};

Outcome RunWith(const RunSetup& setup) {
  host::FakeSystem fake;
  MakeTree(fake, setup.unnamedFiles);
  if (setup.threads != nullptr) fake.SetEnvironment("TOVRINAX_THREADS", setup.threads);
  fake.SetDescriptorLimit(setup.descriptorLimit);
  if (setup.leftBehind) fake.AddFile("/dst/.F0005.DAT.2.tvx-tmp", "made ahead", kStamp);
  host::FaultySystem faulty(fake);
  if (setup.failRename > 0) {
    faulty.FailCall(host::FaultySystem::Call::RenameNewAt, setup.failRename, EIO);
  }
  WorkerWatch watch(faulty);
  watch.full = setup.workersFull;
  host::SerializedSystem serialized(watch);
  OpenHook hook(serialized, [&](const std::string& path) {
    if (setup.onOpen) setup.onOpen(fake, serialized, path);
  });
  Outcome outcome;
  outcome.status =
      RunProgram(hook, std::string("CARDS.CRD /FULL /FC:\\LISTS\\FILES.LST /JC:\\LISTS\\REC.JSON") +
                           setup.options);
  outcome.out = fake.StdoutBytes();
  outcome.err = fake.StderrBytes();
  outcome.snapshot = Snapshot(fake);
  outcome.record = fake.Contents("/lists/rec.json");
  outcome.madeAhead = watch.made.load();
  if (setup.workersFull) {
    EXPECT_GT(watch.refused.load(), 0);
  }
  return outcome;
}

void ExpectAlike(const Outcome& ahead, const Outcome& alone) {
  EXPECT_EQ(ahead.status, alone.status);
  EXPECT_EQ(ahead.out, alone.out);
  EXPECT_EQ(ahead.err, alone.err);
  EXPECT_EQ(ahead.snapshot, alone.snapshot);
  EXPECT_EQ(ahead.record, alone.record);
}

struct Case {
  const char* label;
  bool unnamedFiles;
  const char* options;
  int failRename;
};

class CopyAheadRunTest : public testing::TestWithParam<Case> {};

// The same run alone, with eight threads and with the default number: the
// same screen, file list, record and destination; a run that stops at the
// rename of one copy (without /C), or goes on past it (/C), leaves nothing
// made ahead behind.
TEST_P(CopyAheadRunTest, ARunWithCopiesAheadEndsAsOneWithout) {
  const Case& c = GetParam();
  const Outcome alone =
      RunWith({"1", c.unnamedFiles, c.options, c.failRename, false, -1, {}, false});
  for (const char* threads : {"8", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(threads == nullptr ? "default" : threads);
    const Outcome ahead =
        RunWith({threads, c.unnamedFiles, c.options, c.failRename, false, -1, {}, false});
    ExpectAlike(ahead, alone);
    EXPECT_GT(ahead.madeAhead, 0);
  }
  EXPECT_EQ(alone.madeAhead, 0);
  EXPECT_EQ(alone.snapshot.find("tvx-tmp"), std::string::npos);
  EXPECT_NE(alone.snapshot.find("Copied:  Newer"), std::string::npos);
  if (c.failRename == 0) {
    EXPECT_NE(alone.snapshot.find("/dst/Long name 0006.txt"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CopyAheadRunTest,
                         testing::Values(Case{"Named", false, "", 0}, Case{"Unnamed", true, "", 0},
                                         Case{"StopAtACopy", false, "", 300},
                                         Case{"CarryOnPastACopy", false, " /C", 300},
                                         Case{"All", false, " /ALL", 0}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.label);
                         });

// Workers that find the disk full make nothing ahead; the run copies every
// file itself, as it would alone.
TEST(CopyAheadRunFaults, AWorkerOnAFullDiskChangesNothing) {
  const Outcome alone = RunWith({"1", false, "", 0, false, -1, {}, false});
  ExpectAlike(RunWith({"8", false, "", 0, true, -1, {}, false}), alone);
}

// The files made ahead hold descriptors; a run near its limit has them let go
// rather than fail.
TEST(CopyAheadRunFaults, FilesMadeAheadGiveWayToTheRunsDescriptors) {
  RunSetup setup{"1", false, "", 0, false, 24, {}, false};
  const Outcome alone = RunWith(setup);
  EXPECT_EQ(alone.status, 0);
  setup.threads = "8";
  ExpectAlike(RunWith(setup), alone);
}

// A killed run may leave a file made ahead for a file that it then copied
// itself: the next run that makes files ahead there removes it too.
TEST(CopyAheadRunFaults, FilesMadeAheadThatAKilledRunLeftGo) {
  RunSetup setup{"8", false, "", 0, false, -1, {}, false};
  setup.leftBehind = true;
  const Outcome outcome = RunWith(setup);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.snapshot.find("tvx-tmp"), std::string::npos);
  EXPECT_NE(outcome.snapshot.find("/dst/F0005.DAT 737473568 420 same\n"), std::string::npos);
}

// A source changed after its copy was made ahead is copied afresh.
TEST(CopyAheadRunFaults, ASourceChangedAfterItsCopyWasMadeIsCopiedAgain) {
  const std::string changed = "/src/" + SourceName(40);
  RunSetup setup{"8", false, "", 0, false, -1, {}, false};
  bool prepared = false;
  setup.onOpen = [&](host::FakeSystem& fake, host::SerializedSystem& serialized,
                     const std::string& path) {
    if (path != changed) return;
    // Waits for the worker's copy, complete with its stamp, then changes the
    // source behind it.
    const std::string temporary = "/dst/." + SourceName(40) + ".1.tvx-tmp";
    for (int tries = 0; tries < 200000 && !prepared; ++tries) {
      serialized.WithLock([&] {
        const host::FileInfo made = fake.InfoOf(temporary);
        prepared = made.type == host::FileType::Regular &&
                   made.mtimeSeconds == fake.InfoOf(changed).mtimeSeconds;
      });
      if (!prepared) std::this_thread::yield();
    }
    serialized.WithLock([&] { fake.AddFile(changed, "changed since", kStamp + kDay); });
  };
  const Outcome outcome = RunWith(setup);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.snapshot.find("/dst/" + SourceName(40) + " " + std::to_string(kStamp + kDay) +
                                  " 420 changed since\n"),
            std::string::npos);
  EXPECT_EQ(outcome.snapshot.find("tvx-tmp"), std::string::npos);
}

}  // namespace
}  // namespace tvx
