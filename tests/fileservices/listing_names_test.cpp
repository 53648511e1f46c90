#include "fileservices/listing_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fileservices/file_services.h"
#include "host/dosview/alias83.h"
#include "host/dosview/dos_view.h"
#include "host/dosview/name83.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

using Names = std::vector<std::string>;

// Keeps the order of the names, so index i means the same entry in the listing, in the assignment
// and in the expected results.
host::NameList ListOf(const Names& names) {
  host::NameList list;
  for (const std::string& name : names) list.push_back(name);
  return list;
}

// What a search for *.* shows of each name of the listing ("" for nothing).
Names Shown(const Names& names, std::string_view pattern = "*.*") {
  host::NameList listing = ListOf(names);
  ListingNames assigned;
  // The whole listing goes in before any name is asked for, because an alias depends on which
  // names the other entries take.
  assigned.Assign(listing, SearchTemplate(pattern));
  Names shown;
  for (size_t i = 0; i < listing.size(); ++i) {
    std::string name;
    shown.push_back(assigned.NameOf(i, listing[i], name) ? name : std::string());
  }
  return shown;
}

// Gives the alias of one round without looking at what else the directory holds. Round 0 is the
// first choice, and each later round is what a name falls back to when the earlier ones are taken.
std::string AliasOf(std::string_view hostName, int round = 0) {
  return std::string(
      host::AliasOf(host::AliasStemOf(hostName, host::FoldHostName(hostName)), round).view());
}

// The rule as written, name by name in byte order, for comparison.
Names ShownByTheRule(const Names& names) {
  std::set<std::string> taken;
  std::map<std::string, std::string> firstOfFold;  // folded -> host name
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    const std::string folded = host::FoldHostName(name);
    if (folded.find('\x7F') == std::string::npos || host::IsValid83Name(folded)) {
      auto [it, placed] = firstOfFold.emplace(folded, name);
      if (!placed && name < it->second) it->second = name;
    }
    if (host::IsValid83Name(folded)) taken.insert(folded);
  }
  Names sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::map<std::string, std::string> aliasOf;
  for (const std::string& name : sorted) {
    if (name.empty() || name[0] == '.') continue;
    const std::string folded = host::FoldHostName(name);
    auto first = firstOfFold.find(folded);
    const bool laterTwin = first != firstOfFold.end() && first->second != name;
    if (host::IsValid83Name(folded) && !laterTwin) continue;
    for (int round = 0; round <= host::kLastAliasRound; ++round) {
      std::string alias = AliasOf(name, round);
      if (taken.insert(alias).second) {
        aliasOf[name] = alias;
        break;
      }
    }
  }
  Names shown;
  for (const std::string& name : names) {
    std::string shownName;
    const std::string folded = host::FoldHostName(name);
    if (name.empty() || name[0] == '.') {
    } else if (host::IsValid83Name(folded) && firstOfFold[folded] == name) {
      shownName = folded;
    } else if (auto it = aliasOf.find(name); it != aliasOf.end()) {
      shownName = it->second;
    }
    shown.push_back(shownName);
  }
  return shown;
}

// Names of the form given whose first aliases are equal, found by trying.
std::vector<Names> SharingFirstAliases(const char* format, int tries) {
  // The map has no fixed order, so callers can rely on the names within a group sharing an alias
  // but not on which group comes first.
  std::unordered_map<std::string, Names> byAlias;
  char name[64];
  for (int i = 0; i < tries; ++i) {
    std::snprintf(name, sizeof name, format, i);
    byAlias[AliasOf(name)].push_back(name);
  }
  std::vector<Names> groups;
  for (auto& [alias, names] : byAlias) {
    if (names.size() > 1) groups.push_back(names);
  }
  return groups;
}

TEST(ListingNamesTest, EightDotThreeNamesShowAsThemselvesAndOthersAsAliases) {
  // The UTF-8 bytes C3 BF are a small y with diaeresis, which folds to a plain Y, while the
  // accented e becomes byte 90, its capital in code page 850. The literal is split after BF
  // because the following "e" would be read as another hex digit. LONGNAME1 has nine characters,
  // one too many, so it needs an alias.
  EXPECT_EQ(Shown({"readme.txt", "Annual Report 2026.docx", ".profile",
                   "\xC3\xBF"
                   "es.txt",
                   "caf\xC3\xA9.txt", "with blank", "a.b.c", "LONGNAME1.TXT"}),
            (Names{"README.TXT", "ANN~DALE.DOC", "", "YES.TXT", "CAF\x90.TXT", "WIT~M83B",
                   "AB~KL8F.C", AliasOf("LONGNAME1.TXT")}));
}

