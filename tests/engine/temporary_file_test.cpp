#include "engine/temporary_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_run.h"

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
  }

  host::DosView& dos() { return fake.run->dos; }
  Channels& channels() { return fake.run->frame.channels(); }

  std::unique_ptr<TemporaryFile> MakeWith(const std::string& contents, const std::string& forName,
                                          bool unnamedAllowed) {
    auto temp = std::make_unique<TemporaryFile>(fake.system, dos(), channels());
    EXPECT_TRUE(temp->Create("/dst", forName, unnamedAllowed, 0644));
    size_t written = 0;
    EXPECT_EQ(fake.system.Write(temp->descriptor(), contents.data(), contents.size(), written), 0);
    return temp;
  }

  tvxtest::FakeRun fake;
};

TEST_P(TemporaryFileTest, CommittedNameIsSeenThroughTheViewAtOnce) {
  std::unique_ptr<TemporaryFile> created = MakeWith("new", "new.dat", true);
  EXPECT_EQ(created->Commit("new.dat", false), 0);
  std::unique_ptr<TemporaryFile> replacement = MakeWith("newer", "old.dat", false);
  EXPECT_EQ(replacement->Commit("old.dat", true), 0);
  created.reset();
  replacement.reset();

  EXPECT_EQ(fake.system.Names("/dst"), (std::vector<std::string>{"old.dat", "new.dat"}));
  EXPECT_EQ(fake.system.Contents("/dst/new.dat"), "new");
  EXPECT_EQ(fake.system.Contents("/dst/old.dat"), "newer");
  EXPECT_EQ(dos().Query("C:\\DST\\NEW.DAT").status, host::PathStatus::Found);
  EXPECT_EQ(dos().Query("C:\\DST\\OLD.DAT").info.size, 5);
  EXPECT_EQ(fake.system.OpenFileCount(), 0);
  EXPECT_EQ(channels().FreeChannel(), 1);
}

TEST_P(TemporaryFileTest, WithoutCommitNothingStaysAndItsChannelIsFree) {
  for (bool unnamedAllowed : {true, false}) {
    SCOPED_TRACE(unnamedAllowed ? "unnamed allowed" : "named");
    MakeWith("lost", "new.dat", unnamedAllowed);
    EXPECT_EQ(fake.system.Names("/dst"), std::vector<std::string>{"old.dat"});
    EXPECT_EQ(fake.system.OpenFileCount(), 0);
    EXPECT_EQ(channels().FreeChannel(), 1);
  }
}

TEST_P(TemporaryFileTest, NewNameTakenBehindTheViewIsKept) {
  std::unique_ptr<TemporaryFile> temp = MakeWith("mine", "new.dat", true);
  fake.system.AddFile("/dst/new.dat", "someone else's", 0);
  EXPECT_EQ(temp->Commit("new.dat", false), EEXIST);
  EXPECT_EQ(fake.system.Contents("/dst/new.dat"), "someone else's");
  EXPECT_EQ(fake.system.Names("/dst"), (std::vector<std::string>{"old.dat", "new.dat"}));
  EXPECT_EQ(fake.system.OpenFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostMakesUnnamedFiles, TemporaryFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                           return test.param ? "Unnamed" : "NamedOnly";
                         });

}  // namespace
}  // namespace tvx
