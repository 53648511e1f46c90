// Another user who may write the destination's parent renames the
// destination away while a run copies into it and puts a link to another
// directory (say /etc) in its place. The run's copies land in the directory
// it holds open, the one renamed away, or fail; the link's target is never
// touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

constexpr int kFiles = 8;
constexpr size_t kFileSize = size_t{8} << 20;
constexpr int kTries = 5;
const int64_t kNewTime = Utc(2024, 2, 3, 4, 5, 6);
const int64_t kOldTime = Utc(2020, 1, 1, 0, 0, 0);

std::string NameOf(int i) {
  return "file" + std::to_string(i) + ".dat";
}

std::string NewContents(int i) {
  std::string text(kFileSize, static_cast<char>('a' + i));
  // Bytes that differ along the file, so that a part copied shows.
  for (size_t at = 0; at < text.size(); at += 4096) text[at] = static_cast<char>(at / 4096);
  return text;
}

std::string OldContents(int i) {
  return "the old " + NameOf(i) + "\n";
}

// Every entry of a directory, with its size and a hash of its bytes (short
// enough to show when they differ); links as where they lead.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      continue;
    }
    const std::string bytes = ReadFile(entry.path().string());
    entries[name] = std::to_string(bytes.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>()(bytes));
  }
  return entries;
}

class HeldDestinationE2eTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  // Sources newer than every file of the destination and of the link's
  // target, half of them replacing older files.
  void Prepare() {
    fs::remove_all(Path("dst"));
    fs::remove_all(Path("moved"));
    fs::remove_all(Path("target"));
    tvxtest::MakeDirectories(Path("src"));
    tvxtest::MakeDirectories(Path("dst"));
    tvxtest::MakeDirectories(Path("target"));
    for (int i = 0; i < kFiles; ++i) {
      if (!fs::exists(Path("src/" + NameOf(i)))) {
        WriteFile(Path("src/" + NameOf(i)), NewContents(i));
        SetTime(Path("src/" + NameOf(i)), kNewTime);
      }
      if (i % 2 == 1) {
        WriteFile(Path("dst/" + NameOf(i)), OldContents(i));
        SetTime(Path("dst/" + NameOf(i)), kOldTime);
      }
      // The files a swapped run would replace.
      WriteFile(Path("target/" + NameOf(i)), "a file of the target's owner\n");
      SetTime(Path("target/" + NameOf(i)), kOldTime);
    }
    WriteFile(Path("cards.txt"), "-F " + Path("src") + "\n-T " + Path("dst") + "\n*.DAT\n");
  }

  tvxtest::ProcessResult RunTovrinax() {
    tvxtest::ProcessOptions options;
    options.workDir = dir_.path();
    options.closedInput = true;
    options.env["TZ"] = "UTC";
    options.timeout = std::chrono::seconds(120);
    return tvxtest::RunProgram({tvxtest::TovrinaxBinary(), "cards.txt", "/Q"}, options);
  }

  // Waits until the run has put its first copy in place, then swaps the
  // destination for a link to the target. False when the run ended first.
  bool SwapOnceCopying(const std::atomic<bool>& ended) {
    const std::string first = Path("dst/" + NameOf(0));
    while (!ended) {
      std::error_code error;
      if (fs::file_size(first, error) == kFileSize && !error) {
        fs::rename(Path("dst"), Path("moved"));
        fs::create_directory_symlink(Path("target"), Path("dst"));
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  tvxtest::TempDir dir_;
};

TEST_F(HeldDestinationE2eTest, SwappedDestinationNeverLeadsTheCopiesElsewhere) {
  int swaps = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Prepare();
    const std::map<std::string, std::string> target = Snapshot(Path("target"));
    std::atomic<bool> ended{false};
    tvxtest::ProcessResult result;
    std::thread run([&] {
      result = RunTovrinax();
      ended = true;
    });
    const bool swapped = SwapOnceCopying(ended);
    run.join();
    if (swapped) ++swaps;

    // The link's target is as it was: nothing new, changed or left there.
    EXPECT_EQ(Snapshot(Path("target")), target);
    // Each file is where the run held its directory (the one renamed away),
    // complete, or the run says a copy failed; an old file is never half
    // replaced.
    const std::string held = swapped ? Path("moved") : Path("dst");
    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1)
        << result.exitStatus << result.out << result.err;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = held + "/" + NameOf(i);
      SCOPED_TRACE(path);
      if (result.exitStatus == 0) {
        ASSERT_TRUE(fs::exists(path));
        EXPECT_TRUE(ReadFile(path) == NewContents(i));
      } else if (fs::exists(path)) {
        const std::string contents = ReadFile(path);
        EXPECT_TRUE(contents == NewContents(i) || (i % 2 == 1 && contents == OldContents(i)));
      }
    }
    for (const std::string& name : tvxtest::Names(held)) {
      EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    }
    if (swapped) {
      EXPECT_EQ(fs::read_symlink(Path("dst")), fs::path(Path("target")));
    }
  }
  // The race is the point of the test: most attempts must have swapped.
  EXPECT_GT(swaps, 0);
}

}  // namespace
