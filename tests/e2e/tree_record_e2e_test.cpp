// The record file (/J) of tree runs, read with the JSON library: the
// directories made (or that a list-only run would make), every entry passed
// over once per run with why, the whole host paths of files in
// subdirectories; and the list-only run's record against the real run's.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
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

class TreeRecordE2eTest : public testing::Test {
 protected:
  void SetUp() override { MakeDirectories(src_); }
  void File(const std::string& relative, const std::string& contents) {
    tvxtest::WriteDatedFile(src_ + "/" + relative, contents, kTime, 123456789);
  }
  // The backup kept inside its source, as a home directory's often is.
  void Cards(const std::string& specs = "*.TXT\r\n*.*\r\n") {
    WriteFile(dir_ / "cards", "-F " + src_ + "\r\n-T " + dst_ + "\r\n-X nm\\\r\n" + specs);
  }
  tvxtest::ProcessResult Run(std::vector<std::string> options,
                             const std::string& record = "rec.json") {
    std::vector<std::string> args = {"cards", "/Q", "/Flist.txt", "/OVERWRITE", "/J" + record};
    args.insert(args.end(), options.begin(), options.end());
    return tvxtest::RunTovrinax(dir_.path(), args);
  }
  std::vector<Json> Record(const std::string& name = "rec.json") {
    return tvxtest::RecordLines(ReadFile(dir_ / name));
  }
  // passed_over: source relative to the source directory, to why; each once.
  std::map<std::string, std::string> PassedOver(const std::vector<Json>& lines) {
    std::map<std::string, std::string> found;
    for (const Json& line : RecordEvents(lines, "passed_over")) {
      const std::string source = line["source"];
      EXPECT_EQ(source.rfind(src_ + "/", 0), 0u) << source;
      const bool fresh = found.emplace(source.substr(src_.size() + 1), line["why"]).second;
      EXPECT_TRUE(fresh) << "told twice: " << line;
    }
    return found;
  }
  // A home-like tree with one entry of every kind that a tree run passes over.
  void HomeTree() {
    File("a.txt", "a");
    File(".dot", "dot file");
    File(".hid/h.txt", "in a hidden directory");
    File("nm/x.txt", "excluded directory");
    File("Documents/r.txt", "report");
    File("Documents/deep/d.txt", "deep");
    MakeDirectories(src_ + "/Empty");
    MakeDirectories(dst_);
    ASSERT_EQ(mkfifo((src_ + "/Documents/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink("Documents", src_ + "/Docs link");
  }

  tvxtest::TempDir dir_;
  std::string src_ = fs::weakly_canonical(dir_ / "home").string();
  std::string dst_ = src_ + "/backup";
};

TEST_F(TreeRecordE2eTest, EveryDirectoryMadeAndEveryEntryPassedOverOncePerRun) {
  HomeTree();
  std::map<std::string, std::string> expected = {
      {".dot", "hidden"},
      {".hid", "hidden"},
      {"nm", "excluded"},
      {"Docs link", "link to a directory"},
      {"backup", "the destination itself"},
      {"Documents/pipe", "not a regular file"},
  };
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
  } unmount;
  if (geteuid() == 0) {
    // A link that another user planted, and a bind mount that loops.
    fs::create_symlink("a.txt", src_ + "/planted.txt");
    ASSERT_EQ(lchown((src_ + "/planted.txt").c_str(), 65534, 65534), 0);
    expected["planted.txt"] = "a link owned by another user";
    fs::create_directory_symlink("Documents", src_ + "/planted dir");
    ASSERT_EQ(lchown((src_ + "/planted dir").c_str(), 65534, 65534), 0);
    expected["planted dir"] = "a link owned by another user";
    MakeDirectories(src_ + "/Documents/deep/loop");
    if (mount(src_.c_str(), (src_ + "/Documents/deep/loop").c_str(), nullptr, MS_BIND, nullptr) ==
        0) {
      unmount.path = src_ + "/Documents/deep/loop";
      expected["Documents/deep/loop"] = "already on the way down";
    }
  }
  Cards();
  const auto result = Run({"/S"});
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
  const std::vector<Json> lines = Record();
  // Two specifications walk the tree; each entry is told the first time.
  EXPECT_EQ(PassedOver(lines), expected);

  // The directories made, each once, before the first file copied into it;
  // an empty one is not made under /S.
  std::vector<std::string> made;
  std::set<std::string> there = {dst_};
  for (const Json& line : lines) {
    if (line["event"] == "directory") {
      EXPECT_EQ(line["action"], "created") << line;
      made.push_back(line["dest"]);
      there.insert(line["dest"].get<std::string>());
    }
    if (line["event"] != "file") continue;
    // Whole host paths, the destination's of the same relative path.
    const std::string source = line["source"];
    const std::string dest = line["dest"];
    ASSERT_EQ(source.rfind(src_ + "/", 0), 0u) << line;
    EXPECT_EQ(dest, dst_ + source.substr(src_.size())) << line;
    EXPECT_TRUE(there.count(fs::path(dest).parent_path().string()))
        << "before its directory: " << line;
    EXPECT_EQ(ReadFile(dest), ReadFile(source));
  }
  EXPECT_EQ(made, (std::vector<std::string>{dst_ + "/Documents", dst_ + "/Documents/deep"}));
  EXPECT_FALSE(fs::exists(dst_ + "/Empty"));
  // One file object for each line of the file list file, in its order.
  const std::vector<Json> files = RecordEvents(lines, "file");
  const std::vector<std::string> list = tvxtest::CrLfLines(ReadFile(dir_ / "list.txt"));
  ASSERT_EQ(files.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].substr(0, 13).find(files[i]["name"].get<std::string>()), 0u) << list[i];
  }
  EXPECT_EQ(files.size(), 6u) << "3 files, by two specifications";

