#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/file_copy.h"
#include "engine/run.h"
#include "support/fake/fake_system.h"
#include "support/fake/faulty_system.h"

// On a network or FUSE file system every change of the copy is a round trip:
// the ones that change nothing are left out, the others still made.
namespace tvx {
namespace {

using Call = host::FaultySystem::Call;

constexpr int64_t kSourceTime = 738'000'000;

struct Case {
  const char* what;
  bool privileged;
  uint32_t sourceOwner;
  uint32_t oldOwner;  // 0: a new file
  uint32_t sourceBits;
  bool ownerChanges;  // whether a change of owner is asked of the host
  uint32_t bits;      // the copy's permission bits
  uint32_t owner;     // the copy's owner
};

TEST(CopyRoundTripsTest, OwnerAndBitsAreSetOnlyWhenTheMadeFileLacksThem) {
  const Case cases[] = {
      {"root, new file of root's", true, 0, 0, 0644, false, 0644, 0},
      {"root, new file of another user's", true, 1234, 0, 0644, true, 0644, 1234},
      {"root, replacing a file of another user's", true, 0, 1234, 0644, true, 0600, 1234},
      {"user, new file", false, 1000, 0, 0644, false, 0644, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::FakeSystem fake;
    fake.EnableUnnamedFiles(false);
    fake.SetUmask(022);
    if (c.privileged) {
      fake.SetIdentity(0, 0, {}, true);
    } else {
      fake.SetIdentity(1000, 1000, {}, false);
    }
    fake.AddDirectory("/src");
    fake.AddDirectory("/dst");
    fake.AddFile("/src/a.dat", "contents", kSourceTime, c.sourceBits);
    fake.SetOwnerOf("/src/a.dat", c.sourceOwner, c.sourceOwner);
    if (c.oldOwner != 0) {
      fake.AddFile("/dst/a.dat", "old", kSourceTime - 60, 0600);
      fake.SetOwnerOf("/dst/a.dat", c.oldOwner, c.oldOwner);
    }
    host::FaultySystem faulty(fake);
    {
      tvx::Run run(faulty, "");
      int16_t status = CopyDone;
      CopyFileKeepStamp(run, "C:\\SRC\\A.DAT", "C:\\DST\\A.DAT", "Y", status);
      EXPECT_EQ(status, c.oldOwner != 0 ? CopyReplaced : CopyDone);
    }
    const auto& calls = faulty.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::SetOwner) != 0, c.ownerChanges);
    const host::FileInfo copy = fake.InfoOf("/dst/a.dat");
    EXPECT_EQ(copy.permissions, c.bits);
    EXPECT_EQ(copy.owner, c.owner);
    EXPECT_EQ(copy.group, c.owner);
    if (!c.ownerChanges) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::SetPermissions), 0);
    }
  }
}

}  // namespace
}  // namespace tvx
