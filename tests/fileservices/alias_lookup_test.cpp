#include "fileservices/alias_lookup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fileservices/listing_names.h"
#include "fileservices/search_template.h"
#include "host/dosview/alias83.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

// A view that names aliases as the search does, over a directory of
// directories whose names fold alike or are long.
class AliasLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"Annual Report 2026", "IMG_0008.JPG", "img_0008.jpg", ".config", "Taken Already"}) {
      system.AddFile(std::string("/w/") + name + "/inside.txt", "x");
    }
    system.AddFile("/w/Long File Name.txt", "x");
    // An 8.3 directory holding the first alias of "Taken Already", which
    // then appears under a later round.
    system.AddFile("/w/" + FirstAlias("Taken Already") + "/inside.txt", "x");
    dos.NameAliasesBy(
        [this](const host::NameList& listing, std::string_view alias, std::string& hostName) {
          return HostNameOfAlias(listing, alias, hidden, hostName);
        });
  }

  static std::string FirstAlias(std::string_view hostName) {
    return std::string(host::AliasOf(host::AliasStemOf(hostName), 0).view());
  }

  // The name under which the search shows a host name of /w.
  std::string Shown(const std::string& hostName) {
    host::NameList listing;
    EXPECT_EQ(system.ListDirectory("/w", listing), 0);
    ListingNames names(hidden);
    names.Assign(listing, SearchTemplate("*.*"));
    std::string name;
    for (size_t i = 0; i < listing.size(); ++i) {
      if (listing[i] == hostName && names.NameOf(i, listing[i], name)) return name;
    }
    ADD_FAILURE() << hostName << " is not shown";
    return std::string();
  }

  host::FakeSystem system;
  host::DosView dos{system};
  HiddenFiles hidden = HiddenFiles::Left;
};

// A directory is found by the name the search shows it under: the second of
// two that fold alike by its alias, the first by its 8.3 name, a long name by
// its alias (of a later round when the first is taken), whether the alias is
// the last component or one on the way.
TEST_F(AliasLookupTest, FindsDirectoriesByTheNamesTheSearchShows) {
  for (const std::string& name :
       {std::string("Annual Report 2026"), std::string("IMG_0008.JPG"), std::string("img_0008.jpg"),
        std::string("Taken Already"), FirstAlias("Taken Already")}) {
    const std::string shown = Shown(name);
    SCOPED_TRACE(name + " shown as " + shown);
    const host::ResolvedPath directory = dos.ResolveDirectory("C:\\W\\" + shown);
    EXPECT_EQ(directory.status, host::PathStatus::Found);
    EXPECT_EQ(directory.hostPath, "/w/" + name);
    const host::ResolvedPath inside = dos.Resolve("C:\\W\\" + shown + "\\INSIDE.TXT");
    EXPECT_EQ(inside.status, host::PathStatus::Found);
    EXPECT_EQ(inside.hostPath, "/w/" + name + "/inside.txt");
  }
  EXPECT_NE(Shown("Taken Already"), FirstAlias("Taken Already"));
}

// Nothing else is found by an alias: a name of that shape that no entry
// appears under, a file's alias, a hidden directory's alias when hidden names
// are left out.
TEST_F(AliasLookupTest, FindsNothingElseByAnAlias) {
  const std::string annual = Shown("Annual Report 2026");
  std::string other = annual;
  other[other.size() - 1] = other.back() == '0' ? '1' : '0';
  EXPECT_EQ(dos.ResolveDirectory("C:\\W\\" + other).status, host::PathStatus::NoPath);
  EXPECT_EQ(dos.Resolve("C:\\W\\" + other + "\\INSIDE.TXT").status, host::PathStatus::NoPath);

  const std::string file = Shown("Long File Name.txt");
  const host::ResolvedPath asFile = dos.Resolve("C:\\W\\" + file);
  EXPECT_EQ(asFile.status, host::PathStatus::Missing);
  // Where a new file of that name would go.
  std::string lower = file;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(asFile.hostPath, "/w/" + lower);

  const std::string config = FirstAlias(".config");
  EXPECT_EQ(dos.ResolveDirectory("C:\\W\\" + config).status, host::PathStatus::NoPath);
  hidden = HiddenFiles::Found;
  EXPECT_EQ(Shown(".config"), config);
  const host::ResolvedPath found = dos.ResolveDirectory("C:\\W\\" + config);
  EXPECT_EQ(found.status, host::PathStatus::Found);
  EXPECT_EQ(found.hostPath, "/w/.config");
}

}  // namespace
}  // namespace tvx
