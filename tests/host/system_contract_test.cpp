// The same file-system cases against the real host, in a temporary
// directory, and against the fake one, so that the tests that run on the fake
// hold for the real host too.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/os/held_directory.h"
#include "host/os/real_system.h"
#include "support/fake/fake_system.h"
#include "support/list_names.h"
#include "support/process.h"

namespace host {
namespace {

// What a check found wrong, as text, so that a check can also run in a child
// process and report to the test.
class Findings {
 public:
  // Everything is widened to long long, so errno values, bools, sizes and mode bits go through one
  // comparison. A mismatch adds a line and the check goes on: got 13, want 0 for "listing it"
  // gives "listing it: 13 instead of 0". Modes are printed in decimal too, so 0755 appears as 493.
  void Equal(long long got, long long want, const std::string& what) {
    if (got != want) {
      text_ += what + ": " + std::to_string(got) + " instead of " + std::to_string(want) + "\n";
    }
  }
  // Empty as long as nothing was wrong, which is why the tests compare the result with "".
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using Check = std::function<std::string(System&)>;

// The real host in a fresh directory.
class RealHost {
 public:
  RealHost() : system_(std::make_unique<RealSystem>()) {}
  // The umask belongs to the whole process, so a changed one would reach every later test. It is
  // put back only if UseUmask was called.
  ~RealHost() {
    if (savedUmask_) ::umask(*savedUmask_);
  }

  System& system() { return *system_; }
  std::string Dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // The mode is set by chmod after the contents are written. That way the umask takes no bits from
  // it, set-ID bits can be given, and a file with mode 0444 can still be filled first.
  void AddFile(const std::string& name, const std::string& contents, uint32_t mode = 0644) {
    tvxtest::WriteFile(Path(name), contents);
    chmod(Path(name).c_str(), mode);
  }
  // Unlike the mode in AddFile, this one passes through the umask. A test that needs exact bits on
  // a directory calls SetMode afterwards.
  void AddDirectory(const std::string& name) { mkdir(Path(name).c_str(), 0755); }
  void AddFifo(const std::string& name) { mkfifo(Path(name).c_str(), 0644); }
  // The target is stored as given, without Path, so a plain name leads to a neighbour of the link.
  // It need not exist: "nowhere" may lead to "missing".
  void AddLink(const std::string& name, const std::string& target) {
    EXPECT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
  }
  void SetMode(const std::string& name, uint32_t mode) { chmod(Path(name).c_str(), mode); }
  // The umask is read when a host is made, so a new one is made.
  void UseUmask(uint32_t mask) {
    // umask returns the mask it replaces, which is the only way this code learns the old one.
    const mode_t previous = ::umask(static_cast<mode_t>(mask));
    // Only the first mask met is kept, so repeated calls still restore the starting one: from 022,
    // UseUmask(027) and then UseUmask(077) leave 022 saved.
    if (!savedUmask_) savedUmask_ = previous;
    // The old system is destroyed here, so a reference taken from system() earlier is dangling
    // afterwards. Call UseUmask before taking one.
    system_.reset();
    system_ = std::make_unique<RealSystem>();
  }
  // Root may read and write anything, so as root the check runs in a child
  // that owns the directory's entries and has given root's privileges up.
  // Nothing when no ordinary user can be had.
  std::optional<std::string> AsOrdinaryUser(const Check& check) {
    // For a user other than root the permission bits already count, so the check runs in this
    // process with the host's own system.
    if (geteuid() != 0) return check(*system_);
    const uid_t nobody = 65534;
    // The walk gives the entries below the directory but not the directory itself, which is why
    // that one is handed over separately after the loop. lchown changes a link rather than what it
    // leads to, so a link to nowhere does no harm.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      lchown(entry.path().c_str(), nobody, nobody);
    }
    if (chown(dir_.path().c_str(), nobody, nobody) != 0) return std::nullopt;
    int report[2];
    // The pipe is made before the fork so that both processes hold its ends. The check's text
    // travels from the child to the parent through it.
    if (pipe(report) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
      close(report[0]);
      // The order matters: the supplementary groups and the group are changed while the process is
      // still root, because after setuid it may no longer do so. Status 100 tells the parent that
      // no ordinary user could be had, and it then returns nothing.
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(100);
      // The child makes a system of its own, after the change of user, instead of using the one
      // copied from the parent.
      RealSystem system;
      const std::string found = check(system);
      const ssize_t written = write(report[1], found.data(), found.size());
      // _exit skips exit handlers and destructors, so the child does not tear down its copies of
      // the parent's objects or flush output buffered before the fork a second time. Status 101
      // means that the report was not written whole.
      _exit(written == static_cast<ssize_t>(found.size()) ? 0 : 101);
    }
    // The parent has to close its own writing end. While any writing end is open, read waits for
    // more instead of reporting the end, and the loop below would never finish.
    close(report[1]);
    std::string found;
    char buffer[512];
    ssize_t n;
    // The report is read to its end before the child is waited for. The other way round, a report
    // larger than the pipe holds would leave the child stuck in write and the parent in waitpid.
    while ((n = read(report[0], buffer, sizeof buffer)) > 0)
      found.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return std::nullopt;
    // The number is the raw wait status, not the exit code: an exit with 101 is shown as 101 * 256
    // = 25856. The added line makes the text non-empty, so the test fails even if the report
    // itself was lost.
    if (WEXITSTATUS(status) != 0) found += "the child ended with " + std::to_string(status) + "\n";
    return found;
  }

