#include "fileservices/streamed_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fileservices/file_services.h"
#include "fileservices/listing_names.h"
#include "host/dosview/alias83.h"
#include "host/dosview/dos_view.h"
#include "host/dosview/name83.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

using Names = std::vector<std::string>;

std::string AliasOf(std::string_view hostName, int round = 0) {
  return std::string(
      host::AliasOf(host::AliasStemOf(hostName, host::FoldHostName(hostName)), round).view());
}

std::string Numbered(const char* format, int i) {
  char name[64];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

// What a search of the pattern shows of each name of the directory ("" for
// nothing; a name that folds alike with another is followed by "|folds"):
// held whole (ListingNames), and worked out by StreamedNames from a directory
// of the fake host holding them in that order, of which the first readFirst
// names were read before the work began (as a search reads them before it
// knows the directory is too big to hold).
struct BothWays {
  Names held;
  Names streamed;
  bool fits = false;
};

BothWays Shown(const Names& names, std::string_view pattern = "*.*",
               HiddenFiles hidden = HiddenFiles::Left, size_t readFirst = 0) {
  const SearchTemplate wanted(pattern);
  BothWays shown;
  host::NameList listing;
  for (const std::string& name : names) listing.push_back(name);
  ListingNames assigned(hidden);
  assigned.Assign(listing, wanted);
  for (size_t i = 0; i < listing.size(); ++i) {
    std::string name;
    const bool appears = assigned.NameOf(i, listing[i], name);
    if (appears && assigned.FoldsAlike(i)) name += "|folds";
    shown.held.push_back(appears ? name : std::string());
  }

  host::FakeSystem fake;
  fake.AddDirectory("/d");
  for (const std::string& name : names) fake.AddFile("/d/" + name, "x");
  int reading = -1;
  EXPECT_EQ(fake.OpenListing("/d", reading), 0);
  host::NameList readSoFar;
  while (readSoFar.size() < readFirst) {
    const size_t had = readSoFar.size();
    EXPECT_EQ(fake.ReadListing(reading, readSoFar, std::min<size_t>(100, readFirst - had)), 0);
    if (readSoFar.size() == had) break;
  }
  StreamedNames streamed(hidden);
  EXPECT_EQ(
      streamed.Assign(fake, reading, wanted, shown.fits, readFirst > 0 ? &readSoFar : nullptr), 0);
  EXPECT_TRUE(readSoFar.empty());
  if (!shown.fits) return shown;
  EXPECT_EQ(fake.RewindListing(reading), 0);
  host::NameList read;
  while (true) {
    const size_t had = read.size();
    EXPECT_EQ(fake.ReadListing(reading, read, 100), 0);
    if (read.size() == had) break;
  }
  fake.CloseListing(reading);
  for (size_t i = 0; i < read.size(); ++i) {
    std::string name;
    bool alias = false;
    bool foldsAlike = false;
    const bool appears = streamed.Admit(read[i], name, alias, foldsAlike);
    if (appears && foldsAlike) name += "|folds";
    shown.streamed.push_back(appears ? name : std::string());
    if (appears && !foldsAlike) {
      EXPECT_EQ(alias, !host::IsValid83Name(host::FoldHostName(read[i]))) << read[i];
    }
  }
  // Each name once.
  for (size_t i = 0; i < read.size(); ++i) {
    std::string name;
    bool alias = false;
    bool foldsAlike = false;
    EXPECT_FALSE(streamed.Admit(read[i], name, alias, foldsAlike)) << read[i];
  }
  return shown;
}

struct StreamedCase {
  const char* what;
  Names names;
  const char* pattern;
  // Alias contests that draw in one more name after another, round by round:
  // the directory is held whole instead.
  bool heldWhole = false;
  HiddenFiles hidden = HiddenFiles::Left;
};

class StreamedNamesTest : public ::testing::TestWithParam<StreamedCase> {};

TEST_P(StreamedNamesTest, ShowWhatTheWholeListingShows) {
  const Names& names = GetParam().names;
  // Read from the start by the work, and taken over part read.
  for (size_t readFirst : {size_t{0}, names.size() / 2, names.size()}) {
    const BothWays shown = Shown(names, GetParam().pattern, GetParam().hidden, readFirst);
    ASSERT_EQ(shown.fits, !GetParam().heldWhole) << readFirst;
    if (shown.fits) {
      EXPECT_EQ(shown.streamed, shown.held) << readFirst;
    }
  }
}

// The search sees the sort of names each case is about among many others
// that share nothing.
Names Among(Names names) {
  for (int i = 0; i < 3000; ++i) names.push_back(Numbered(i % 2 ? "F%05d.DAT" : "g%05d.txt", i));
  std::reverse(names.begin(), names.end());
  return names;
}

const std::string kReport = "Annual Report 2026.docx";

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedNamesTest,
    ::testing::Values(
        StreamedCase{"Kinds",
                     Among({"readme.txt", kReport, ".profile", "caf\xC3\xA9.txt", "with blank",
                            "a.b.c", "LONGNAME1.TXT"}),
                     "*.*"},
        StreamedCase{"Template", Among({kReport, "notes-march.txt", "a.txt"}), "*~*.TXT"},
        StreamedCase{"FoldAlikeShort", Among({"b.txt", "B.TXT", "B.txt", "f00001.DAT"}), "*.*"},
        StreamedCase{
            "HiddenFilesFound",
            Among({".profile", ".bashrc", ".BASHRC", ".a.txt.1.tvx-tmp", "a.txt", ".config"}),
            "*.*", false, HiddenFiles::Found},
        StreamedCase{"FoldAlikeLong",
                     Among({"annual report.docx", "Annual Report.docx", "ANNUAL REPORT.DOCX",
                            "\xE6\x97\xA5 report.txt", "\xE6\x97\xA5 REPORT.TXT"}),
                     "*.*"},
        // The alias gives way to an 8.3 name, and its next round to another
        // one that shares no hash with anything: that one is drawn in.
        StreamedCase{"LaterRoundMeetsAnEightDotThreeName",
                     Among({"ANN~DALE.DOC", kReport, "ANN~KFH5.DOC"}), "*.*"},
        StreamedCase{"LaterRoundMeetsAnUnseenOne", Among({"ANN~DALE.DOC", kReport, "ANN~KFH5.DOC"}),
                     "ANN~K*.*"},
        StreamedCase{"EveryRoundTaken",
                     [] {
                       Names names{kReport};
                       for (int round = 0; round <= host::kLastAliasRound; ++round)
                         names.push_back(AliasOf(kReport, round));
                       return Among(names);
                     }(),
                     "*.*", true}),
    [](const ::testing::TestParamInfo<StreamedCase>& param) { return param.param.what; });

