#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

// The run with workers looking ahead against the run without them, on the
// real host: the same stream, the same file list files byte for byte, the
// same trees afterwards.
namespace {

namespace fs = std::filesystem;
using tvxtest::MakeDirectories;
using tvxtest::ReadFile;
using tvxtest::SetTime;
using tvxtest::Utc;
using tvxtest::WriteFile;

const int64_t kStamp = Utc(2024, 5, 14, 10, 20, 30);
constexpr int64_t kDay = 86400;
constexpr int kFiles = 1200;
constexpr int kLinks = 40;
constexpr int kTreeDirectories = 20;
constexpr int kTreeFiles = 60;

std::string Numbered(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

void MaskTimes(std::string& text) {
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (size_t i = 0; i + 8 <= text.size(); ++i) {
    if (digit(i) && digit(i + 1) && text[i + 2] == ':' && digit(i + 3) && digit(i + 4) &&
        text[i + 5] == ':' && digit(i + 6) && digit(i + 7)) {
      text.replace(i, 8, "hh:mm:ss");
    }
  }
}

void File(const std::string& path, const std::string& contents, int64_t seconds,
          long nanoseconds = 0) {
  WriteFile(path, contents);
  SetTime(path, seconds, nanoseconds);
}

void Link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Trees whose pairs overlap: the first pair's destination is the second's
// source. The links of ovl/s/b lead to the files that the first pair copies
// into ovl/d/a just before it reaches b, and ovl/d/c holds older copies.
void MakeOverlappingTrees(const std::string& root) {
  const std::string ovl = root + "/ovl";
  for (const char* directory : {"s/a", "s/b", "s/c", "s/d", "s/e", "d/c", "e"}) {
    MakeDirectories(ovl + "/" + directory);
  }
  for (int i = 0; i < 5; ++i) File(ovl + "/s/" + Numbered("TOP%d.TXT", i), "top", kStamp + i * 2);
  for (int i = 0; i < 30; ++i) {
    const std::string name = Numbered("F%02d.TXT", i);
    File(ovl + "/s/a/" + name, "a " + name, kStamp + i * 2);
    Link("../../d/a/" + name, ovl + "/s/b/" + Numbered("L%02d.TXT", i));
    File(ovl + "/s/c/" + name, "c " + name, kStamp + kDay + i * 2);
    if (i % 2 == 0) File(ovl + "/d/c/" + name, "older", kStamp);
    File(ovl + "/s/d/" + name, "d " + name, kStamp + i * 2);
    File(ovl + "/s/e/" + name, "e " + name, kStamp + i * 2);
  }
  // Pairs of sibling directories, fetched ahead of the pair searched: the
  // first pair's destination is the second's source, and the links of the
  // third's source lead to the files the first pair makes.
  for (const char* directory : {"x/a", "x/b", "x/l"}) MakeDirectories(ovl + "/" + directory);
  for (int i = 0; i < 30; ++i) {
    const std::string name = Numbered("F%02d.TXT", i);
    File(ovl + "/x/a/" + name, "x " + name, kStamp + i * 2);
    if (i % 3 == 0) File(ovl + "/x/b/" + name, "older", kStamp);
    Link("../b/" + name, ovl + "/x/l/" + Numbered("L%02d.TXT", i));
  }
  WriteFile(root + "/pairs.crd",
            "-F ovl\\x\\a\r\n-T ovl\\x\\b\r\n*.*\r\n-F ovl\\x\\b\r\n-T ovl\\x\\c\r\n*.*\r\n"
            "-F ovl\\x\\l\r\n-T ovl\\x\\m\r\n*.*\r\n");
  for (const char* directory : {"x/c", "x/m"}) MakeDirectories(ovl + "/" + directory);
  WriteFile(root + "/ovl.crd",
            "-F ovl\\s\r\n-T ovl\\d\r\n*.*\r\n-F ovl\\d\r\n-T ovl\\e\r\n*.*\r\n");
}

// Files of every disposition; names that two specifications both match;
// links at the destination to files the run replaces, and links in the
// source to files the run makes; many small directories; a directory that is
// its own destination.
void MakeTree(const std::string& root) {
  for (const char* directory : {"src1", "dst1", "same", "dirs", "dirsdst"}) {
    MakeDirectories(root + "/" + directory);
  }
  for (int i = 0; i < kFiles; ++i) {
    const char* format = i % 3 == 0 ? "A%04d.TXT" : (i % 3 == 1 ? "f%04d.txt" : "G%04d.DAT");
    const std::string name = Numbered(format, i);
    const int64_t stamp = kStamp + 2 * i;
    File(root + "/src1/" + name, "source " + name, stamp, 123'456'789);
    switch (i % 7) {
      case 0:
        break;
      case 1:
        File(root + "/dst1/" + name, "older date", stamp - 3 * kDay);
        break;
      case 2:
        File(root + "/dst1/" + name, "older time", stamp - 30);
        break;
      case 3:
        File(root + "/dst1/" + name, "same stamp", stamp, 5);
        break;
      case 4:  // the destination in another spelling, newer
        File(root + "/dst1/" +
                 Numbered(i % 3 == 0 ? "a%04d.txt" : (i % 3 == 1 ? "F%04d.TXT" : "g%04d.dat"), i),
             "newer", stamp + kDay);
        break;
      case 5:
        File(root + "/src1/" + Numbered("X%04d.BAK", i), "excluded", stamp);
        break;
      case 6:
        File(root + "/dst1/" + name, "newer time", stamp + 10);
        break;
    }
  }
  for (int i = 0; i < kLinks; ++i) {
    // L..A replaced before or after L..B is judged, as the directory's order has it.
    File(root + "/src1/" + Numbered("L%02dA.TXT", i), "new A", kStamp + kDay);
    File(root + "/dst1/" + Numbered("L%02dA.TXT", i), "old A", kStamp);
    File(root + "/src1/" + Numbered("L%02dB.TXT", i), "new B", kStamp + kDay);
    Link(Numbered("L%02dA.TXT", i), root + "/dst1/" + Numbered("L%02dB.TXT", i));
    // L..C leads nowhere until the run copies L..N; made in both orders, so
    // that a directory listed in the order of making has both cases too.
    if (i % 2 == 0) File(root + "/src1/" + Numbered("L%02dN.TXT", i), "new N", kStamp);
    Link("../dst1/" + Numbered("L%02dN.TXT", i), root + "/src1/" + Numbered("L%02dC.TXT", i));
    if (i % 2 == 1) File(root + "/src1/" + Numbered("L%02dN.TXT", i), "new N", kStamp);
  }
  ASSERT_EQ(mkfifo((root + "/src1/PIPE.TXT").c_str(), 0644), 0);
  MakeDirectories(root + "/src1/SUB.TXT");
  for (int d = 0; d < kTreeDirectories; ++d) {
    const std::string source = root + "/dirs/" + Numbered("D%02d", d);
    const std::string destination = root + "/dirsdst/" + Numbered("D%02d", d);
    MakeDirectories(source);
    MakeDirectories(destination);
    for (int i = 0; i < kTreeFiles; ++i) {
      const std::string name = Numbered("T%04d.DAT", i);
      File(source + "/" + name, "tree", kStamp + i * 2);
      if (i % 4 != 0) File(destination + "/" + name, "tree", kStamp + i * 2 - (i % 4 == 1) * 4);
    }
  }
  for (int i = 0; i < 300; ++i) {
    File(root + "/same/" + Numbered("S%04d.DAT", i), "itself", kStamp + i * 2);
  }

  std::string first = "-F src1\r\n-T dst1\r\n-X *.BAK\r\n*.TXT\r\nA*.*\r\n*.DAT\r\nQ*.ZZZ\r\n";
  for (int d = 0; d < kTreeDirectories; ++d) {
    first += "-F dirs\\" + Numbered("D%02d", d) + "\r\n-T dirsdst\\" + Numbered("D%02d", d) +
             "\r\n*.*\r\n";
  }
  first += "-F same\r\n-T same\r\n*.*\r\n";
  WriteFile(root + "/first.crd", first);
  WriteFile(root + "/again.crd", "-F same\r\n-T same\r\n*.*\r\n-F src1\r\n-T dst1\r\nA00*.TXT\r\n");
  // Trees: the directories into an empty destination, where the run makes
  // every subdirectory, and the source with its links and its directory.
  MakeDirectories(root + "/treedst");
  MakeDirectories(root + "/tree1");
  WriteFile(root + "/tree.crd", "-F dirs\r\n-T treedst\r\n*.*\r\n-F src1\r\n-T tree1\r\n*.TXT\r\n");
  MakeOverlappingTrees(root);
}

// Every entry below the directories the runs write: kind, size, stamp to the
// nanosecond, contents or link target.
std::string Snapshot(const std::string& root) {
  std::vector<std::string> lines;
  for (const char* directory : {"src1", "dst1", "same", "dirsdst", "treedst", "tree1", "ovl"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root + "/" + directory)) {
      struct stat st = {};
      const std::string path = entry.path().string();
      EXPECT_EQ(lstat(path.c_str(), &st), 0);
      std::string line = path.substr(root.size()) + " " + std::to_string(st.st_mode);
      // The stamps of a directory and of a link are when they were last made
      // or changed.
      if (S_ISREG(st.st_mode)) {
        line += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
      }
      if (S_ISLNK(st.st_mode)) {
        line += " -> " + fs::read_symlink(path).string();
      } else if (S_ISREG(st.st_mode)) {
        line += " " + ReadFile(path);
      }
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct Outcome {
  int first = -1;
  int again = -1;
  std::string out;
  std::string firstList;
  std::string againList;
  int inTree = -1;
  std::string treeList;
  int overlapping = -1;
  std::string overlappingList;
  int pairs = -1;
  std::string pairsList;
  std::string tree;
};

// threads empty: the program's default.
Outcome RunWith(const std::string& root, const std::string& threads) {
  MakeTree(root);
  tvxtest::ProcessOptions options;
  options.workDir = root;
  options.closedInput = true;
  options.env["TZ"] = "UTC";
  options.env["TOVRINAX_THREADS"] = threads;
  options.timeout = std::chrono::seconds(300);
  Outcome outcome;
  const tvxtest::ProcessResult first = tvxtest::RunProgram(
      {tvxtest::TovrinaxBinary(), "first.crd", "/FULL", "/Ffirst.lst"}, options);
  const tvxtest::ProcessResult again = tvxtest::RunProgram(
      {tvxtest::TovrinaxBinary(), "again.crd", "/ALL", "/FULL", "/Fagain.lst"}, options);
  const tvxtest::ProcessResult inTree = tvxtest::RunProgram(
      {tvxtest::TovrinaxBinary(), "tree.crd", "/S", "/FULL", "/Ftree.lst"}, options);
  const tvxtest::ProcessResult overlapping = tvxtest::RunProgram(
      {tvxtest::TovrinaxBinary(), "ovl.crd", "/S", "/FULL", "/Fovl.lst"}, options);
  const tvxtest::ProcessResult pairs = tvxtest::RunProgram(
      {tvxtest::TovrinaxBinary(), "pairs.crd", "/FULL", "/Fpairs.lst"}, options);
  outcome.pairs = pairs.exitStatus;
  outcome.pairsList = ReadFile(root + "/pairs.lst");
  outcome.first = first.exitStatus;
  outcome.again = again.exitStatus;
  outcome.inTree = inTree.exitStatus;
  outcome.overlapping = overlapping.exitStatus;
  outcome.out = first.out + again.out + inTree.out + overlapping.out + first.err + again.err +
                inTree.err + overlapping.err + pairs.out + pairs.err;
  MaskTimes(outcome.out);
  outcome.firstList = ReadFile(root + "/first.lst");
  outcome.againList = ReadFile(root + "/again.lst");
  outcome.treeList = ReadFile(root + "/tree.lst");
  outcome.overlappingList = ReadFile(root + "/ovl.lst");
  outcome.tree = Snapshot(root);
  return outcome;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The first line that differs, rather than both texts whole.
void ExpectSameLines(const std::string& got, const std::string& expected, const char* what) {
  const std::vector<std::string> a = Lines(expected);
  const std::vector<std::string> b = Lines(got);
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) {
      ADD_FAILURE() << what << ", line " << i + 1 << ":\n  " << b[i] << "\nwithout threads:\n  "
                    << a[i];
      return;
    }
  }
  EXPECT_EQ(b.size(), a.size()) << what;
  EXPECT_TRUE(got == expected) << what;
}

TEST(LookAheadE2eTest, EightThreadsAndTheDefaultRunAsOne) {
  tvxtest::TempDir dir;
  const Outcome one = RunWith(dir / "one", "1");
  EXPECT_EQ(one.first, 0) << one.out.substr(0, 2000);
  EXPECT_EQ(one.again, 0);
  EXPECT_EQ(one.inTree, 0);
  EXPECT_EQ(one.overlapping, 0);
  EXPECT_EQ(one.pairs, 0);
  for (const char* threads : {"8", ""}) {
    SCOPED_TRACE(*threads != '\0' ? threads : "the default");
    const Outcome many = RunWith(dir / (std::string("threads") + threads), threads);
    EXPECT_EQ(many.first, one.first);
    EXPECT_EQ(many.again, one.again);
    EXPECT_EQ(many.inTree, one.inTree);
    EXPECT_EQ(many.overlapping, one.overlapping);
    EXPECT_EQ(many.pairs, one.pairs);
    ExpectSameLines(many.pairsList, one.pairsList, "the overlapping pairs' file list file");
    ExpectSameLines(many.firstList, one.firstList, "the first file list file");
    ExpectSameLines(many.againList, one.againList, "the second file list file");
    ExpectSameLines(many.treeList, one.treeList, "the tree run's file list file");
    ExpectSameLines(many.overlappingList, one.overlappingList,
                    "the overlapping trees' file list file");
    ExpectSameLines(many.out, one.out, "the stream");
    ExpectSameLines(many.tree, one.tree, "the trees");
  }
  // The tree run made the subdirectories and copied into them.
  EXPECT_NE(one.tree.find("/treedst/D19/T0059.DAT"), std::string::npos);
  // The links led to the files copied just before them, and the second pair
  // copied what the first made.
  EXPECT_NE(one.tree.find("/ovl/d/b/L29.TXT 33188"), std::string::npos);
  EXPECT_NE(one.tree.find("/ovl/e/b/L29.TXT 33188"), std::string::npos);
  EXPECT_NE(one.tree.find("/ovl/e/c/F28.TXT 33188"), std::string::npos);
  EXPECT_NE(one.tree.find("/ovl/x/c/F29.TXT 33188"), std::string::npos);
  EXPECT_NE(one.tree.find("/ovl/x/m/L29.TXT 33188"), std::string::npos);
  // Every disposition is there (as the 22 columns of its field show it), and
  // the links' cases too.
  for (const char* disposition :
       {"Copied:  Not there bef", "Copied:  Newer date", "Copied:  Newer time",
        "Skipped: Same versions", "Skipped: Destination i", "Missing"}) {
    EXPECT_NE(one.firstList.find(disposition), std::string::npos) << disposition;
  }
  EXPECT_NE(one.againList.find("Copied:  Same anyway"), std::string::npos);
  bool linkSeen = false;
  for (int i = 0; i < kLinks; ++i) {
    linkSeen = linkSeen || one.firstList.find(Numbered("L%02dC.TXT", i)) != std::string::npos;
  }
  EXPECT_TRUE(linkSeen) << "no link in the source led to a file the run made";
}

}  // namespace
