// Tree runs under /C on the real host: a destination subdirectory that is in
// the way or cannot be made fails the copies into it, is reported once and
// counted once; the rest of the tree is brought up to date, and the run exits
// 2. The list-only run foresees what the real run meets.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/record_lines.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tvxtest::MakeDirectories;
using tvxtest::ReadFile;
using tvxtest::RecordEvents;
using tvxtest::WriteFile;

const int64_t kTime = tvxtest::Utc(2024, 5, 6, 7, 8, 10);

// The name and the disposition of each line of a file list file.
std::vector<std::string> NamesAndDispositions(const std::string& list) {
  std::vector<std::string> lines;
  for (const std::string& line : tvxtest::CrLfLines(list)) {
    std::string name = line.substr(0, 13);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string disposition = line.substr(58);
    disposition.erase(disposition.find_last_not_of(' ') + 1);
    lines.push_back(name + " " + disposition);
  }
  return lines;
}

class TreeCarryOnE2eTest : public testing::Test {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    if (geteuid() != 0) fs::permissions(dst_ + "/ro", fs::perms(0755));
  }
  void File(const std::string& path, const std::string& contents) {
    tvxtest::WriteDatedFile(path, contents, kTime);
  }
  // A (copied), BLOCKED\B and BLOCKED\INNER\C into a destination
  // subdirectory that a file is in the way of, RO\R into a directory the run
  // may not write and RO\NEW\N into one it cannot make there, ZLATER\D
  // (copied). false: the directory that may not be written cannot be had.
  bool Arrange() {
    File(src_ + "/a.txt", "a");
    File(src_ + "/blocked/b.txt", "b");
    File(src_ + "/blocked/inner/c.txt", "c");
    File(src_ + "/ro/r.txt", "r");
    File(src_ + "/ro/new/n.txt", "n");
    File(src_ + "/zlater/d.txt", "d");
    File(dst_ + "/blocked", "in the way");
    MakeDirectories(dst_ + "/ro");
    WriteFile(dir_ / "cards", "-F " + src_ + "\r\n-T " + dst_ + "\r\n*.TXT\r\n");
    // Root may write in any directory of a writable file system.
    if (geteuid() != 0) {
      fs::permissions(dst_ + "/ro", fs::perms(0555));
      return true;
    }
    if (mount("tvxro", (dst_ + "/ro").c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    mounted_ = dst_ + "/ro";
    return mount(nullptr, mounted_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }
  tvxtest::ProcessResult Run(std::vector<std::string> options, const std::string& record) {
    std::vector<std::string> args = {"cards", "/Q", "/Flist.txt", "/OVERWRITE", "/J" + record};
    args.insert(args.end(), options.begin(), options.end());
    return tvxtest::RunTovrinax(dir_.path(), args);
  }

  tvxtest::TempDir dir_;
  std::string src_ = fs::weakly_canonical(dir_ / "src").string();
  std::string dst_ = fs::weakly_canonical(dir_ / "dst").string();
  std::string mounted_;
};

TEST_F(TreeCarryOnE2eTest, DirectoriesThatCannotBeHadFailTheirCopiesAndTheTreeGoesOn) {
  if (!Arrange()) GTEST_SKIP() << "root, and no read-only tmpfs: " << std::strerror(errno);

  const auto stopped = Run({"/S"}, "stop.json");
  EXPECT_EQ(stopped.exitStatus, 255) << stopped.out;
  EXPECT_EQ(NamesAndDispositions(ReadFile(dir_ / "list.txt")),
            std::vector<std::string>{"A.TXT Copied:  Not there bef"});
  EXPECT_FALSE(fs::exists(dst_ + "/zlater")) << "without /C the run stops at BLOCKED";
  fs::remove(dst_ + "/a.txt");

  const auto result = Run({"/S", "/C"}, "rec.json");
  EXPECT_EQ(result.exitStatus, 2) << result.out;
  EXPECT_EQ(NamesAndDispositions(ReadFile(dir_ / "list.txt")),
            (std::vector<std::string>{"A.TXT Copied:  Not there bef", "B.TXT Copy failed",
                                      "C.TXT Copy failed", "R.TXT Copy failed", "N.TXT Copy failed",
                                      "D.TXT Copied:  Not there bef"}));
  // One standard error line for each failure: the directory in the way, the
  // copy into the directory that may not be written, the directory that
  // cannot be made there.
  // The directive's directory as the card names it, upper-cased; the
  // subdirectories by their host names.
  std::string dos = dst_;
  for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> errors = {
      "tovrinax: destination directory " + dos + "\\blocked\\: " + dst_ +
          "/blocked: exists and is no directory",
      "tovrinax: copy to " + dos + "\\ro\\R.TXT: " + dst_ + "/ro/r.txt: ",
      "tovrinax: make directory " + dos + "\\ro\\new\\: " + dst_ + "/ro/new: ",
  };
  std::vector<std::string> got;
  for (size_t from = 0, end; (end = result.err.find('\n', from)) != std::string::npos;
       from = end + 1) {
    got.push_back(result.err.substr(from, end - from));
  }
  ASSERT_EQ(got.size(), errors.size()) << result.err;
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(got[i].rfind(errors[i], 0), 0u) << got[i] << "\n" << errors[i];
  }
  EXPECT_EQ(ReadFile(dst_ + "/a.txt"), "a");
  EXPECT_EQ(ReadFile(dst_ + "/zlater/d.txt"), "d");
  EXPECT_EQ(ReadFile(dst_ + "/blocked"), "in the way");
  EXPECT_TRUE(tvxtest::Names(dst_ + "/ro").empty());

  // The record: each directory that failed with the error standard error
  // gave; the copies into it failed with that error too; counted once.
  const std::vector<Json> lines = tvxtest::RecordLines(ReadFile(dir_ / "rec.json"));
  const std::vector<Json> directories = RecordEvents(lines, "directory");
  ASSERT_EQ(directories.size(), 3u);
  EXPECT_EQ(directories[0]["dest"], dst_ + "/blocked");
  EXPECT_EQ(directories[0]["action"], "failed");
  EXPECT_EQ("tovrinax: " + directories[0]["error"].get<std::string>(), got[0]);
  EXPECT_EQ(directories[1]["dest"], dst_ + "/ro/new");
  EXPECT_EQ(directories[1]["action"], "failed");
  EXPECT_EQ("tovrinax: " + directories[1]["error"].get<std::string>(), got[2]);
  EXPECT_EQ(directories[2],
            (Json{{"event", "directory"}, {"dest", dst_ + "/zlater"}, {"action", "created"}}));
  std::set<std::string> failedErrors;
  for (const Json& file : RecordEvents(lines, "file")) {
    const std::string source = file["source"];
    EXPECT_EQ(file["dest"], dst_ + source.substr(src_.size()));
    if (file["action"] != "copy_failed") continue;
    failedErrors.insert("tovrinax: " + file["error"].get<std::string>());
  }
  EXPECT_EQ(failedErrors, std::set<std::string>(got.begin(), got.end()));
  const Json& end = lines.back();
  EXPECT_EQ(end["event"], "end");
  EXPECT_EQ(end["exit_status"], 2);
  EXPECT_EQ(end["copies_failed"], 3);
  EXPECT_EQ(end["files_created"], 2);

  // Under /E, which makes each directory as the walk enters it, the same.
  fs::remove(dst_ + "/a.txt");
  fs::remove_all(dst_ + "/zlater");
  const std::string list = ReadFile(dir_ / "list.txt");
  const auto every = Run({"/E", "/C"}, "every.json");
  EXPECT_EQ(every.exitStatus, 2);
  EXPECT_EQ(every.err, result.err);
  EXPECT_EQ(ReadFile(dir_ / "list.txt"), list);
  EXPECT_EQ(ReadFile(dst_ + "/zlater/d.txt"), "d");
}

// The list-only run under /C foresees the directory that may not be written:
// its file list file, standard error, exit status and record are those of
// the real run (but for would_copy and would_create).
TEST_F(TreeCarryOnE2eTest, ListOnlyUnderCForeseesWhatTheRealRunMeets) {
  if (!Arrange()) GTEST_SKIP() << "root, and no read-only tmpfs: " << std::strerror(errno);
  const auto planned = Run({"/S", "/C", "/L"}, "plan.json");
  const std::string plannedList = ReadFile(dir_ / "list.txt");
  EXPECT_FALSE(fs::exists(dst_ + "/zlater"));
  const auto real = Run({"/S", "/C"}, "real.json");
  EXPECT_EQ(real.exitStatus, 2) << real.err;
  EXPECT_EQ(planned.exitStatus, real.exitStatus) << planned.err;
  EXPECT_EQ(planned.err, real.err);
  EXPECT_EQ(plannedList, ReadFile(dir_ / "list.txt"));
  EXPECT_NE(plannedList.find("R.TXT"), std::string::npos);

  std::vector<Json> plan = tvxtest::RecordLines(ReadFile(dir_ / "plan.json"));
  std::vector<Json> done = tvxtest::RecordLines(ReadFile(dir_ / "real.json"));
  ASSERT_EQ(plan.size(), done.size());
  for (size_t i = 1; i + 1 < plan.size(); ++i) {
    if (plan[i].value("action", "") == "would_copy") plan[i]["action"] = "copied";
    if (plan[i].value("action", "") == "would_create") plan[i]["action"] = "created";
    EXPECT_EQ(plan[i], done[i]);
  }
  plan.back().erase("seconds");
  done.back().erase("seconds");
  EXPECT_EQ(plan.back(), done.back());
}

}  // namespace
