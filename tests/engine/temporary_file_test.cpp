#include "engine/temporary_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "console/run_stop.h"
#include "host/dosview/temporary_name.h"
#include "support/fake_run.h"
#include "support/hidden_names.h"

namespace tvx {
namespace {

class TemporaryFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fake.system.AddDirectory("/dst");
    fake.system.AddFile("/dst/old.dat", "old", 0);
    fake.system.EnableUnnamedFiles(GetParam());
    // The view has indexed the directory before the temporary file comes.
    ASSERT_EQ(dos().Query("C:\\DST\\NEW.DAT").status, host::PathStatus::Missing);
    ASSERT_EQ(dst.Open(fake.system, "/dst"), 0);
  }

  host::DosView& dos() { return fake.run->dos; }
  Channels& channels() { return fake.run->frame.channels(); }

  std::unique_ptr<TemporaryFile> MakeWith(const std::string& contents, const std::string& forName) {
    auto temp = std::make_unique<TemporaryFile>(fake.system, dos(), channels());
    EXPECT_TRUE(temp->Create(dst, forName, 0644));
    size_t written = 0;
    EXPECT_EQ(fake.system.Write(temp->descriptor(), contents.data(), contents.size(), written), 0);
    return temp;
  }

  tvxtest::FakeRun fake;
  host::HeldDirectory dst;
};

TEST_P(TemporaryFileTest, CommittedNameIsSeenThroughTheViewAtOnce) {
  std::unique_ptr<TemporaryFile> created = MakeWith("new", "new.dat");
  EXPECT_EQ(created->Commit("new.dat", false), 0);
  std::unique_ptr<TemporaryFile> replacement = MakeWith("newer", "old.dat");
  EXPECT_EQ(replacement->Commit("old.dat", true), 0);
  created.reset();
  replacement.reset();

  EXPECT_EQ(fake.system.Names("/dst"), (std::vector<std::string>{"old.dat", "new.dat"}));
  EXPECT_EQ(fake.system.Contents("/dst/new.dat"), "new");
  EXPECT_EQ(fake.system.Contents("/dst/old.dat"), "newer");
  EXPECT_EQ(dos().Query("C:\\DST\\NEW.DAT").status, host::PathStatus::Found);
  // "newer" has 5 bytes where "old" had 3, so a view that kept its first listing would still
  // answer 3.
  EXPECT_EQ(dos().Query("C:\\DST\\OLD.DAT").info.size, 5);
  EXPECT_EQ(fake.system.OpenFileCount(), 0);
  EXPECT_EQ(channels().FreeChannel(), 1);
}

TEST_P(TemporaryFileTest, ReplacementTakesATemporaryNameOnlyAsItIsRenamedIntoPlace) {
  std::unique_ptr<TemporaryFile> replacement = MakeWith("newer", "old.dat");
  // A file without a name has none while it is written.
  EXPECT_EQ(tvxtest::HiddenNames(fake.system, "/dst").empty(), GetParam());
  EXPECT_EQ(replacement->Commit("old.dat", true), 0);
  EXPECT_EQ(fake.system.renamed,
            std::vector<std::string>{"/dst/.old.dat.1.tvx-tmp -> /dst/old.dat"});
  EXPECT_TRUE(fake.system.removed.empty());
}

TEST_P(TemporaryFileTest, WithoutCommitNothingStaysAndItsChannelIsFree) {
  // The returned pointer is not kept, so the file is destroyed at the end of this statement,
  // without a commit.
  MakeWith("lost", "new.dat");
  EXPECT_EQ(fake.system.Names("/dst"), std::vector<std::string>{"old.dat"});
  EXPECT_EQ(fake.system.OpenFileCount(), 0);
  EXPECT_EQ(channels().FreeChannel(), 1);
}