TEST(StreamedNamesTest2, TwelveThousandNamesOfOnePrefix) {
  Names names;
  for (int i = 0; i < 12000; ++i) names.push_back(Numbered("IMG_%05d.jpeg", i));
  for (int i = 0; i < 12000; i += 97) names.push_back(AliasOf(names[static_cast<size_t>(i)]));
  names.push_back("img_00042.JPEG");
  std::reverse(names.begin(), names.end());
  for (const char* pattern : {"*.*", "IMG~1*.JPE"}) {
    const BothWays shown = Shown(names, pattern);
    ASSERT_TRUE(shown.fits);
    EXPECT_TRUE(shown.streamed == shown.held) << pattern;
  }
}

// A host that counts how often a listing is read from its start again, which
// happens only to a directory too big to hold whole.
struct RewindCounting : host::FakeSystem {
  int rewinds = 0;
  int RewindListing(int listing) override {
    ++rewinds;
    return FakeSystem::RewindListing(listing);
  }
};

// A big directory: every entry the held listing would show, once, in the
// directory's order; a file made in it during the search is not among them,
// nor one removed before the search reached it.
TEST(StreamedNamesTest2, TheSearchOfABigDirectoryReadsItAgainAsItGoes) {
  RewindCounting fake;
  Names names;
  for (int i = 0; i < 12000; ++i) {
    names.push_back(Numbered(i % 3 ? "F%05d.DAT" : "Photo %05d.jpeg", i));
    fake.AddFile("/src/" + names.back(), "x", 1'000'000);
  }
  fake.AddFile("/src/f00001.dat", "folds like F00001.DAT", 1'000'000);
  const Names listed = fake.Names("/src");
  const BothWays expected = Shown(listed);

  Names seen;
  {
    host::DosView dos(fake);
    FileServices files(dos, 8192);
    int16_t status = 0;
    files.FindFirst("C:\\SRC\\*.*", 0, status);
    for (; status == kSearchFound; files.FindNext(status)) {
      std::string name(12, ' ');
      int16_t length = 0;
      files.EntryName(name, length);
      seen.push_back(name.substr(0, static_cast<size_t>(length)));
      if (files.EntryFoldsAlike()) seen.back() += "|folds";
      if (seen.size() == 100) {
        fake.AddFile("/src/NEW.DAT", "made during the search");
        fake.AddFile("/src/A0.DAT", "made during the search");
        fake.Unlink("/src/" + listed[5000]);
      }
    }
  }
  Names wanted;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (!expected.held[i].empty() && i != 5000) wanted.push_back(expected.held[i]);
  }
  EXPECT_EQ(seen, wanted);
  EXPECT_EQ(fake.OpenDirectoryCount(), 0);
  EXPECT_GT(fake.rewinds, 0);
}