TEST(ListingNamesTest, TheTemplateMatchesTheAlias) {
  const Names names{"Annual Report 2026.docx", "notes-march.txt", "a.txt"};
  EXPECT_EQ(Shown(names, "*.DOC"), (Names{"ANN~DALE.DOC", "", ""}));
  EXPECT_EQ(Shown(names, "ANN~DALE.DOC"), (Names{"ANN~DALE.DOC", "", ""}));
  // Only three characters of the template's extension count, so DOCX matches DOC.
  EXPECT_EQ(Shown(names, "*.DOCX"), (Names{"ANN~DALE.DOC", "", ""}));
  EXPECT_EQ(Shown(names, "???~*.TXT"), (Names{"", "NOT~AE86.TXT", ""}));
  EXPECT_EQ(Shown(names, "*~*.TXT"), (Names{"", "NOT~AE86.TXT", "A.TXT"}));  // "*" fills the part
  // The long name begins with ANNUAL but its alias has "~" in fourth place, so nothing matches:
  // the host name itself is not compared.
  EXPECT_EQ(Shown(names, "ANNUAL*.*"), (Names{"", "", ""}));
}

// An alias never equals the 8.3 name of another entry of the directory,
// whatever that entry is; it is formed again from the next round.
TEST(ListingNamesTest, AnAliasGivesWayToAnEightDotThreeName) {
  EXPECT_EQ(Shown({"Annual Report 2026.docx", "ann~dale.doc"}),
            (Names{"ANN~KFH5.DOC", "ANN~DALE.DOC"}));
  EXPECT_EQ(Shown({"ANN~DALE.DOC", "Annual Report 2026.docx", "ANN~KFH5.DOC"}),
            (Names{"ANN~DALE.DOC", AliasOf("Annual Report 2026.docx", 2), "ANN~KFH5.DOC"}));
  // Also an 8.3 name that a search does not show, hidden or not matched.
  EXPECT_EQ(Shown({"Annual Report 2026.docx", "ANN~DALE.DOC"}, "*.DOC"),
            (Names{"ANN~KFH5.DOC", "ANN~DALE.DOC"}));
  // ANN~DALE.DOC does not match the template, yet it still pushes the long name to round 1.
  EXPECT_EQ(Shown({"Annual Report 2026.docx", "ANN~DALE.DOC"}, "ANN~K*.*"),
            (Names{"ANN~KFH5.DOC", ""}));
}

TEST(ListingNamesTest, OfTwoNamesWithOneFirstAliasTheLaterInByteOrderTakesTheNext) {
  std::vector<Names> groups = SharingFirstAliases("Report %d.txt", 20000);
  ASSERT_FALSE(groups.empty());
  Names pair{groups[0][0], groups[0][1]};
  std::sort(pair.begin(), pair.end());
  const Names expected{AliasOf(pair[0]), AliasOf(pair[1], 1)};
  ASSERT_EQ(expected[0], AliasOf(pair[1]));
  EXPECT_EQ(Shown({pair[0], pair[1]}), expected);
  // Reversing the listing swaps only the positions; each name keeps its alias.
  EXPECT_EQ(Shown({pair[1], pair[0]}), (Names{expected[1], expected[0]}));
}