TEST_P(TemporaryFileTest, NewNameTakenBehindTheViewIsKept) {
  std::unique_ptr<TemporaryFile> temp = MakeWith("mine", "new.dat");
  // Added straight to the host after the view was asked about this name, so it is the host that
  // has to refuse the commit.
  fake.system.AddFile("/dst/new.dat", "someone else's", 0);
  EXPECT_EQ(temp->Commit("new.dat", false), EEXIST);
  EXPECT_EQ(fake.system.Contents("/dst/new.dat"), "someone else's");
  EXPECT_EQ(fake.system.Names("/dst"), (std::vector<std::string>{"old.dat", "new.dat"}));
  // temp is still alive here, so the refused Commit has itself closed the file.
  EXPECT_EQ(fake.system.OpenFileCount(), 0);
}

TEST_P(TemporaryFileTest, FailingCloseRemovesTheFileAsTheStopUnwinds) {
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "new");
    const std::string name = replacing ? "old.dat" : "new.dat";
    std::unique_ptr<TemporaryFile> temp = MakeWith("complete", name);
    // Commit reports this failure by throwing RunStop, unlike the EEXIST of a taken name, which it
    // returns. Destroying the object must then clear away what is left.
    fake.system.FailNext(host::FakeSystem::Op::Close, EIO);
    EXPECT_THROW(temp->Commit(name, replacing), RunStop);
    temp.reset();
    EXPECT_EQ(fake.system.Names("/dst"), std::vector<std::string>{"old.dat"});
    EXPECT_EQ(fake.system.Contents("/dst/old.dat"), "old");
    EXPECT_EQ(fake.system.OpenFileCount(), 0);
  }
}

// The checks of a new named file failing for a while (a network file system
// that answers EIO, say): each name tried is removed again, and the one that
// passes is the only one left.
TEST_P(TemporaryFileTest, NamedFileWhoseCheckFailsIsRemovedBeforeTheNextName) {
  fake.system.EnableUnnamedFiles(false);
  fake.system.FailNext(host::FakeSystem::Op::Stat, EIO, 2);
  std::unique_ptr<TemporaryFile> temp = MakeWith("mine", "new.dat");
  EXPECT_EQ(tvxtest::HiddenNames(fake.system, "/dst"),
            std::vector<std::string>{".new.dat.3.tvx-tmp"});
  EXPECT_EQ(temp->Commit("new.dat", false), 0);
  EXPECT_EQ(fake.system.Names("/dst"), (std::vector<std::string>{"old.dat", "new.dat"}));
  EXPECT_EQ(fake.system.Contents("/dst/new.dat"), "mine");
  EXPECT_EQ(fake.system.OpenFileCount(), 0);
}

TEST_P(TemporaryFileTest, NamedFileIsLockedWhileItIsWritten) {
  fake.system.EnableUnnamedFiles(false);
  std::unique_ptr<TemporaryFile> temp = MakeWith("mine", "new.dat");
  int other = -1;
  // A second descriptor plays the part of another run: the lock held through the first one must
  // refuse it.
  ASSERT_EQ(fake.system.Open("/dst/.new.dat.1.tvx-tmp", host::kOpenRead, 0, other), 0);
  EXPECT_EQ(fake.system.Lock(other), EWOULDBLOCK);
  fake.system.Close(other);
}