 private:
  // Members are destroyed in reverse order, so the system goes before the directory it worked in.
  tvxtest::TempDir dir_;
  std::unique_ptr<RealSystem> system_;
  // The mask from before the first UseUmask, or nothing if it was never called.
  std::optional<mode_t> savedUmask_;
};

// The fake host, working in a directory of its own like the real one.
class FakeHost {
 public:
  FakeHost() { fake_.AddDirectory("/work/t"); }

  // This is the same object for the host's whole life, so here a reference stays good across
  // UseUmask, unlike with RealHost. Shared tests must keep to the stricter rule.
  System& system() { return fake_; }
  std::string Dir() const { return "/work/t"; }
  std::string Path(const std::string& name) const { return Dir() + "/" + name; }
  void AddFile(const std::string& name, const std::string& contents, uint32_t mode = 0644) {
    // The path is made absolute here, and the mode is handed over as given, to match the chmod on
    // the real host.
    fake_.AddFile(Path(name), contents, 0, mode);
  }
  void AddDirectory(const std::string& name) { fake_.AddDirectory(Path(name)); }
  void AddFifo(const std::string& name) { fake_.AddSpecial(Path(name)); }
  void AddLink(const std::string& name, const std::string& target) {
    fake_.AddLink(Path(name), target, 0);
  }
  void SetMode(const std::string& name, uint32_t mode) { fake_.SetPermissionsOf(Path(name), mode); }
  void UseUmask(uint32_t mask) { fake_.SetUmask(mask); }
  // The fake's files all belong to an ordinary user who runs the program.
  std::optional<std::string> AsOrdinaryUser(const Check& check) { return check(fake_); }

 private:
  FakeSystem fake_;
};

// The fixture of all the cases below, made anew for each test and each host type, so no test sees
// another's files. Tests prepare files through host and then act through system(). The base class
// depends on the type parameter, so test bodies must write this-> to reach its members.
template <typename Host>
class SystemContract : public ::testing::Test {
 protected:
  System& system() { return host.system(); }
  std::string Dir() const { return host.Dir(); }
  std::string Path(const std::string& name) const { return host.Path(name); }

  // Reads through the system under test, 64 bytes at a time, until a read gives nothing. A file
  // that cannot be opened yields a marker text, so a comparison fails visibly and the file is not
  // mistaken for an empty one.
  std::string Contents(const std::string& name) {
    int fd = -1;
    if (system().Open(Path(name), kOpenRead, 0, fd) != 0) return "<cannot open>";
    std::string text;
    char buffer[64];
    size_t got = 0;
    while (system().Read(fd, buffer, sizeof buffer, got) == 0 && got > 0) text.append(buffer, got);
    system().Close(fd);
    return text;
  }
  // Sorted because the order of a listing differs between hosts, while the tests compare with
  // fixed lists. A failed listing is recorded as a test failure, and whatever names there are get
  // returned.
  std::vector<std::string> SortedNames(const std::string& directory) {
    std::vector<std::string> names;
    EXPECT_EQ(tvxtest::ListNames(system(), directory, names), 0) << directory;
    std::sort(names.begin(), names.end());
    return names;
  }
  // 0 or the error of an Open; a descriptor it gives is closed.
  int OpenError(const std::string& path, unsigned flags, uint32_t mode = 0644) {
    // Starts at a value that is not -1, so the check below shows that a failing Open really sets
    // the descriptor to -1 and does not just leave it alone.
    int fd = 99;
    const int error = system().Open(path, flags, mode, fd);
    if (error == 0) {
      system().Close(fd);
    } else {
      EXPECT_EQ(fd, -1) << path;
    }
    return error;
  }