// A name that gives way may land on the first alias of a third name: if that
// name comes later in byte order it gives way in turn, else the first one
// goes on to its next round.
TEST(ListingNamesTest, ANextRoundTakesAFirstAliasOnlyFromALaterName) {
  std::unordered_map<std::string, std::string> byFirstAlias;
  char name[64];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(name, sizeof name, "IMG_%06d.jpeg", i);
    // emplace keeps the first name for each alias, so the map holds the lowest number that yields
    // it.
    byFirstAlias.emplace(AliasOf(name), name);
  }
  int later = 0;
  int earlier = 0;
  for (int i = 0; i < 200000 && (later < 3 || earlier < 3); ++i) {
    std::snprintf(name, sizeof name, "IMG_%06d.jpeg", i);
    auto first = byFirstAlias.find(AliasOf(name));
    if (first == byFirstAlias.end() || first->second == name) continue;
    Names pair{first->second, name};
    std::sort(pair.begin(), pair.end());
    // Looks for a third name whose round 0 alias is the round 1 alias of the pair's later name.
    auto third = byFirstAlias.find(AliasOf(pair[1], 1));
    if (third == byFirstAlias.end() || third->second == pair[0] || third->second == pair[1])
      continue;
    const Names names{pair[0], pair[1], third->second};
    const Names shown = Shown(names);
    EXPECT_EQ(shown, ShownByTheRule(names));
    // A later third name finds its first alias already claimed and moves to round 1. An earlier
    // one has claimed it by then, so the pair's second name finds rounds 0 and 1 taken and ends at
    // round 2.
    if (third->second > pair[1]) {
      ++later;
      EXPECT_EQ(shown, (Names{AliasOf(pair[0]), AliasOf(pair[1], 1), AliasOf(third->second, 1)}));
    } else {
      ++earlier;
      EXPECT_EQ(shown, (Names{AliasOf(pair[0]), AliasOf(pair[1], 2), AliasOf(third->second)}));
    }
  }
  EXPECT_GE(later, 1);
  EXPECT_GE(earlier, 1);
}

TEST(ListingNamesTest, ANameWhoseEveryRoundIsTakenIsNotShown) {
  const std::string hostName = "Annual Report 2026.docx";
  Names names{hostName};
  for (int round = 0; round <= host::kLastAliasRound; ++round)
    names.push_back(AliasOf(hostName, round));
  Names expected = names;
  expected[0] = "";
  EXPECT_EQ(Shown(names), expected);
  // Removing the alias of the last round frees just that one, which shows that the last round is
  // itself still tried.
  names.pop_back();
  expected.pop_back();
  expected[0] = AliasOf(hostName, host::kLastAliasRound);
  EXPECT_EQ(Shown(names), expected);
}

// Names that fold alike all appear: the first in byte order under its 8.3
// name or alias, the others under aliases, an 8.3 form counting as taken.
TEST(ListingNamesTest, OfNamesThatFoldAlikeTheLaterOnesAppearUnderAliases) {
  const Names longs{"annual report.docx", "Annual Report.docx", "ANNUAL REPORT.DOCX", "other one"};
  EXPECT_EQ(Shown(longs),
            (Names{AliasOf(longs[0]), AliasOf(longs[1]), AliasOf(longs[2]), AliasOf("other one")}));
  EXPECT_EQ(Shown({"r\xC3\xA9sum\xC3\xA9 final.txt", "R\xC3\x89SUM\xC3\x89 FINAL.TXT"}),
            (Names{AliasOf("r\xC3\xA9sum\xC3\xA9 final.txt"),
                   AliasOf("R\xC3\x89SUM\xC3\x89 FINAL.TXT")}));
  EXPECT_EQ(
      Shown({"img_0008.jpg", "IMG_0008.JPG", "Img_0008.jpg", "IMG_0009.JPG"}),
      (Names{AliasOf("img_0008.jpg"), "IMG_0008.JPG", AliasOf("Img_0008.jpg"), "IMG_0009.JPG"}));
  // A twin whose 8.3 form has the shape of an alias: its own alias never
  // takes that form, which its first twin holds.
  const Names shaped{"ABC~1234.TXT", "abc~1234.txt"};
  EXPECT_EQ(Shown(shaped), (Names{"ABC~1234.TXT", AliasOf("abc~1234.txt")}));
  // A character without a code page 850 form says nothing about case: such
  // names are all different.
  const Names different{"\xE6\x97\xA5 report.txt", "\xE6\x97\xA5 REPORT.TXT",
                        "\xE6\x9C\xAC REPORT.TXT"};
  EXPECT_EQ(Shown(different),
            (Names{AliasOf(different[0]), AliasOf(different[1]), AliasOf(different[2])}));
}