// Temporary files that killed runs left, beside one that a live run holds
// locked and names of other patterns.
TEST_P(TemporaryFileTest, AbandonedFilesForTheNameAreRemovedAndNothingElse) {
  const std::vector<std::string> abandoned = {".old.dat.1.tvx-tmp", ".old.dat.27.tvx-tmp"};
  const std::vector<std::string> kept = {
      ".old.dat.3.tvx-tmp",    // locked by a run that writes it
      ".old.dat.tvx-tmp",      // no number
      ".old.dat.x1.tvx-tmp",   // not a number
      ".old.dat.1.tmp",        // another pattern
      ".old.dat.2.tvx-tmp~",   // another pattern
      "old.dat.1.tvx-tmp",     // not hidden
      ".other.dat.1.tvx-tmp",  // for another name
      ".OLD.DAT.1.tvx-tmp",    // another spelling is another host name
  };
  host::FakeSystem& system = fake.system;
  for (const std::string& name : abandoned) system.AddFile("/dst/" + name, "stale", 0);
  for (const std::string& name : kept) system.AddFile("/dst/" + name, "keep", 0);
  int holder = -1;
  ASSERT_EQ(system.Open("/dst/.old.dat.3.tvx-tmp", host::kOpenRead, 0, holder), 0);
  ASSERT_EQ(system.Lock(holder), 0);
  // A new view, which lists the directory with those names in it.
  fake.Reset("");

  TemporaryFile temp(system, dos(), channels());
  temp.RemoveAbandoned(dst, "old.dat");

  for (const std::string& name : abandoned) EXPECT_FALSE(system.Exists("/dst/" + name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(system.Contents("/dst/" + name), "keep") << name;
  EXPECT_EQ(system.OpenFileCount(), 1);
  system.Close(holder);
  // Nothing more once removed; the one let go now goes too.
  system.removed.clear();
  temp.RemoveAbandoned(dst, "old.dat");
  EXPECT_EQ(system.removed, std::vector<std::string>{"/dst/.old.dat.3.tvx-tmp"});
}

// A name too long for the whole temporary form: abandoned ones in the cut
// form go, whatever the cut; those of names that begin alike stay.
TEST_P(TemporaryFileTest, AbandonedFilesOfTheCutFormAreRemovedForTheirNameAlone) {
  const std::string name = std::string(251, 'L') + ".dat";
  const std::string other = std::string(251, 'L') + ".dax";
  host::FakeSystem& system = fake.system;
  system.AddFile("/dst/" + name, "old", 0);
  const std::vector<std::string> abandoned = {
      host::TemporaryName(name, 1), host::TemporaryName(name, 12345),
      "." + name.substr(0, 10) + host::CutFormKeyFor(name).substr(1) + ".3.tvx-tmp"};
  const std::vector<std::string> kept = {host::TemporaryName(other, 1),
                                         host::TemporaryName(name.substr(0, 240), 1)};
  for (const std::string& temporary : abandoned) {
    system.AddFile("/dst/" + temporary, "stale", 0);
  }
  for (const std::string& temporary : kept) system.AddFile("/dst/" + temporary, "keep", 0);
  fake.Reset("");

  TemporaryFile temp(system, dos(), channels());
  temp.RemoveAbandoned(dst, name);

  for (const std::string& temporary : abandoned) {
    EXPECT_FALSE(system.Exists("/dst/" + temporary)) << temporary;
  }
  for (const std::string& temporary : kept) {
    EXPECT_EQ(system.Contents("/dst/" + temporary), "keep") << temporary;
  }
  // A replacement of the 255-byte name goes through a temporary name that fits.
  std::unique_ptr<TemporaryFile> replacement = MakeWith("newer", name);
  EXPECT_EQ(replacement->Commit(name, true), 0);
  EXPECT_EQ(system.Contents("/dst/" + name), "newer");
}

TEST_P(TemporaryFileTest, WithoutLocksNothingIsTakenForAbandoned) {
  fake.system.EnableLocks(false);
  fake.system.AddFile("/dst/.old.dat.1.tvx-tmp", "stale", 0);
  fake.Reset("");
  TemporaryFile temp(fake.system, dos(), channels());
  temp.RemoveAbandoned(dst, "old.dat");
  EXPECT_TRUE(fake.system.Exists("/dst/.old.dat.1.tvx-tmp"));
  // The copy itself still works.
  std::unique_ptr<TemporaryFile> replacement = MakeWith("newer", "old.dat");
  EXPECT_EQ(replacement->Commit("old.dat", true), 0);
  EXPECT_EQ(fake.system.Contents("/dst/old.dat"), "newer");
}

INSTANTIATE_TEST_SUITE_P(HostMakesUnnamedFiles, TemporaryFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                           return test.param ? "Unnamed" : "NamedOnly";
                         });

}  // namespace
}  // namespace tvx