  Host host;
};

// GoogleTest asks this class for the name of each type, so that a failure reads as
// SystemContract/Real or SystemContract/Fake instead of ending in a number.
class HostNames {
 public:
  template <typename Host>
  static std::string GetName(int) {
    // Every type other than RealHost is called Fake, so a third type in Hosts needs a branch of
    // its own here.
    return std::is_same_v<Host, RealHost> ? "Real" : "Fake";
  }
};

using Hosts = ::testing::Types<RealHost, FakeHost>;
// Must come before the first TYPED_TEST. A type added to Hosts gets every case below.
TYPED_TEST_SUITE(SystemContract, Hosts, HostNames);

TYPED_TEST(SystemContract, RenameReplacesTheTargetWhileItsOpenDescriptorKeepsTheOldFile) {
  this->host.AddFile("dest", "old");
  this->host.AddFile(".tmp", "new");
  System& system = this->system();
  int fd = -1;
  // Opened before the rename, so this descriptor belongs to the old file and must go on reading it
  // after the name has passed to the new one.
  ASSERT_EQ(system.Open(this->Path("dest"), kOpenRead, 0, fd), 0);
  ASSERT_EQ(system.Rename(this->Path(".tmp"), this->Path("dest")), 0);
  char buffer[8];
  size_t got = 0;
  ASSERT_EQ(system.Read(fd, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "old");
  system.Close(fd);
  EXPECT_EQ(this->Contents("dest"), "new");
  // The source name is gone as well: a rename moves the file and does not leave a second name.
  EXPECT_EQ(this->SortedNames(this->Dir()), (std::vector<std::string>{"dest"}));
}

// Read a batch at a time, a directory gives what ListDirectory gives, in the
// same order, and again from the first name after a rewind; a batch is full
// but at the end.
TYPED_TEST(SystemContract, AListingReadInBatchesGivesEveryNameOnce) {
  // With "sub" this makes 301 names, which is 43 full batches of 7. The last full batch therefore
  // ends exactly at the last name, and the end shows only as an empty batch after it.
  for (int i = 0; i < 300; ++i) this->host.AddFile("file" + std::to_string(i), "x");
  this->host.AddDirectory("sub");
  System& system = this->system();
  NameList whole;
  ASSERT_EQ(system.ListDirectory(this->Dir(), whole), 0);
  int listing = -1;
  ASSERT_EQ(system.OpenListing(this->Dir(), listing), 0);
  for (int pass = 0; pass < 2; ++pass) {
    NameList read;
    bool shortBatch = false;
    while (true) {
      // ReadListing adds to the names already there, so the size of a batch is the growth since
      // this point, and no growth means the end.
      const size_t had = read.size();
      ASSERT_EQ(system.ReadListing(listing, read, 7), 0);
      ASSERT_LE(read.size() - had, 7u);
      if (read.size() == had) break;
      // A batch of fewer names comes only at the end.
      EXPECT_FALSE(shortBatch) << "names after a short batch";
      // Remembered for the next turn: after a batch of 1 to 6 names only an empty one may follow,
      // and that one leaves the loop before the check.
      shortBatch = read.size() - had < 7u;
    }
    ASSERT_EQ(read.size(), 301u);
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], whole[i]) << i;
    // Without the rewind the second pass would find nothing. With it, the pass must again collect
    // all 301 names in the same order.
    ASSERT_EQ(system.RewindListing(listing), 0);
  }
  system.CloseListing(listing);
  // Added only after the listing has been read and closed, so that it does not change the count of
  // 301.
  this->host.AddFile("f", "x");
  for (const char* path : {"none", "f"}) {
    EXPECT_EQ(system.OpenListing(this->Path(path), listing),
              std::string(path) == "f" ? ENOTDIR : ENOENT)
        << path;
    EXPECT_EQ(listing, -1);
  }
}

// A typed listing gives the names of ListDirectory in its order, each with
// its entry's type or none: a link is a link whatever it leads to.
TYPED_TEST(SystemContract, ATypedListingTellsEachEntrysTypeOrNothing) {
  this->host.AddFile("file", "x");
  this->host.AddDirectory("sub");
  this->host.AddFifo("fifo");
  this->host.AddLink("tosub", "sub");
  this->host.AddLink("nowhere", "missing");
  System& system = this->system();
  NameList whole;
  ASSERT_EQ(system.ListDirectory(this->Dir(), whole), 0);
  NameList names;
  std::vector<ListedType> types;
  ASSERT_EQ(system.ListDirectoryTyped(this->Dir(), names, types), 0);
  ASSERT_EQ(names.size(), whole.size());
  ASSERT_EQ(types.size(), names.size());
  // "tosub" counts as a link although it leads to a directory, and "nowhere" is a link although it
  // leads to nothing.
  const std::map<std::string, ListedType> own = {{"file", ListedType::NoDirectory},
                                                 {"sub", ListedType::Directory},
                                                 {"fifo", ListedType::NoDirectory},
                                                 {"tosub", ListedType::Link},
                                                 {"nowhere", ListedType::Link}};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], whole[i]);
    const std::string name(names[i]);
    // Unknown is always accepted, because a file system need not tell types in its listings. A
    // wrong type is not: a caller may rely on any other answer without a stat.
    EXPECT_TRUE(types[i] == ListedType::Unknown || types[i] == own.at(name)) << name;
  }
  EXPECT_EQ(system.ListDirectoryTyped(this->Path("none"), names, types), ENOENT);
  // Held open, the same.
  int fd = -1;
  ASSERT_EQ(system.OpenDirectory(this->Dir(), fd), 0);
  NameList held;
  std::vector<ListedType> heldTypes;
  // The listing through a descriptor has to match the one by path, name for name and in the same
  // order.
  ASSERT_EQ(system.ListHeldDirectory(fd, held, heldTypes), 0);
  ASSERT_EQ(held.size(), whole.size());
  ASSERT_EQ(heldTypes.size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    const std::string name(held[i]);
    EXPECT_EQ(held[i], whole[i]);
    EXPECT_TRUE(heldTypes[i] == ListedType::Unknown || heldTypes[i] == own.at(name)) << name;
  }
  system.Close(fd);
}

TYPED_TEST(SystemContract, RenameErrors) {
  this->host.AddFile("f", "x");
  this->host.AddDirectory("sub");
  // This entry makes "sub" non-empty, which is what turns the rename of "empty" onto it into
  // ENOTEMPTY.
  this->host.AddFile("sub/inner", "y");
  this->host.AddDirectory("empty");
  this->host.AddDirectory("other");
  const struct {
    const char* from;
    const char* to;
    int error;
  } cases[] = {
      {"none", "g", ENOENT},         {"f", "nowhere/g", ENOENT},
      {"f", "f/g", ENOTDIR},         {"f", "sub", EISDIR},
      {"empty", "f", ENOTDIR},       {"empty", "sub", ENOTEMPTY},
      {"sub", "sub/deeper", EINVAL}, {"f", "f", 0},
      {"other", "empty", 0},
  };
  // The cases share one tree and run in order. The refused ones must leave it as it was, and the
  // two that succeed come last: "f" onto itself changes nothing, and "other" takes the place of
  // the empty directory "empty".
  for (const auto& c : cases) {
    EXPECT_EQ(this->system().Rename(this->Path(c.from), this->Path(c.to)), c.error)
        << c.from << " -> " << c.to;
  }
  // "other" is missing because it now bears the name "empty".
  EXPECT_EQ(this->SortedNames(this->Dir()), (std::vector<std::string>{"empty", "f", "sub"}));
}