  // Under /H the hidden ones are found: no longer passed over.
  ASSERT_EQ(Run({"/S", "/H"}).exitStatus, 0);
  const std::vector<Json> hidden = Record();
  expected.erase(".dot");
  expected.erase(".hid");
  EXPECT_EQ(PassedOver(hidden), expected);
  EXPECT_EQ(RecordEvents(hidden, "directory"),
            (std::vector<Json>{
                {{"event", "directory"}, {"dest", dst_ + "/.hid"}, {"action", "created"}}}));
  EXPECT_EQ(ReadFile(dst_ + "/.dot"), "dot file");
  EXPECT_EQ(ReadFile(dst_ + "/.hid/h.txt"), "in a hidden directory");
}

// The list-only record, directory events and all, is the real run's that
// follows but for would_copy and would_create; under /E every directory
// reached is made, also one that nothing is copied into.
TEST_F(TreeRecordE2eTest, ListOnlyRecordOfATreeIsTheRealRunsButForWould) {
  HomeTree();
  File("Documents/old/o.txt", "old");
  File("New/deeper/n.txt", "in a new directory of a new directory");
  Cards();
  for (const char* tree : {"/S", "/E"}) {
    SCOPED_TRACE(tree);
    fs::remove_all(dst_);
    MakeDirectories(dst_ + "/Documents/old");
    ASSERT_EQ(Run({tree, "/L"}, "plan.json").exitStatus, 0);
    const std::string planned = ReadFile(dir_ / "list.txt");
    EXPECT_FALSE(fs::exists(dst_ + "/Documents/deep")) << "a list-only run makes nothing";
    const auto real = Run({tree}, "real.json");
    ASSERT_EQ(real.exitStatus, 0) << real.err;
    EXPECT_EQ(planned, ReadFile(dir_ / "list.txt"));

    std::vector<Json> plan = Record("plan.json");
    std::vector<Json> done = Record("real.json");
    ASSERT_EQ(plan.size(), done.size());
    ASSERT_GE(plan.size(), 2u);
    EXPECT_EQ(plan.front()["list_only"], true);
    int would = 0;
    for (size_t i = 1; i + 1 < plan.size(); ++i) {
      for (const auto& [planWord, realWord] :
           {std::pair{"would_copy", "copied"}, std::pair{"would_create", "created"}}) {
        if (plan[i].value("action", "") == planWord) {
          ++would;
          plan[i]["action"] = realWord;
        }
      }
      EXPECT_EQ(plan[i], done[i]);
    }
    EXPECT_GT(would, 0);
    plan.back().erase("seconds");
    done.back().erase("seconds");
    EXPECT_EQ(plan.back(), done.back());

    std::set<std::string> made;
    for (const Json& line : RecordEvents(done, "directory")) {
      made.insert(line["dest"].get<std::string>());
    }
    std::set<std::string> expected = {dst_ + "/Documents/deep", dst_ + "/New",
                                      dst_ + "/New/deeper"};
    if (std::string(tree) == "/E") expected.insert(dst_ + "/Empty");
    EXPECT_EQ(made, expected);
    EXPECT_EQ(fs::exists(dst_ + "/Empty"), std::string(tree) == "/E");
  }
}

}  // namespace
