#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/file_copy.h"
#include "engine/file_copy_impl.h"
#include "engine/run.h"
#include "support/fake/fake_system.h"
#include "support/hidden_names.h"
#include "support/run_ending.h"

// The copy by hand in large requests: where a request ends, how many the
// host sees, and that the screen shows every block's percentage all the same.
namespace tvx {
namespace {

constexpr int64_t kSourceTime = 738'000'000;
constexpr int64_t kRequest = kByHandBlocks * kCopyBlockSize;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

// What the screen's stream shows for a copy of size bytes: one percentage line
// for every block of 12,000 bytes, worked out here from the bytes alone.
std::string EveryBlocksPercentage(int64_t size) {
  std::string shown;
  for (int64_t end = kCopyBlockSize;; end += kCopyBlockSize) {
    const int64_t copied = std::min(end, size);
    char line[16];
    std::snprintf(line, sizeof line, " %3lld%%\r\n", static_cast<long long>(copied * 100 / size));
    shown += line;
    if (copied == size) break;
  }
  return shown;
}

// A host that records the sizes of the reads of the source and the writes of
// the copy; a kernel copy that it refuses after `allowed` bytes.
class CountingSystem : public host::FakeSystem {
 public:
  std::vector<size_t> reads;
  std::vector<size_t> writes;
  size_t allowed = 0;
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    const int error = FakeSystem::Read(fd, buffer, count, got);
    if (got > 0) reads.push_back(count);
    return error;
  }
  int Write(int fd, const void* buffer, size_t count, size_t& written) override {
    writes.push_back(count);
    return FakeSystem::Write(fd, buffer, count, written);
  }
  int CopyRange(int in, int out, size_t count, size_t& copied) override {
    copied = 0;
    if (allowed == 0) return EXDEV;
    EnableCopyRange(true);
    const int error = FakeSystem::CopyRange(in, out, std::min(count, allowed), copied);
    EnableCopyRange(false);
    allowed -= copied;
    return error;
  }
};

struct Shown {
  std::string stream;
  std::string row;
  int16_t status = CopyInProgress;
};

// Copies /src/a.dat to /dst with the cursor at column 10 of row 7.
Shown CopyWithScreen(host::FakeSystem& system) {
  tvx::Run run(system, "");
  run.frame.screen().MoveCursor(7, 10);
  Shown shown;
  shown.status = CopyDone;
  CopyFileKeepStamp(run, "C:\\SRC\\A.DAT", "C:\\DST\\A.DAT", "Y", shown.status);
  shown.stream = system.StdoutBytes();
  shown.row = run.frame.screen().RowText(7);
  return shown;
}

void AddFiles(host::FakeSystem& system, const std::string& contents) {
  system.AddDirectory("/src");
  system.AddDirectory("/dst");
  system.AddFile("/src/a.dat", contents, kSourceTime);
}

TEST(ByHandRequestTest, WholeBlocksUpToTheRequestOrTheEndOfTheFile) {
  const struct {
    int64_t copied;
    int64_t size;
    int64_t end;
  } cases[] = {
      {0, 0 + 100, 100},                                    // smaller than a block
      {0, 30000, 30000},                                    // smaller than a request
      {0, 5 * kRequest, kRequest},                          // a whole request
      {kRequest, 5 * kRequest, 2 * kRequest},               // the next one
      {7, 5 * kRequest, kRequest},                          // inside the first block
      {5 * 12000 + 7, 5 * kRequest, kRequest + 5 * 12000},  // the kernel stopped there
      {kRequest, kRequest + 1, kRequest + 1},               // the last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.copied) + " of " + std::to_string(c.size));
    EXPECT_EQ(ByHandRequestEnd(c.copied, c.size), c.end);
  }
  // Large enough for a slow mount's round trips, small enough to hold.
  EXPECT_GE(kRequest, int64_t{1} << 20);
  EXPECT_LE(kRequest, int64_t{4} << 20);
}

TEST(ByHandRequestTest, TheHostSeesOneReadAndOneWritePerRequest) {
  const struct {
    int64_t size;
    size_t requests;
  } cases[] = {
      {30000, 1},
      {kRequest, 1},
      {3 * kRequest + 5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    CountingSystem system;
    AddFiles(system, Pattern(static_cast<size_t>(c.size)));
    EXPECT_EQ(CopyWithScreen(system).status, CopyDone);
    EXPECT_TRUE(system.Contents("/dst/a.dat") == Pattern(static_cast<size_t>(c.size)));
    EXPECT_EQ(system.reads.size(), c.requests);
    EXPECT_EQ(system.writes.size(), c.requests);
    for (size_t written : system.writes) EXPECT_LE(written, static_cast<size_t>(kRequest));
  }
}

TEST(ByHandRequestTest, ZeroBlocksStillBecomeHolesInsideARequest) {
  // Blocks 1-3 and 6 are zeros, the last block too (it is written all the
  // same, which gives the file its length).
  const size_t size = 8 * 12000;
  std::string contents = Pattern(size);
  for (size_t block : {1, 2, 3, 6, 7}) std::fill_n(contents.begin() + block * 12000, 12000, '\0');
  CountingSystem system;
  AddFiles(system, contents);
  EXPECT_EQ(CopyWithScreen(system).status, CopyDone);
  EXPECT_TRUE(system.Contents("/dst/a.dat") == contents);
  // Block 0, blocks 4-5, block 7: three writes, the holes skipped.
  EXPECT_EQ(system.writes, (std::vector<size_t>{12000, 24000, 12000}));
}

TEST(ByHandRequestTest, TheScreenShowsEveryBlocksPercentage) {
  const int64_t size = 2 * kRequest + 30001;
  const struct {
    const char* what;
    size_t kernelBytes;  // copied by the kernel before it refuses
    bool sparse;
  } cases[] = {
      {"by hand", 0, false},
      {"by hand, sparse", 0, true},
      {"the kernel stopped inside a block", 5 * 12000 + 7, false},
      {"the kernel stopped inside a request", static_cast<size_t>(kRequest) + 12000 * 3 + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountingSystem system;
    system.allowed = c.kernelBytes;
    std::string contents = Pattern(static_cast<size_t>(size));
    if (c.sparse) {
      std::fill_n(contents.begin() + 12000, 3 * 12000, '\0');
      std::fill_n(contents.begin() + kRequest - 12000, 2 * 12000, '\0');
    }
    AddFiles(system, contents);
    if (c.sparse) system.MarkSparse("/src/a.dat");
    const Shown shown = CopyWithScreen(system);
    EXPECT_EQ(shown.status, CopyDone);
    EXPECT_TRUE(system.Contents("/dst/a.dat") == contents);
    EXPECT_EQ(shown.stream, EveryBlocksPercentage(size));
    EXPECT_EQ(shown.row.substr(9, 5), " 100%");
    EXPECT_LE(system.writes.size(), c.sparse ? 8u : 4u);
    EXPECT_EQ(system.OpenFileCount(), 0);
  }
}

// A host whose writes of more than one block go out in two parts, as a write
// cut short does; between them, what the test arranges.
class SplitWriteSystem : public host::FakeSystem {
 public:
  int failure = 0;           // the second part fails with this error
  bool raiseSignal = false;  // a signal arrives between the parts
  int Write(int fd, const void* buffer, size_t count, size_t& written) override {
    if (count <= static_cast<size_t>(kCopyBlockSize)) {
      return FakeSystem::Write(fd, buffer, count, written);
    }
    const size_t first = count / 2 + 1;
    if (const int error = FakeSystem::Write(fd, buffer, first, written); error != 0) return error;
    if (raiseSignal) RaiseSignal(SIGINT);
    if (failure != 0) return failure;
    size_t rest = 0;
    const int error =
        FakeSystem::Write(fd, static_cast<const char*>(buffer) + first, count - first, rest);
    written += rest;
    return error;
  }
};

TEST(ByHandRequestTest, AWriteCutShortInsideARequestUndoesTheCopy) {
  const struct {
    const char* what;
    int failure;
    bool signal;
    int exitStatus;
  } cases[] = {
      {"interrupted", EINTR, false, 255},
      {"device error", EIO, false, 255},
      {"disk full", ENOSPC, false, 255},
      {"a signal, the write carried on", 0, true, 128 + SIGINT},
  };
  for (const bool replacing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing" : ", new file"));
      SplitWriteSystem system;
      system.failure = c.failure;
      system.raiseSignal = c.signal;
      AddFiles(system, Pattern(static_cast<size_t>(kRequest + 30000)));
      if (replacing) system.AddFile("/dst/a.dat", "old", kSourceTime - 60);
      tvx::Run run(system, "");
      int16_t status = CopyDone;
      EXPECT_EQ(
          tvxtest::Ending(
              run.frame,
              [&] { CopyFileKeepStamp(run, "C:\\SRC\\A.DAT", "C:\\DST\\A.DAT", "Y", status); }),
          c.exitStatus);
      EXPECT_EQ(system.Names("/dst"),
                replacing ? std::vector<std::string>{"a.dat"} : std::vector<std::string>{});
      if (replacing) {
        EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
      }
      EXPECT_TRUE(tvxtest::HiddenNames(system, "/dst").empty());
      EXPECT_EQ(system.OpenFileCount(), 0);
    }
  }
}

}  // namespace
}  // namespace tvx
