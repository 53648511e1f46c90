/*
 * Builds a small host tree with links, then asks the DOS view and the file services about it
 * through DOS paths. Each parameter pairs an ownership case with look-ahead on or off, and the
 * same results are expected either way. The fixture fills the tree before a test body runs, and a
 * callback gathers the links passed over, which both fixture tests check after their searches. A
 * last test calls the rule directly with bare user ids.
 */
#include "host/os/link_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileservices/file_services.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"
#include "support/serialized_system.h"

// The link rule as the file services see it: a link is followed only when it
// belongs to root, to the user running the program, or to the owner of what
// it leads to; any other is a system file, and a directory named through it
// does not exist.
namespace tvx {
namespace {

constexpr uint32_t kRunner = 1000;  // the fake host's user
constexpr uint32_t kTargetOwner = 2000;
// Must differ from root's 0 and from both ids above, or the cases that expect a refusal would be
// followed.
constexpr uint32_t kAnother = 3000;

// The text in what becomes part of the test's name, so it may hold only letters and digits and
// must be unique among the cases.
struct LinkCase {
  const char* what;
  uint32_t linkOwner;
  uint32_t targetOwner;
  bool followed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.what;
}

class LinkRuleTest : public ::testing::TestWithParam<std::tuple<LinkCase, bool>> {
 protected:
  LinkRuleTest() {
    const LinkCase& c = Case();
    fake.AddFile("/private/secret.txt", "secret", 1'000'000, 0600);
    fake.AddFile("/private/dir/in.txt", "inside", 1'000'000);
    fake.SetOwnerOf("/private/secret.txt", c.targetOwner, c.targetOwner);
    fake.SetOwnerOf("/private/dir", c.targetOwner, c.targetOwner);
    fake.AddFile("/src/plain.txt", "plain", 1'000'000);
    fake.AddLink("/src/a.txt", "/private/secret.txt", c.linkOwner);
    // A relative target, counted from the link's own directory: /src/../private/dir is
    // /private/dir. The file link above covers the absolute form.
    fake.AddLink("/src/d", "../private/dir", c.linkOwner);
    if (LookingAhead()) fake.SetEnvironment("TOVRINAX_THREADS", "4");
    dos.OnLinkPassedOver([this](const std::string& path) { passedOver.push_back(path); });
  }

  const LinkCase& Case() const { return std::get<0>(GetParam()); }
  bool LookingAhead() const { return std::get<1>(GetParam()); }

  std::vector<std::string> Search(const std::string& pattern, int16_t mask = 0) {
    std::vector<std::string> names;
    int16_t status = 0;
    // Any status other than 0 ends the loop, so a search that finds nothing gives an empty list.
    for (files.FindFirst(pattern, mask, status); status == 0; files.FindNext(status)) {
      // Twelve characters hold the longest 8.3 name: 8, the dot and 3. The returned length then
      // cuts off the padding.
      std::string name(12, ' ');
      int16_t length = 0;
      files.EntryName(name, length);
      names.push_back(name.substr(0, static_cast<size_t>(length)));
    }
    return names;
  }

  // Each of these is built on the one before it, so the order of declaration matters.
  host::FakeSystem fake;
  host::SerializedSystem serialized{fake};
  host::DosView dos{serialized};
  FileServices files{dos};
  std::vector<std::string> passedOver;
};

TEST_P(LinkRuleTest, LinkToAFileIsFollowedOnlyByTheRule) {
  const bool followed = Case().followed;
  const std::vector<std::string> expected = followed
                                                ? std::vector<std::string>{"PLAIN.TXT", "A.TXT"}
                                                : std::vector<std::string>{"PLAIN.TXT"};
  EXPECT_EQ(Search("C:\\SRC\\*.TXT"), expected);
  EXPECT_EQ(files.FileExists("C:\\SRC\\A.TXT"), followed ? -1 : 0);
  const host::ResolvedPath& resolved = dos.Query("C:\\SRC\\A.TXT");
  ASSERT_EQ(resolved.status, host::PathStatus::Found);
  EXPECT_EQ(resolved.info.type, followed ? host::FileType::Regular : host::FileType::Other);
  // With AnotherUsersLink the owner is the link's, 3000; with RunnersLink it is the target's,
  // 2000.
  EXPECT_EQ(resolved.info.owner, followed ? Case().targetOwner : Case().linkOwner);
  // Asked for the system files too, the search finds a link passed over.
  EXPECT_EQ(Search("C:\\SRC\\A.TXT", 0x04).size(), 1u);
  // Two searches, an existence check and a query met the link, yet one entry is expected.
  EXPECT_EQ(passedOver,
            followed ? std::vector<std::string>{} : std::vector<std::string>{"/src/a.txt"});
}

TEST_P(LinkRuleTest, DirectoryNamedThroughALinkExistsOnlyByTheRule) {
  const bool followed = Case().followed;
  EXPECT_EQ(dos.ResolveDirectory("C:\\SRC\\D\\").status,
            followed ? host::PathStatus::Found : host::PathStatus::NoPath);
  EXPECT_EQ(dos.Query("C:\\SRC\\D\\IN.TXT").status,
            followed ? host::PathStatus::Found : host::PathStatus::NoPath);
  EXPECT_EQ(files.FileExists("C:\\SRC\\D\\IN.TXT"), followed ? -1 : 0);
  EXPECT_EQ(Search("C:\\SRC\\D\\*.*"),
            followed ? std::vector<std::string>{"IN.TXT"} : std::vector<std::string>{});
  // PLAIN.TXT, and A.TXT and D when followed.
  EXPECT_EQ(Search("C:\\SRC\\*.*", 0x10).size(), followed ? 3u : 1u);
  // Each link passed over is told of once, however often it is met.
  EXPECT_EQ(std::count(passedOver.begin(), passedOver.end(), "/src/d"), followed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, LinkRuleTest,
    testing::Combine(testing::Values(LinkCase{"RootsLink", 0, kTargetOwner, true},
                                     LinkCase{"RunnersLink", kRunner, kTargetOwner, true},
                                     LinkCase{"TargetOwnersLink", kTargetOwner, kTargetOwner, true},
                                     LinkCase{"AnotherUsersLink", kAnother, kTargetOwner, false},
                                     LinkCase{"AnotherUsersLinkToTheRunnersFile", kAnother, kRunner,
                                              false}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<LinkCase, bool>>& test) {
      // Gives RootsLink and RootsLinkLookingAhead, for example; without the suffix the two runs of
      // a case would share a name.
      return std::string(std::get<0>(test.param).what) +
             (std::get<1>(test.param) ? "LookingAhead" : "");
    });

TEST(LinkRule, FollowsOnlyLinksOfRootTheRunnerOrTheTargetsOwner) {
  EXPECT_TRUE(host::MayFollowLink(0, 5, 7));
  EXPECT_TRUE(host::MayFollowLink(7, 5, 7));
  EXPECT_TRUE(host::MayFollowLink(5, 5, 7));
  EXPECT_FALSE(host::MayFollowLink(6, 5, 7));
  // Root counts only as the link's owner: user 6 gains nothing from the other two ids being 0.
  EXPECT_FALSE(host::MayFollowLink(6, 0, 0));
}

}  // namespace
}  // namespace tvx