// A directory found too big to hold is read through twice in all (its names
// worked out, the search) when no two names share an 8.3 name, alias or
// folded form, and once more to hold those that do; what was read before it
// was found too big is not read again for nothing.
TEST(StreamedNamesTest2, ABigDirectoryIsReadThroughTwiceUnlessNamesShare) {
  struct ReadCounting : host::FakeSystem {
    size_t namesRead = 0;
    int ReadListing(int listing, host::NameList& names, size_t most) override {
      const size_t had = names.size();
      const int error = FakeSystem::ReadListing(listing, names, most);
      namesRead += names.size() - had;
      return error;
    }
  };
  struct Case {
    const char* extra;  // a name added to 3,000 numbered ones, or null
    size_t passes;
  };
  for (const Case& c :
       {Case{nullptr, 2}, Case{"f00017.dat", 3}, Case{"F00017.DAX", 2}, Case{"Photo 1.jpeg", 2}}) {
    ReadCounting fake;
    size_t names = 3000;
    for (size_t i = 0; i < names; ++i) {
      fake.AddFile("/src/" + Numbered("F%05d.DAT", static_cast<int>(i)), "x");
    }
    if (c.extra != nullptr) {
      fake.AddFile(std::string("/src/") + c.extra, "x");
      ++names;
    }
    host::DosView dos(fake);
    FileServices files(dos, 1000);
    size_t found = 0;
    int16_t status = 0;
    files.FindFirst("C:\\SRC\\*.*", 0, status);
    for (; status == kSearchFound; files.FindNext(status)) ++found;
    EXPECT_EQ(found, names) << (c.extra ? c.extra : "");
    EXPECT_EQ(fake.namesRead, c.passes * names) << (c.extra ? c.extra : "");
  }
}

// How many names are held whole is each file services' own setting: one
// lowered for a search leaves another's as it was.
TEST(StreamedNamesTest2, HowManyNamesAreHeldIsTheFileServicesOwnSetting) {
  RewindCounting fake;
  for (int i = 0; i < 300; ++i) fake.AddFile("/src/" + Numbered("F%05d.DAT", i), "x");
  host::DosView dos(fake);
  const auto searchAll = [&](FileServices& files) {
    int count = 0;
    int16_t status = 0;
    files.FindFirst("C:\\SRC\\*.*", 0, status);
    for (; status == kSearchFound; files.FindNext(status)) ++count;
    return count;
  };
  FileServices lowered(dos, 100);
  FileServices usual(dos);
  EXPECT_EQ(searchAll(lowered), 300);
  const int rewound = fake.rewinds;
  EXPECT_GT(rewound, 0);
  EXPECT_EQ(searchAll(usual), 300);
  EXPECT_EQ(fake.rewinds, rewound);
}

}  // namespace
}  // namespace tvx