TYPED_TEST(SystemContract, UnlinkRemovesANameAndAnOpenDescriptorStillReads) {
  this->host.AddFile("f", "data");
  this->host.AddDirectory("sub");
  System& system = this->system();
  int fd = -1;
  ASSERT_EQ(system.Open(this->Path("f"), kOpenRead, 0, fd), 0);
  ASSERT_EQ(system.Unlink(this->Path("f")), 0);
  EXPECT_EQ(system.Unlink(this->Path("f")), ENOENT);
  char buffer[8];
  size_t got = 0;
  // The name is gone, but the file lives on as long as a descriptor is open, so its data can still
  // be read.
  ASSERT_EQ(system.Read(fd, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "data");
  system.Close(fd);
  FileInfo info;
  EXPECT_EQ(system.Stat(this->Path("f"), info), ENOENT);
  // A failed Stat must also set the type to Missing, so callers can look at the type alone.
  EXPECT_EQ(info.type, FileType::Missing);
  // EISDIR is what Linux answers for a directory, where POSIX names EPERM. The fake has to follow
  // Linux.
  EXPECT_EQ(system.Unlink(this->Path("sub")), EISDIR);
  EXPECT_EQ(system.Unlink(this->Path("none/f")), ENOENT);
  this->host.AddFile("g", "");
  EXPECT_EQ(system.Unlink(this->Path("g/x")), ENOTDIR);
  EXPECT_EQ(this->SortedNames(this->Dir()), (std::vector<std::string>{"g", "sub"}));
}

TYPED_TEST(SystemContract, ExclusiveCreateRefusesEveryExistingName) {
  this->host.AddFile("f", "keep");
  this->host.AddDirectory("sub");
  this->host.AddFifo("fifo");
  // Create and exclusive together make the open fail if the name exists, whatever kind of entry
  // has it. So "sub" gives EEXIST and not EISDIR, and the fifo is refused at once instead of
  // waiting for a reader.
  const unsigned create = kOpenWrite | kOpenCreate | kOpenExclusive;
  for (const char* name : {"f", "sub", "fifo"}) {
    EXPECT_EQ(this->OpenError(this->Path(name), create), EEXIST) << name;
  }
  // The refused open must not have emptied or changed the file.
  EXPECT_EQ(this->Contents("f"), "keep");
  int fd = -1;
  ASSERT_EQ(this->system().Open(this->Path("new"), create, 0644, fd), 0);
  size_t written = 0;
  EXPECT_EQ(this->system().Write(fd, "made", 4, written), 0);
  this->system().Close(fd);
  EXPECT_EQ(this->Contents("new"), "made");
  EXPECT_EQ(this->OpenError(this->Path("new"), create), EEXIST);
}

TYPED_TEST(SystemContract, OpenErrors) {
  this->host.AddFile("file", "x");
  this->host.AddDirectory("sub");
  this->host.AddFifo("fifo");
  const struct {
    const char* what;
    std::string path;
    unsigned flags;
    int error;
  } cases[] = {
      {"missing file", this->Path("none"), kOpenRead, ENOENT},
      {"missing directory on the way", this->Path("none/f"), kOpenWrite | kOpenCreate, ENOENT},
      {"file used as a directory", this->Path("file/f"), kOpenRead, ENOTDIR},
      {"file with a trailing slash", this->Path("file/"), kOpenRead, ENOTDIR},
      {"new name with a trailing slash", this->Path("new/"), kOpenWrite | kOpenCreate, EISDIR},
      {"directory opened for writing", this->Path("sub"), kOpenWrite, EISDIR},
      {"directory created over", this->Path("sub"), kOpenWrite | kOpenCreate, EISDIR},
      {"fifo without a reader written", this->Path("fifo"), kOpenWrite | kOpenNonBlocking, ENXIO},
      {"neither reading nor writing", this->Path("file"), 0, EINVAL},
      {"empty path", "", kOpenRead, ENOENT},
      {"directory read", this->Path("sub"), kOpenRead, 0},
      {"fifo without a writer read", this->Path("fifo"), kOpenRead | kOpenNonBlocking, 0},
  };
  // The fifo cases are opened non-blocking, since a plain open of a fifo would wait for the other
  // side and hang the test: writing then fails with ENXIO, and reading succeeds at once. Flags of
  // 0 are an error here because reading has a flag of its own, unlike O_RDONLY, which is 0 on
  // Linux.
  for (const auto& c : cases) EXPECT_EQ(this->OpenError(c.path, c.flags), c.error) << c.what;
  // None of the refused creations may leave an entry behind, so neither "new" nor "none" appears.
  EXPECT_EQ(this->SortedNames(this->Dir()), (std::vector<std::string>{"fifo", "file", "sub"}));
}

TYPED_TEST(SystemContract, StatTellsKindsByPathAndInsideAHeldDirectory) {
  this->host.AddFile("file", "12345", 0640);
  this->host.AddDirectory("sub");
  this->host.AddFifo("fifo");
  System& system = this->system();
  // The seconds and the nanoseconds are both set to odd values, so a host that rounds or drops the
  // fraction is caught by the checks below.
  ASSERT_EQ(system.SetModificationTimeByPath(this->Path("file"), 737474709, 123456789), 0);
  FileInfo file;
  ASSERT_EQ(system.Stat(this->Path("file"), file), 0);
  EXPECT_EQ(file.type, FileType::Regular);
  EXPECT_EQ(file.size, 5);
  EXPECT_EQ(file.permissions, 0640u);
  EXPECT_TRUE(file.ownerWritable);
  EXPECT_TRUE(file.readable);
  EXPECT_EQ(file.mtimeSeconds, 737474709);
  EXPECT_EQ(file.mtimeNanoseconds, 123456789);

  const struct {
    std::string path;
    int error;
    FileType type;
  } cases[] = {
      {this->Path("file"), 0, FileType::Regular},
      {this->Path("sub"), 0, FileType::Directory},
      {this->Path("sub/"), 0, FileType::Directory},
      {this->Path("fifo"), 0, FileType::Other},
      {this->Path("none"), ENOENT, FileType::Missing},
      {this->Path("none/x"), ENOENT, FileType::Missing},
      {this->Path("file/"), ENOTDIR, FileType::Missing},
      {this->Path("file/x"), ENOTDIR, FileType::Missing},
      {"", ENOENT, FileType::Missing},
  };
  // No path here is a link, so Stat and Lstat must agree in every case. A trailing slash is fine
  // after a directory but gives ENOTDIR after a file.
  for (const auto& c : cases) {
    FileInfo info;
    EXPECT_EQ(system.Stat(c.path, info), c.error) << c.path;
    EXPECT_EQ(info.type, c.type) << c.path;
    EXPECT_EQ(system.Lstat(c.path, info), c.error) << c.path;
    EXPECT_EQ(info.type, c.type) << c.path;
  }

  int directory = -1;
  ASSERT_EQ(system.OpenDirectory(this->Dir(), directory), 0);
  for (const char* name : {"file", "sub", "fifo", "none"}) {
    FileInfo byPath, byName;
    // The two results are compared with each other and not with constants, so "none" has to give
    // the same error by name as by path.
    EXPECT_EQ(system.StatAt(directory, name, byName), system.Stat(this->Path(name), byPath))
        << name;
    EXPECT_EQ(byName.type, byPath.type) << name;
    EXPECT_EQ(byName.identity.inode, byPath.identity.inode) << name;
    EXPECT_EQ(byName.readable, byPath.readable) << name;
    EXPECT_EQ(byName.mtimeNanoseconds, byPath.mtimeNanoseconds) << name;
    EXPECT_EQ(system.LstatAt(directory, name, byName), system.Lstat(this->Path(name), byPath))
        << name;
    EXPECT_EQ(byName.type, byPath.type) << name;
  }
  system.Close(directory);
  EXPECT_EQ(system.OpenDirectory(this->Path("file"), directory), ENOTDIR);
  EXPECT_EQ(system.OpenDirectory(this->Path("none"), directory), ENOENT);

  // A descriptor tells what its path told; distinct files are distinct.
  int fd = -1;
  ASSERT_EQ(system.Open(this->Path("file"), kOpenRead, 0, fd), 0);
  FileInfo byDescriptor;
  ASSERT_EQ(system.FileStat(fd, byDescriptor), 0);
  system.Close(fd);
  // Identity is what tells that a path and a descriptor mean the same file, so it must not depend
  // on how the file was reached.
  EXPECT_TRUE(byDescriptor.identity == file.identity);
  EXPECT_EQ(byDescriptor.size, 5);
  FileInfo sub;
  ASSERT_EQ(system.Stat(this->Path("sub"), sub), 0);
  EXPECT_NE(sub.identity.inode, file.identity.inode);
}

TYPED_TEST(SystemContract, UnnamedFileAppearsOnlyWhenLinkedAndNeverReplacesAName) {
  this->host.AddFile("taken", "keep");
  System& system = this->system();
  HeldDirectory held;
  ASSERT_EQ(held.Open(system, this->Dir()), 0);
  int fd = -1;
  const int error = system.OpenUnnamedAt(held.descriptor(), 0644, fd);
  // Not every file system can make unnamed files, so the real host may skip the test. The fake has
  // no such excuse, and an error there fails at the next assertion.
  if (error != 0 && std::is_same_v<TypeParam, RealHost>) {
    GTEST_SKIP() << "the file system here makes no unnamed files (" << error << ")";
  }
  ASSERT_EQ(error, 0);
  size_t written = 0;
  ASSERT_EQ(system.Write(fd, "whole", 5, written), 0);
  // The data is already written, yet the listing must not show the file before it is linked.
  EXPECT_EQ(this->SortedNames(this->Dir()), (std::vector<std::string>{"taken"}));
  // The refused link must leave both sides usable: "taken" keeps its contents, and the same
  // descriptor is linked under another name right after.
  EXPECT_EQ(system.LinkUnnamedAt(fd, held.descriptor(), "taken"), EEXIST);
  ASSERT_EQ(system.LinkUnnamedAt(fd, held.descriptor(), "made"), 0);
  system.Close(fd);
  EXPECT_EQ(this->Contents("made"), "whole");
  EXPECT_EQ(this->Contents("taken"), "keep");

  // Closed without a name, it leaves nothing behind.
  ASSERT_EQ(system.OpenUnnamedAt(held.descriptor(), 0644, fd), 0);
  system.Close(fd);
  EXPECT_EQ(this->SortedNames(this->Dir()), (std::vector<std::string>{"made", "taken"}));

  HeldDirectory other;
  EXPECT_EQ(other.Open(system, this->Path("none")), ENOENT);
  EXPECT_EQ(other.Open(system, this->Path("taken")), ENOTDIR);
  // A failed Open leaves the object closed, also after two failures in a row.
  EXPECT_FALSE(other.IsOpen());
}

// A directory held open, renamed away and another put in its place: every
// change through it is made in the one held, and the new one stays empty.
TYPED_TEST(SystemContract, ChangesThroughAHeldDirectoryStayInItWhenItsPathIsTaken) {
  this->host.AddDirectory("d");
  this->host.AddFile("d/old", "old");
  System& system = this->system();
  HeldDirectory held;
  ASSERT_EQ(held.Open(system, this->Path("d")), 0);
  ASSERT_EQ(system.Rename(this->Path("d"), this->Path("moved")), 0);
  this->host.AddDirectory("d");
  // The new directory gets the same file name with other contents, so a change that went by path
  // instead of through the held directory would show.
  this->host.AddFile("d/old", "other's");

  const int at = held.descriptor();
  int fd = -1;
  ASSERT_EQ(system.OpenAt(at, "made", kOpenWrite | kOpenCreate | kOpenExclusive, 0644, fd), 0);
  size_t written = 0;
  ASSERT_EQ(system.Write(fd, "new", 3, written), 0);
  system.Close(fd);
  ASSERT_EQ(system.RenameAt(at, "made", "old", Files::Freeing::Aside), 0);
  FileInfo info;
  ASSERT_EQ(system.StatAt(at, "old", info), 0);
  // The size of 3 only rules out the file of the new directory, whose "other's" has 7 bytes. "old"
  // and "new" are equally long, so it is the contents check below that shows the replacement.
  EXPECT_EQ(info.size, 3);
  // Where unnamed files cannot be made this part is left out, and the rest of the test still
  // counts.
  if (system.OpenUnnamedAt(at, 0644, fd) == 0) {
    ASSERT_EQ(system.LinkUnnamedAt(fd, at, "linked"), 0);
    system.Close(fd);
    ASSERT_EQ(system.UnlinkAt(at, "linked"), 0);
  }
  // Holds on both ways here: "linked" was either just removed or never made.
  EXPECT_EQ(system.UnlinkAt(at, "linked"), ENOENT);

  EXPECT_EQ(this->Contents("moved/old"), "new");
  EXPECT_EQ(this->SortedNames(this->Path("moved")), std::vector<std::string>{"old"});
  EXPECT_EQ(this->Contents("d/old"), "other's");
  EXPECT_EQ(this->SortedNames(this->Path("d")), std::vector<std::string>{"old"});
}

// A rename to a new name never takes a name that an entry has; where the
// file system cannot tell, it says so and renames nothing.
TYPED_TEST(SystemContract, RenameNewTakesOnlyANameThatNoEntryHas) {
  this->host.AddDirectory("d");
  this->host.AddFile("d/made", "new");
  this->host.AddFile("d/taken", "kept");
  System& system = this->system();
  HeldDirectory held;
  ASSERT_EQ(held.Open(system, this->Path("d")), 0);
  const int at = held.descriptor();

  const int error = system.RenameNewAt(at, "made", "taken");
  // These two errors mean that such a rename is not to be had here, which ends the test without
  // failing it. Any other error is compared with EEXIST.
  if (error == EINVAL || error == ENOSYS) GTEST_SKIP() << "no rename to a new name here";
  EXPECT_EQ(error, EEXIST);
  // A refused rename must leave both names as they were.
  EXPECT_EQ(this->Contents("d/taken"), "kept");
  EXPECT_EQ(this->Contents("d/made"), "new");
  EXPECT_EQ(system.RenameNewAt(at, "made", "free"), 0);
  EXPECT_EQ(this->Contents("d/free"), "new");
  EXPECT_EQ(this->SortedNames(this->Path("d")), (std::vector<std::string>{"free", "taken"}));
}

TYPED_TEST(SystemContract, LockIsOneOpensAndGoesWithItsLastDescriptor) {
  this->host.AddFile("file", "f");
  System& system = this->system();
  int first = -1;
  int second = -1;
  // Two separate opens of one file: the lock belongs to an open and not to the file or the
  // process, so the two compete even inside one process.
  ASSERT_EQ(system.Open(this->Path("file"), kOpenRead, 0, first), 0);
  ASSERT_EQ(system.Open(this->Path("file"), kOpenRead, 0, second), 0);
  ASSERT_EQ(system.Lock(first), 0);
  // Locking again through the open that already has the lock succeeds and changes nothing.
  EXPECT_EQ(system.Lock(first), 0);
  // Lock does not wait: a lock held elsewhere is reported at once, or the test would hang here.
  EXPECT_EQ(system.Lock(second), EWOULDBLOCK);
  // A duplicate holds the lock on after the descriptor it was made from.
  int copy = -1;
  // A duplicate shares the open of its original, and so its lock. The lock goes only when the last
  // of them is closed.
  ASSERT_EQ(system.Duplicate(first, copy), 0);
  system.Close(first);
  EXPECT_EQ(system.Lock(second), EWOULDBLOCK);
  system.Close(copy);
  EXPECT_EQ(system.Lock(second), 0);
  system.Close(second);
}

TYPED_TEST(SystemContract, UnnamedFileLockedBeforeItIsLinkedIsLockedUnderItsName) {
  System& system = this->system();
  HeldDirectory held;
  ASSERT_EQ(held.Open(system, this->Dir()), 0);
  int fd = -1;
  const int error = system.OpenUnnamedAt(held.descriptor(), 0644, fd);
  if (error != 0 && std::is_same_v<TypeParam, RealHost>) {
    GTEST_SKIP() << "the file system here makes no unnamed files (" << error << ")";
  }
  ASSERT_EQ(error, 0);
  // Locked while the file has no name yet, so nobody can open it by name before the lock is there.
  ASSERT_EQ(system.Lock(fd), 0);
  ASSERT_EQ(system.LinkUnnamedAt(fd, held.descriptor(), ".made"), 0);
  int other = -1;
  // An open of its own through the new name, so it must meet the lock taken before the link.
  ASSERT_EQ(system.Open(this->Path(".made"), kOpenRead, 0, other), 0);
  EXPECT_EQ(system.Lock(other), EWOULDBLOCK);
  system.Close(fd);
  EXPECT_EQ(system.Lock(other), 0);
  system.Close(other);
}

TYPED_TEST(SystemContract, ListingGivesEachNameOnceInAnOrderThatHoldsUntilAChange) {
  // Upper case, a leading dot, blanks and bytes outside ASCII must come back unchanged.
  const std::vector<std::string> made = {"b.txt", "A.TXT",      ".hidden", "long name with blanks",
                                         "z",     "caf\xc3\xa9"};
  for (const auto& name : made) this->host.AddFile(name, "x");
  this->host.AddDirectory("sub");
  System& system = this->system();
  std::vector<std::string> first, again;
  ASSERT_EQ(tvxtest::ListNames(system, this->Dir(), first), 0);
  ASSERT_EQ(tvxtest::ListNames(system, this->Dir(), again), 0);
  // The order is the directory's own: not sorted, and not the same on every
  // host; only that it holds is promised.
  EXPECT_EQ(again, first);
  std::vector<std::string> expected = made;
  expected.push_back("sub");
  std::sort(expected.begin(), expected.end());
  // Sorted only now, after the two listings were compared in the order they were given.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, expected);

  // Of 7 entries 5 remain: "z" takes the name of "b.txt", which costs one, and the unlink of
  // "A.TXT" costs another.
  ASSERT_EQ(system.Rename(this->Path("z"), this->Path("b.txt")), 0);
  ASSERT_EQ(system.Unlink(this->Path("A.TXT")), 0);
  std::vector<std::string> after = this->SortedNames(this->Dir());
  EXPECT_EQ(after, (std::vector<std::string>{".hidden", "b.txt", "caf\xc3\xa9",
                                             "long name with blanks", "sub"}));

  // Filled beforehand to show that a failed listing empties the result instead of leaving old
  // names in it.
  std::vector<std::string> names = {"left over"};
  EXPECT_EQ(tvxtest::ListNames(system, this->Path("none"), names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(tvxtest::ListNames(system, this->Path("b.txt"), names), ENOTDIR);
}

TYPED_TEST(SystemContract, NewFilesTakeTheUmaskAndSetPermissionsDoesNot) {
  // Comes before the reference to the system is taken, because on the real host this call replaces
  // the system.
  this->host.UseUmask(027);
  this->host.AddFile("old", "", 0600);
  System& system = this->system();
  EXPECT_EQ(system.Umask(), 027u);
  int fd = -1;
  // The umask takes its bits from the requested mode: 0666 without 027 is 0640.
  ASSERT_EQ(system.Open(this->Path("new"), kOpenWrite | kOpenCreate | kOpenExclusive, 0666, fd), 0);
  FileInfo info;
  ASSERT_EQ(system.FileStat(fd, info), 0);
  EXPECT_EQ(info.permissions, 0640u);
  // 0460 has the group's write bit, which a umask of 027 would take away and leave 0440. Reading
  // back 0460 shows that the umask was not applied.
  ASSERT_EQ(system.SetPermissions(fd, 0460), 0);
  ASSERT_EQ(system.FileStat(fd, info), 0);
  EXPECT_EQ(info.permissions, 0460u);
  EXPECT_FALSE(info.ownerWritable);
  system.Close(fd);

  // An existing file keeps its bits when opened with a creation mode.
  ASSERT_EQ(system.Open(this->Path("old"), kOpenWrite | kOpenCreate, 0666, fd), 0);
  system.Close(fd);
  ASSERT_EQ(system.Stat(this->Path("old"), info), 0);
  EXPECT_EQ(info.permissions, 0600u);

  HeldDirectory held;
  ASSERT_EQ(held.Open(system, this->Dir()), 0);
  // Unnamed files follow the umask like named ones, again 0666 to 0640. Where none can be made,
  // the check is left out.
  if (system.OpenUnnamedAt(held.descriptor(), 0666, fd) == 0) {
    ASSERT_EQ(system.FileStat(fd, info), 0);
    EXPECT_EQ(info.permissions, 0640u);
    system.Close(fd);
  }
}

TYPED_TEST(SystemContract, PermissionBitsOfFilesAreHeldToAnOrdinaryUser) {
  this->host.AddFile("readonly", "r", 0444);
  this->host.AddFile("writeonly", "w", 0200);
  const std::string readonly = this->Path("readonly");
  const std::string writeonly = this->Path("writeonly");
  // The check may run in a forked child, where a failed EXPECT would not reach the test, so it
  // collects text in Findings and returns it. The captured paths are usable there because the fork
  // copies the memory.
  const auto found = this->host.AsOrdinaryUser([&](System& system) {
    Findings findings;
    FileInfo info;
    findings.Equal(system.Stat(readonly, info), 0, "stat of a read-only file");
    findings.Equal(info.ownerWritable, false, "a read-only file is owner-writable");
    findings.Equal(info.readable, true, "a read-only file is readable");
    int fd = -1;
    findings.Equal(system.Open(readonly, kOpenWrite, 0, fd), EACCES, "writing a read-only file");
    findings.Equal(system.Open(readonly, kOpenRead, 0, fd), 0, "reading a read-only file");
    system.Close(fd);

    findings.Equal(system.Stat(writeonly, info), 0, "stat of a write-only file");
    findings.Equal(info.readable, false, "a write-only file is readable");
    findings.Equal(system.Open(writeonly, kOpenRead, 0, fd), EACCES, "reading a write-only file");
    findings.Equal(system.Open(writeonly, kOpenWrite, 0, fd), 0, "writing a write-only file");
    findings.Equal(system.FileStat(fd, info), 0, "fstat of a write-only file");
    // The field goes by the file's permission bits for this user, so it is false even though the
    // file is open.
    findings.Equal(info.readable, false, "its descriptor for writing is readable");
    system.Close(fd);
    return findings.text();
  });
  // No value means that the check did not run, while an empty text means that it ran and found
  // nothing wrong.
  if (!found) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(*found, "");
}

TYPED_TEST(SystemContract, OrdinaryUserKeepsItsOwnFileButGivesNothingAway) {
  // The set-user-ID and set-group-ID bits on top of 0755.
  this->host.AddFile("mine", "m", 06755);
  const std::string mine = this->Path("mine");
  const auto found = this->host.AsOrdinaryUser([&](System& system) {
    Findings findings;
    int fd = -1;
    findings.Equal(system.Open(mine, kOpenRead, 0, fd), 0, "opening the file");
    FileInfo info;
    findings.Equal(system.FileStat(fd, info), 0, "fstat");
    const uint32_t owner = info.owner;
    const uint32_t group = info.group;
    // An owner may set the ids that the file already has. This still counts as setting them, so
    // set-ID bits that are there go with this call: the two after it are refused and must change
    // nothing.
    findings.Equal(system.SetOwner(fd, owner, group), 0, "keeping its owner and group");
    findings.Equal(system.SetOwner(fd, owner + 1, kUnchangedId), EPERM, "giving it away");
    // As root, the child has dropped its supplementary groups, so it belongs to no group but its
    // own.
    findings.Equal(system.SetOwner(fd, kUnchangedId, 12345), EPERM, "a group it is not in");
    findings.Equal(system.FileStat(fd, info), 0, "fstat after");
    findings.Equal(info.owner, owner, "the owner");
    findings.Equal(info.group, group, "the group");
    // Whoever changes the owner or group of a set-ID program takes its bits.
    findings.Equal(info.permissions, 0755, "the permissions");
    system.Close(fd);
    return findings.text();
  });
  if (!found) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(*found, "");
}

TYPED_TEST(SystemContract, PermissionBitsOfDirectoriesAreHeldToAnOrdinaryUser) {
  this->host.AddDirectory("locked");
  this->host.AddFile("locked/in", "in");
  this->host.AddFile("locked/gone", "");
  this->host.AddFile("outside", "");
  // The bits are taken away only after the entries are made, since an ordinary user could not add
  // them to a directory without the write bit.
  this->host.SetMode("locked", 0555);
  this->host.AddDirectory("unlisted");
  this->host.AddFile("unlisted/in", "in");
  // 0300 leaves the owner writing and searching but not reading, so names can be made and reached
  // but not listed.
  this->host.SetMode("unlisted", 0300);
  const auto path = [&](const std::string& name) { return this->Path(name); };
  const auto found = this->host.AsOrdinaryUser([&](System& system) {
    Findings findings;
    int fd = -1;
    // Without the write bit nothing is made, removed or renamed in it.
    findings.Equal(system.Open(path("locked/new"), kOpenWrite | kOpenCreate, 0644, fd), EACCES,
                   "creating in a read-only directory");
    findings.Equal(system.Unlink(path("locked/gone")), EACCES, "unlinking in it");
    findings.Equal(system.Rename(path("outside"), path("locked/moved")), EACCES,
                   "renaming into it");
    findings.Equal(system.Rename(path("locked/gone"), path("moved")), EACCES, "renaming out of it");
    HeldDirectory locked;
    int unnamed = locked.Open(system, path("locked"));
    if (unnamed == 0) unnamed = system.OpenUnnamedAt(locked.descriptor(), 0644, fd);
    if (unnamed == 0) system.Close(fd);
    // Only a failure is asked for and not a certain error, since a file system without unnamed
    // files refuses for a reason of its own.
    findings.Equal(unnamed != 0, true, "an unnamed file in it");
    // 0555 keeps the read and search bits, so opening an existing file and listing both go on
    // working.
    findings.Equal(system.Open(path("locked/in"), kOpenRead, 0, fd), 0, "reading a file in it");
    system.Close(fd);
    std::vector<std::string> names;
    findings.Equal(tvxtest::ListNames(system, path("locked"), names), 0, "listing it");

    // Without the read bit it cannot be listed, but its names are reached.
    FileInfo info;
    // A stat of the directory needs no right to read it, only to search the one it lies in.
    findings.Equal(system.Stat(path("unlisted"), info), 0, "stat of an unreadable directory");
    findings.Equal(info.readable, false, "it is readable");
    findings.Equal(tvxtest::ListNames(system, path("unlisted"), names), EACCES, "listing it");
    findings.Equal(system.Stat(path("unlisted/in"), info), 0, "stat of a name in it");
    findings.Equal(system.Open(path("unlisted/in"), kOpenRead, 0, fd), 0, "reading a file in it");
    system.Close(fd);
    findings.Equal(system.Open(path("unlisted/new"), kOpenWrite | kOpenCreate, 0644, fd), 0,
                   "creating in it");
    system.Close(fd);
    return findings.text();
  });
  if (!found) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(*found, "");
}

}  // namespace
}  // namespace host
