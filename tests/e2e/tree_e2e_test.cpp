/*
 * Runs the program on real directory trees and compares what arrives with what was there. A test
 * fills the source with File, writes the directives with Cards, starts the program with Run, then
 * checks the exit status, the file list file and, through FilesBelow, names, bytes and stamps.
 * Cards writes the paths as they stand at that moment, so a changed directory must be set before
 * it. The list file tells of the latest run, so a test that needs an earlier list keeps a copy.
 * Two tests depend on the user: one is skipped for root, the other for everyone else.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using tvxtest::MakeDirectories;
using tvxtest::ReadFile;
using tvxtest::RunTovrinax;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

const int64_t kTime = Utc(2024, 5, 6, 7, 8, 10);

// The regular files below a directory (links to files followed, links to
// directories and hidden directories left out unless asked for): relative
// path to bytes and stamp to the nanosecond.
using Files = std::map<std::string, std::string>;

// Adds to files and never clears it, since each level of the recursion fills the same map. The
// ASSERT leaves just the current call, so a failed lstat marks the test as failed while the
// callers go on with their other entries.
void Collect(const std::string& root, const std::string& relative, bool hidden, Files& files) {
  for (const auto& entry : fs::directory_iterator(root + relative)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    struct stat link = {}, st = {};
    ASSERT_EQ(lstat(path.c_str(), &link), 0);
    // stat follows links, so a link whose target is gone ends here and is left out.
    if (stat(path.c_str(), &st) != 0) continue;
    if (name[0] == '.' && !hidden) continue;
    // The link's own mode decides on descent: a link to a directory fails this test and is no
    // regular file by st either, so it is dropped. A link to a regular file reaches the next
    // branch and counts with its target's bytes and stamp.
    if (S_ISDIR(link.st_mode)) {
      Collect(root, relative + "/" + name, hidden, files);
    } else if (S_ISREG(st.st_mode)) {
      files[relative + "/" + name] = ReadFile(path) + " @" + std::to_string(st.st_mtim.tv_sec) +
                                     "." + std::to_string(st.st_mtim.tv_nsec);
    }
  }
}

Files FilesBelow(const std::string& root, bool hidden = false) {
  Files files;
  Collect(root, "", hidden, files);
  return files;
}

// Counts occurrences, not lines: a line holding the text twice would count twice. The search
// resumes one character on, so overlapping matches count too.
int CountLines(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class TreeE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeDirectories(src_);
    MakeDirectories(dst_);
  }
  // Makes the parent directories as needed. The odd nanoseconds let the comparisons notice a copy
  // whose stamp was cut to whole seconds.
  void File(const std::string& relative, const std::string& contents) {
    const std::string path = src_ + "/" + relative;
    MakeDirectories(fs::path(path).parent_path().string());
    WriteFile(path, contents);
    SetTime(path, kTime, 123456789);
  }
  // The -X line is written only when there are exclusions; specs must bring its own CR LF on each
  // line.
  void Cards(const std::string& exclusions = "", const std::string& specs = "*.*\r\n") {
    std::string card = "-F " + src_ + "\r\n-T " + dst_ + "\r\n";
    if (!exclusions.empty()) card += "-X " + exclusions + "\r\n";
    WriteFile(dir_ / "cards", card + specs);
  }
  tvxtest::ProcessResult Run(std::vector<std::string> options) {
    std::vector<std::string> args = {"cards", "/Q", "/Flist.txt", "/OVERWRITE"};
    args.insert(args.end(), options.begin(), options.end());
    return RunTovrinax(dir_.path(), args);
  }
  std::string List() { return ReadFile(dir_ / "list.txt"); }

  // Must stay declared before src_ and dst_, whose initialisers use it; members are initialised in
  // the order of their declaration.
  tvxtest::TempDir dir_;
  std::string src_ = dir_ / "home";
  std::string dst_ = dir_ / "backup";
};

TEST_F(TreeE2eTest, HomeTreeIsCopiedThenLeftThenOnlyTheTouchedFilesAgain) {
  File("notes.txt", "notes");
  File("Documents/Annual Report 2026.docx", "report");
  File("Documents/Letters/2025/Brief an Jürgen.txt", "brief");
  File("Pictures/IMG_0008.JPG", "upper");
  File("Pictures/img_0008.jpg", "lower");
  File("Music/Case/a.txt", "Case");
  File("Music/case/a.txt", "case");
  File(".bashrc", "dot file");
  File(".config/app/settings.ini", "hidden dir");
  MakeDirectories(src_ + "/Empty");
  ASSERT_EQ(mkfifo((src_ + "/Documents/pipe").c_str(), 0600), 0);
  fs::create_symlink("notes.txt", src_ + "/notes link.txt");
  fs::create_directory_symlink("Documents", src_ + "/Docs link");
  Cards();

  const auto first = Run({"/S"});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  // Names that fold alike are each copied to their own name, files and
  // directories alike.
  Files expected = FilesBelow(src_);
  // The destination is read with hidden entries and the source without, so a dot file copied by
  // mistake shows up as a difference.
  EXPECT_EQ(FilesBelow(dst_, true), expected);
  EXPECT_FALSE(fs::exists(dst_ + "/Empty")) << "/S makes no directory it copies nothing into";
  EXPECT_FALSE(fs::exists(dst_ + "/.config"));
  EXPECT_FALSE(fs::exists(dst_ + "/Docs link"));
  EXPECT_EQ(ReadFile(dst_ + "/Music/case/a.txt"), "case");
  EXPECT_EQ(ReadFile(dst_ + "/Music/Case/a.txt"), "Case");
  // The long name stands in the list under a short alias that begins with BRI~.
  EXPECT_NE(List().find("BRI~"), std::string::npos) << List();

  const auto second = Run({"/S"});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(CountLines(List(), "Copied"), 0) << List();
  EXPECT_EQ(FilesBelow(dst_, true), expected);

  // Only the stamps change, not the bytes. Music/Case/a.txt keeps its time, so a count of 2 also
  // shows that the two directories differing in case are not mixed up.
  SetTime(src_ + "/Documents/Annual Report 2026.docx", kTime + 100);
  SetTime(src_ + "/Music/case/a.txt", kTime + 100);
  const auto third = Run({"/S"});
  ASSERT_EQ(third.exitStatus, 0) << third.err;
  EXPECT_EQ(CountLines(List(), "Copied"), 2) << List();
  expected = FilesBelow(src_);
  EXPECT_EQ(FilesBelow(dst_, true), expected);
}

TEST_F(TreeE2eTest, EveryDirectoryWithHiddenOnesMakesTheWholeTree) {
  File("a/b/c/deep.txt", "deep");
  File(".config/app/settings.ini", "hidden dir");
  MakeDirectories(src_ + "/Empty/Inner");
  ::chmod((src_ + "/a/b").c_str(), 0750);
  Cards();
  const auto result = Run({"/E", "/H"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(FilesBelow(dst_, true), FilesBelow(src_, true));
  EXPECT_TRUE(fs::is_directory(dst_ + "/Empty/Inner"));
  // With a umask of 022 the mode 0750 passes unchanged; one of 077 would leave 0700 and fail the
  // check.
  struct stat st = {};
  ASSERT_EQ(stat((dst_ + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "the source's bits, masked by the umask";
}

TEST_F(TreeE2eTest, DirectoryPatternsLeaveOutSubdirectoriesOnly) {
  File("node_modules/m.js", "m");
  File("app/node_modules/n.js", "n");
  File("app/Cache.TMP/c.txt", "c");
  File("app/keep.tmp", "file, not a directory");
  File("app/NODE_MODULES.txt", "a file");
  File("app/main.js", "main");
  Cards("node_modules\\ *.TMP/");
  const auto result = Run({"/S"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Only the names are compared, so the values are left empty. The size of 3 together with one hit
  // for each name makes the match exact.
  Files expected = {{"/app/keep.tmp", ""}, {"/app/NODE_MODULES.txt", ""}, {"/app/main.js", ""}};
  const Files got = FilesBelow(dst_);
  ASSERT_EQ(got.size(), 3u) << List();
  for (const auto& [name, unused] : expected) EXPECT_EQ(got.count(name), 1u) << name;

  // Outside a tree run a directory pattern matches nothing.
  Cards("*\\");
  const auto flat = Run({});
  ASSERT_EQ(flat.exitStatus, 0) << flat.err;
}

TEST_F(TreeE2eTest, BackupKeptInsideItsSourceIsNotCopiedIntoItself) {
  // Has to come before Cards, which writes dst_ into the card file.
  dst_ = src_ + "/backup";
  MakeDirectories(dst_);
  File("a.txt", "a");
  File("sub/b.txt", "b");
  Cards();
  const auto first = Run({"/S"});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  // On this run the destination already holds files, so a walk into it would now find something to
  // copy and push the count above 2.
  const auto second = Run({"/S"});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(FilesBelow(dst_).size(), 2u) << List();
  EXPECT_FALSE(fs::exists(dst_ + "/backup"));
}

TEST_F(TreeE2eTest, NewSubdirectoryBetweenRunsIsBackedUp) {
  File("Pictures/2026/02/a.jpg", "a");
  Cards();
  ASSERT_EQ(Run({"/S"}).exitStatus, 0);
  File("Pictures/2026/03/b.jpg", "b");
  const auto result = Run({"/S"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(FilesBelow(dst_), FilesBelow(src_));
  // a.jpg was copied by the first run and is unchanged, so b.jpg alone is copied.
  EXPECT_EQ(CountLines(List(), "Copied"), 1) << List();
}

TEST_F(TreeE2eTest, MissingOnceWhenNothingInTheTreeMatches) {
  File("a/b.txt", "b");
  Cards("", "*.TXT\r\n*.XYZ\r\n");
  const auto result = Run({"/S"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The walk visits the source directory and a, and neither has a match for *.XYZ; the count of 1
  // shows that it is not reported for each directory.
  EXPECT_EQ(CountLines(List(), "Missing"), 1) << List();
  EXPECT_EQ(CountLines(List(), "*.TXT"), 0) << "found below the directive's directory";
}

TEST_F(TreeE2eTest, UnreadableSubdirectoryIsTheErrorStop) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  File("locked/a.txt", "a");
  // Root is not held back by mode 0, hence the skip above. The mode is put back right after the
  // run, before the checks.
  ASSERT_EQ(::chmod((src_ + "/locked").c_str(), 0), 0);
  Cards();
  const auto result = Run({"/S"});
  ::chmod((src_ + "/locked").c_str(), 0755);
  EXPECT_EQ(result.exitStatus, 255) << result.out;
  EXPECT_NE(result.err.find("tovrinax: read directory"), std::string::npos) << result.err;
}

TEST_F(TreeE2eTest, DestinationSubdirectoryThatIsAFileIsTheErrorStop) {
  File("sub/a.txt", "a");
  WriteFile(dst_ + "/sub", "in the way");
  Cards();
  const auto result = Run({"/S"});
  EXPECT_EQ(result.exitStatus, 255) << result.out;
  EXPECT_NE(result.err.find("exists and is no directory"), std::string::npos) << result.err;
}

TEST_F(TreeE2eTest, ListOnlyWritesTheListOfTheRealRunAndMakesNothing) {
  File("a.txt", "a");
  File("new/deeper/b.txt", "b");
  File("old/c.txt", "c");
  MakeDirectories(dst_ + "/old");
  Cards();
  ASSERT_EQ(Run({"/S", "/L"}).exitStatus, 0);
  // Kept now because the real run below writes list.txt anew.
  const std::string listed = List();
  EXPECT_TRUE(FilesBelow(dst_).empty());
  EXPECT_FALSE(fs::exists(dst_ + "/new"));
  ASSERT_EQ(Run({"/S"}).exitStatus, 0);
  EXPECT_EQ(listed, List());
  EXPECT_EQ(FilesBelow(dst_), FilesBelow(src_));
}

TEST_F(TreeE2eTest, TenThousandDirectories) {
  // Makes 100 times 100 second-level directories, of which just two get a file. The destination
  // therefore ends with d7 and d99 at its top, the 2 names checked below.
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      MakeDirectories(src_ + "/d" + std::to_string(i) + "/e" + std::to_string(j));
    }
  }
  File("d7/e9/f.txt", "f");
  File("d99/e99/g.txt", "g");
  Cards();
  const auto result = Run({"/S"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(FilesBelow(dst_), FilesBelow(src_));
  EXPECT_EQ(tvxtest::Names(dst_).size(), 2u) << "only directories copied into are made";
}

TEST_F(TreeE2eTest, BindMountLoopIsNotWalkedTwice) {
  if (geteuid() != 0) GTEST_SKIP() << "mount needs root";
  File("a/x.txt", "x");
  MakeDirectories(src_ + "/a/loop");
  if (mount(src_.c_str(), (src_ + "/a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts are not allowed here";
  }
  Cards();
  const auto result = Run({"/S"});
  // Unmounted before the checks, since a failing ASSERT returns at once and would leave the mount
  // in place. Walking the loop would have copied x.txt again below a/loop, giving more than 1
  // file.
  umount((src_ + "/a/loop").c_str());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(FilesBelow(dst_).size(), 1u) << List();
}

}  // namespace

namespace {

// Subdirectories whose names the program's text cannot name (a "\" in them,
// characters without a code page 850 form, hidden ones under /H) are walked
// under their aliases and copied to directories of exactly their names; a
// second run copies nothing.
TEST_F(TreeE2eTest, EverySubdirectoryIsReachedWhateverItsName) {
  // Each doubled backslash is a single one on disk, and the host separates only at the forward
  // slash, so this makes two directories, back\slash and inner\most.
  File("back\\slash/inner\\most/f.txt", "f");
  File("snow \xE2\x98\x83/\xE2\x82\xAC uro/g.txt", "g");
  File(".dot \xE2\x98\x83/h.txt", "h");
  File("plain/p.txt", "p");
  Cards();

  const auto first = Run({"/S", "/H"});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  const Files expected = FilesBelow(src_, true);
  // Makes sure that the source listing itself found the four files, the one below the dot
  // directory included, before the destination is measured against it.
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(FilesBelow(dst_, true), expected);

  const auto second = Run({"/S", "/H"});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(CountLines(List(), "Copied"), 0) << List();
  EXPECT_EQ(FilesBelow(dst_, true), expected);
}

}  // namespace