// Hidden files are found under aliases by the same rule; the program's own
// temporary names never are.
TEST(ListingNamesTest, HiddenFilesAppearUnderAliasesOnlyWhenFound) {
  const Names names{".bashrc", ".profile", ".a.txt.1.tvx-tmp", ".Annual R~0123ABCD.2.tvx-tmp",
                    "a.txt",   ".BASHRC"};
  host::NameList listing = ListOf(names);
  ListingNames found(HiddenFiles::Found);
  found.Assign(listing, SearchTemplate("*.*"));
  Names shown;
  for (size_t i = 0; i < listing.size(); ++i) {
    std::string name;
    shown.push_back(found.NameOf(i, listing[i], name) ? name : std::string());
  }
  EXPECT_EQ(shown,
            (Names{AliasOf(".bashrc"), AliasOf(".profile"), "", "", "A.TXT", AliasOf(".BASHRC")}));
  EXPECT_TRUE(shown[0].starts_with("_~") && shown[0].ends_with(".BAS")) << shown[0];
  EXPECT_TRUE(found.FoldsAlike(0) && found.FoldsAlike(5));
  EXPECT_FALSE(found.FoldsAlike(1) || found.FoldsAlike(4));
  EXPECT_EQ(Shown(names), (Names{"", "", "", "", "A.TXT", ""}));
}

// The names without a unique alias are told apart from those the template
// does not match.
TEST(ListingNamesTest, ANameWithoutAUniqueAliasIsKnownAsSuch) {
  const std::string hostName = "Annual Report 2026.docx";
  Names names{hostName, "other.txt"};
  for (int round = 0; round <= host::kLastAliasRound; ++round)
    names.push_back(AliasOf(hostName, round));
  host::NameList listing = ListOf(names);
  ListingNames assigned;
  assigned.Assign(listing, SearchTemplate("OTHER.TXT"));
  EXPECT_TRUE(assigned.LacksUniqueAlias(0));
  EXPECT_FALSE(assigned.LacksUniqueAlias(1));
  EXPECT_FALSE(assigned.LacksUniqueAlias(2));
}

TEST(ListingNamesTest, AHundredThousandNamesOfOnePrefixAllShowUnderDistinctAliases) {
  Names names;
  char name[64];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "IMG_%05d.jpeg", i);
    names.push_back(name);
  }
  // Some 8.3 names in the way, a fold-alike name and a directory's own order.
  for (int i = 0; i < 100000; i += 997) names.push_back(AliasOf(names[static_cast<size_t>(i)]));
  names.push_back("img_00042.JPEG");
  std::reverse(names.begin(), names.end());
  const Names shown = Shown(names);
  EXPECT_EQ(shown, ShownByTheRule(names));
  std::set<std::string> distinct;
  size_t reformed = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_FALSE(shown[i].empty()) << names[i];
    EXPECT_TRUE(distinct.insert(shown[i]).second) << shown[i];
    if (names[i].front() == 'I' && shown[i] != AliasOf(names[i])) ++reformed;
  }
  // Four hash characters: some thousands of the first aliases are shared.
  EXPECT_GT(reformed, 1000u);
}

TEST(ListingNamesTest, TheSearchReturnsAliasesAndWhereTheirFilesLive) {
  host::FakeSystem system;
  host::DosView dos{system};
  FileServices files{dos};
  system.AddFile("/home/ann/Documents/Annual Report 2026.docx", "report");
  system.AddFile("/home/ann/Documents/notes-march.txt", "notes");
  system.AddFile("/home/ann/Documents/todo.txt", "todo");
  Names found;
  std::vector<bool> aliases;
  int16_t status = 0;
  files.FindFirst("C:\\HOME\\ANN\\DOCUMENTS\\*.*", 0, status);
  while (status == kSearchFound) {
    // Twelve blanks hold the longest 8.3 name, 8 + 1 + 3 characters; length tells how many of them
    // were used.
    std::string name(12, ' ');
    int16_t length = 0;
    files.EntryName(name, length);
    // The name and the host path both belong to the current entry, so they are read before
    // FindNext moves on.
    found.push_back(name.substr(0, static_cast<size_t>(length)) + " " + files.EntryHostPath());
    files.FindNext(status);
  }
  EXPECT_EQ(found, (Names{"ANN~DALE.DOC /home/ann/Documents/Annual Report 2026.docx",
                          "NOT~AE86.TXT /home/ann/Documents/notes-march.txt",
                          "TODO.TXT /home/ann/Documents/todo.txt"}));
}

}  // namespace
}  // namespace tvx
