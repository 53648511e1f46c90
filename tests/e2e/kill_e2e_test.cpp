// Runs killed outright (SIGKILL, as the out-of-memory killer does) at random
// moments while they make new files and replace old ones. After each kill
// every destination file is the old one as it was or the complete new one;
// the next run completes the work and leaves nothing of the program behind.
//
// TOVRINAX_KILL_TRIALS and TOVRINAX_KILL_SEED change the number of kills and
// the seed (scripts/sigkill-trials runs a thousand); the counts are printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

constexpr size_t kFileSize = size_t{24} << 20;
const int64_t kNewTime = Utc(2024, 2, 3, 4, 5, 6);
const int64_t kOldTime = Utc(2020, 1, 1, 0, 0, 0);

struct Target {
  std::string name;
  bool replacing;  // an older file of that name stands in the destination
};

const std::vector<Target> kTargets = {
    {"new1.dat", false}, {"old1.dat", true}, {"new2.dat", false}, {"old2.dat", true}};

long EnvNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

std::string Contents(size_t index) {
  std::mt19937 bytes(static_cast<unsigned>(index) + 1);
  std::string text(kFileSize, '\0');
  for (char& c : text) c = static_cast<char>(bytes());
  return text;
}

std::string OldContents(const Target& target) {
  return "the old " + target.name + "\n";
}

int64_t MtimeOf(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

int Start(const std::string& workDir) {
  return tvxtest::StartTovrinax(workDir, {"cards.txt"});
}

class KillE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvxtest::MakeDirectories(Path("src"));
    std::string cards = "-F src\r\n-T dst\r\n";
    for (size_t i = 0; i < kTargets.size(); ++i) {
      contents_.push_back(Contents(i));
      WriteFile(Path("src/" + kTargets[i].name), contents_.back());
      SetTime(Path("src/" + kTargets[i].name), kNewTime);
      cards += kTargets[i].name + "\r\n";
    }
    WriteFile(Path("cards.txt"), cards);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  void FreshDestination() {
    fs::remove_all(Path("dst"));
    tvxtest::MakeDirectories(Path("dst"));
    for (const Target& target : kTargets) {
      if (!target.replacing) continue;
      WriteFile(Path("dst/" + target.name), OldContents(target));
      SetTime(Path("dst/" + target.name), kOldTime);
    }
  }

  // Every destination file is as it was or the complete copy; the names left
  // beside them are counted.
  void CheckEveryFileOldOrNew(int& copiesSeen, int& leftovers) {
    for (size_t i = 0; i < kTargets.size(); ++i) {
      const Target& target = kTargets[i];
      const std::string path = Path("dst/" + target.name);
      SCOPED_TRACE(target.name);
      if (!fs::exists(path)) {
        EXPECT_FALSE(target.replacing) << "the old file is gone";
        continue;
      }
      const std::string bytes = ReadFile(path);
      if (target.replacing && bytes == OldContents(target)) {
        EXPECT_EQ(MtimeOf(path), kOldTime);
        continue;
      }
      EXPECT_EQ(bytes.size(), kFileSize);
      EXPECT_TRUE(bytes == contents_[i]) << "neither the old file nor the complete new one";
      EXPECT_EQ(MtimeOf(path), kNewTime);
      ++copiesSeen;
    }
    for (const auto& entry : fs::directory_iterator(Path("dst"))) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.') continue;
      EXPECT_TRUE(name.ends_with(".tvx-tmp")) << name;
      ++leftovers;
    }
  }

  tvxtest::TempDir dir_;
  std::vector<std::string> contents_;
};

TEST_F(KillE2eTest, KilledRunsLoseNothingAndTheNextRunClearsUp) {
  const long trials = EnvNumber("TOVRINAX_KILL_TRIALS", 30);
  const long seed = EnvNumber("TOVRINAX_KILL_SEED", 20261221);

  // The kills fall anywhere in the time a whole run takes here. That time
  // changes with the machine's load, so the span of the delays follows it:
  // it shrinks after a run that ended before its kill and grows after one
  // killed, which lands about four kills in five during a run.
  FreshDestination();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(tvxtest::WaitForProcess(Start(dir_.path())), 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);

  std::mt19937 random(static_cast<unsigned>(seed));
  const long longest = 2 * runTime.count();
  long span = runTime.count();
  int killed = 0, finished = 0, copiesSeen = 0, leftovers = 0;
  for (long trial = 0; trial < trials && !HasFailure(); ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    FreshDestination();
    const int pid = Start(dir_.path());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, span)(random)));
    kill(pid, SIGKILL);
    const int status = tvxtest::WaitForProcess(pid);
    EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
    ++(status == 0 ? finished : killed);
    span = status == 0 ? span * 4 / 5 + 1 : std::min(longest, span * 21 / 20 + 1);
    CheckEveryFileOldOrNew(copiesSeen, leftovers);

    // Failures end the trials; the counts so far are still printed.
    if (tvxtest::WaitForProcess(Start(dir_.path())) != 0) {
      ADD_FAILURE() << "the run after the kill failed";
      continue;
    }
    int complete = 0, left = 0;
    CheckEveryFileOldOrNew(complete, left);
    EXPECT_EQ(complete, static_cast<int>(kTargets.size()));
    EXPECT_EQ(left, 0) << "the next run left a temporary file";
  }
  std::printf(
      "%ld trials (seed %ld, a run takes %lld us): %d killed, %d finished first; "
      "%d complete copies and %d temporary files found after the kills\n",
      trials, seed, static_cast<long long>(runTime.count()), killed, finished, copiesSeen,
      leftovers);
}

}  // namespace
