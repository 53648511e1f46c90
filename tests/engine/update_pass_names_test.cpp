// The update pass with host names that are no 8.3 names, and with
// specifications that hold a directory part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/update_pass.h"
#include "host/dosview/alias83.h"
#include "host/dosview/name83.h"
#include "support/fake_run.h"
#include "support/text_lines.h"

namespace tvx {
namespace {

// 1993-05-15 13:45:58 on the fake host, whose local time is UTC.
constexpr int64_t kSourceTime = 737'473'558;
constexpr int64_t kDay = 86400;
constexpr const char* kReport = "Annual Report 2026.docx";  // ANN~DALE.DOC
// Found by trying "Anniversary %d.doc": another name with that alias.
constexpr const char* kSameAlias = "Anniversary 380037.doc";

std::vector<std::string> Lines(const std::string& text) {
  return tvxtest::CrLfLines(text);
}

// The name field and the disposition of a list line.
std::string NameAndDisposition(const std::string& line) {
  std::string name = line.substr(0, 12);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name + " " + line.substr(58, 22);
}

// A run with C:\SRC\ and C:\DST\ in force and a file list file on channel 2.
struct NamesRun {
  explicit NamesRun(const std::vector<std::string>& exclusions = {}) {
    system().AddDirectory("/src");
    system().AddDirectory("/dst");
    system().AddDirectory("/lists");
    tvx::Run& r = run();
    r.options.listFileName = "C:\\LISTS\\OUT.LST";
    r.frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
    r.sourceDir = "C:\\SRC\\";
    r.destDir = "C:\\DST\\";
    for (size_t i = 0; i < exclusions.size(); ++i) r.exclusions.patterns[i + 1] = exclusions[i];
    r.exclusions.count = static_cast<int16_t>(exclusions.size());
  }

  host::FakeSystem& system() { return fake.system; }
  tvx::Run& run() { return *fake.run; }

  std::vector<std::string> ListLines() {
    run().frame.channels().CloseAllChannels();
    std::vector<std::string> lines;
    for (const std::string& line : Lines(system().Contents("/lists/out.lst")))
      lines.push_back(NameAndDisposition(line));
    return lines;
  }

  tvxtest::FakeRun fake;
};

TEST(UpdatePassNamesTest, TheAliasOfTheSameNameIsTheOneTheFormulaGives) {
  EXPECT_EQ(host::AliasOf(host::AliasStemOf(kReport, host::FoldHostName(kReport)), 0).view(),
            "ANN~DALE.DOC");
  EXPECT_EQ(host::AliasOf(host::AliasStemOf(kSameAlias, host::FoldHostName(kSameAlias)), 0).view(),
            "ANN~DALE.DOC");
}

// A source found under its alias is compared with, and copied to, the
// destination entry of its own host name (exact, else without regard to
// case); never one that the alias would find there.
TEST(UpdatePassNamesTest, ASourceUnderItsAliasGoesToTheEntryOfItsOwnHostName) {
  struct Entry {
    std::string name;
    int64_t time;
  };
  const struct {
    std::string what;
    std::vector<Entry> destination;
    std::string disposition;
    std::string copiedTo;  // "" when nothing is copied
  } cases[] = {
      {"none", {}, "Copied:  Not there bef", kReport},
      {"the same name, same stamp", {{kReport, kSourceTime}}, "Skipped: Same versions", ""},
      {"the same name, older", {{kReport, kSourceTime - kDay}}, "Copied:  Newer date   ", kReport},
      {"the same name, newer", {{kReport, kSourceTime + kDay}}, "Skipped: Destination i", ""},
      {"the name in other case, older",
       {{"ANNUAL REPORT 2026.DOCX", kSourceTime - kDay}},
       "Copied:  Newer date   ",
       "ANNUAL REPORT 2026.DOCX"},
      {"the exact name wins over another case",
       {{"ANNUAL REPORT 2026.DOCX", kSourceTime - kDay}, {kReport, kSourceTime}},
       "Skipped: Same versions",
       ""},
      {"another long name of the same alias, older",
       {{kSameAlias, kSourceTime - kDay}},
       "Copied:  Not there bef",
       kReport},
      {"another long name of the same alias, same stamp",
       {{kSameAlias, kSourceTime}},
       "Copied:  Not there bef",
       kReport},
      {"an 8.3 name equal to the alias, same stamp",
       {{"ANN~DALE.DOC", kSourceTime}},
       "Copied:  Not there bef",
       kReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NamesRun r;
    r.system().AddFile(std::string("/src/") + kReport, "report", kSourceTime);
    for (const Entry& e : c.destination)
      r.system().AddFile("/dst/" + e.name, "old " + e.name, e.time);

    UpdateFileSpec(r.run(), "*.*");

    EXPECT_EQ(r.ListLines(), std::vector<std::string>{"ANN~DALE.DOC " + c.disposition});
    for (const Entry& e : c.destination) {
      if (e.name == c.copiedTo) continue;
      EXPECT_EQ(r.system().Contents("/dst/" + e.name), "old " + e.name) << e.name;
      EXPECT_EQ(r.system().InfoOf("/dst/" + e.name).mtimeSeconds, e.time) << e.name;
    }
    if (!c.copiedTo.empty()) {
      EXPECT_EQ(r.system().Contents("/dst/" + c.copiedTo), "report");
      EXPECT_EQ(r.system().InfoOf("/dst/" + c.copiedTo).mtimeSeconds, kSourceTime);
    }
    // Nothing but a new file of the source's own name beside them.
    const bool created = c.disposition == "Copied:  Not there bef";
    EXPECT_EQ(r.system().Names("/dst").size(), c.destination.size() + (created ? 1 : 0));
    EXPECT_EQ(r.fake.TrimmedRow(6).substr(0, 24), "File name:  ANN~DALE.DOC");
    EXPECT_EQ(r.fake.TrimmedRow(10), c.copiedTo.empty() ? "" : "ANN~DALE.DOC");
  }
}

// The other way round: an 8.3 source name that is the alias of a long name in
// the destination. Aliases name no path component, so the copy makes a new
// file and the long-named one is never compared or replaced.
TEST(UpdatePassNamesTest, AnEightDotThreeSourceNeverReachesALongNameByItsAlias) {
  for (const int64_t destinationTime : {kSourceTime - kDay, kSourceTime}) {
    SCOPED_TRACE(destinationTime);
    NamesRun r;
    r.system().AddFile("/src/ann~dale.doc", "short", kSourceTime);
    r.system().AddFile(std::string("/dst/") + kReport, "long", destinationTime);

    UpdateFileSpec(r.run(), "ANN~DALE.DOC");

    EXPECT_EQ(r.ListLines(), std::vector<std::string>{"ANN~DALE.DOC Copied:  Not there bef"});
    EXPECT_EQ(r.system().Contents("/dst/ann~dale.doc"), "short");
    EXPECT_EQ(r.system().Contents(std::string("/dst/") + kReport), "long");
    EXPECT_EQ(r.system().InfoOf(std::string("/dst/") + kReport).mtimeSeconds, destinationTime);
  }
}

TEST(UpdatePassNamesTest, ASecondRunFindsEveryLongNameUpToDate) {
  const std::vector<std::string> names{kReport,
                                       "notes-march.txt",
                                       "photo 001.jpg",
                                       "r\xC3\xA9sum\xC3\xA9 final.pdf",
                                       "\xE6\x97\xA5 diary.txt",
                                       kSameAlias};
  NamesRun first;
  for (const std::string& name : names) first.system().AddFile("/src/" + name, name, kSourceTime);
  UpdateFileSpec(first.run(), "*.*");
  EXPECT_EQ(first.run().counters.created, 6);
  std::vector<std::string> copied = first.system().Names("/dst");
  std::sort(copied.begin(), copied.end());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(copied, sorted);

  first.fake.Reset("");
  tvx::Run& again = first.run();
  again.sourceDir = "C:\\SRC\\";
  again.destDir = "C:\\DST\\";
  UpdateFileSpec(again, "*.*");
  EXPECT_EQ(again.counters.skipped, 6);
  EXPECT_EQ(again.counters.updated, 0);
}

TEST(UpdatePassNamesTest, SpecificationsAndExclusionsMatchTheAlias) {
  const struct {
    std::string spec;
    std::vector<std::string> exclusions;
    std::vector<std::string> lines;
  } cases[] = {
      {"ANN~DALE.DOC", {}, {"ANN~DALE.DOC Copied:  Not there bef"}},
      {"*.DOC", {}, {"ANN~DALE.DOC Copied:  Not there bef"}},
      {"ANN~*.*", {"*.TXT"}, {"ANN~DALE.DOC Copied:  Not there bef"}},
      {"*.*", {"ANN~*.*"}, {"NOT~AE86.TXT Copied:  Not there bef"}},
      {"*.*", {"???~*.*"}, {}},
      {"ANNUAL*.*", {}, {"ANNUAL*.* Missing               "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    NamesRun r(c.exclusions);
    r.system().AddFile(std::string("/src/") + kReport, "report", kSourceTime);
    r.system().AddFile("/src/notes-march.txt", "notes", kSourceTime);
    UpdateFileSpec(r.run(), c.spec);
    EXPECT_EQ(r.ListLines(), c.lines);
  }
}

// A long name in the subdirectory that a specification names goes to the same
// subdirectory of the destination, under its own host name.
TEST(UpdatePassNamesTest, ALongNameInASubdirectoryOfTheSpecification) {
  NamesRun r;
  r.system().AddFile("/src/sub/a.txt", "new inner", kSourceTime);
  r.system().AddFile("/src/a.txt", "old outer", kSourceTime - 2 * kDay);
  r.system().AddFile("/src/sub/Long Name.txt", "long", kSourceTime);
  r.system().AddFile("/dst/sub/a.txt", "old inner", kSourceTime - kDay);
  r.system().AddFile("/dst/a.txt", "outer copy", kSourceTime - kDay);

  UpdateFileSpec(r.run(), "SUB\\*.TXT");

  EXPECT_EQ(r.ListLines(), (std::vector<std::string>{"A.TXT Copied:  Newer date   ",
                                                     "LON~I0SK.TXT Copied:  Not there bef"}));
  EXPECT_EQ(r.system().Contents("/dst/sub/a.txt"), "new inner");
  EXPECT_EQ(r.system().Contents("/dst/sub/Long Name.txt"), "long");
  EXPECT_EQ(r.system().Contents("/dst/a.txt"), "outer copy");
  EXPECT_EQ(r.system().InfoOf("/dst/a.txt").mtimeSeconds, kSourceTime - kDay);
}

// Directories with long names are named by the aliases the search shows them
// under: in the directive's directories and in a specification's directory
// part, on both sides.
TEST(UpdatePassNamesTest, DirectoriesNamedByTheirAliases) {
  auto alias = [](std::string_view name) {
    return std::string(host::AliasOf(host::AliasStemOf(name), 0).view());
  };
  NamesRun r;
  r.system().AddFile("/src/My Documents/a.txt", "a", kSourceTime);
  r.system().AddFile("/src/My Documents/Sub Folder/b.txt", "b", kSourceTime);
  r.system().AddDirectory("/dst/Backup Copies/Sub Folder");
  r.run().sourceDir = "C:\\SRC\\" + alias("My Documents") + "\\";
  r.run().destDir = "C:\\DST\\" + alias("Backup Copies") + "\\";

  UpdateFileSpec(r.run(), "*.TXT");
  UpdateFileSpec(r.run(), alias("Sub Folder") + "\\*.TXT");

  EXPECT_EQ(r.ListLines(), (std::vector<std::string>{"A.TXT Copied:  Not there bef",
                                                     "B.TXT Copied:  Not there bef"}));
  EXPECT_EQ(r.system().Contents("/dst/Backup Copies/a.txt"), "a");
  EXPECT_EQ(r.system().Contents("/dst/Backup Copies/Sub Folder/b.txt"), "b");
}

// What is found of such a file: its DOS paths in the specification's
// subdirectory, the host files of its own name on both sides, with their
// stats to the nanosecond, whether or not the destination is there yet.
TEST(UpdatePassNamesTest, WhatIsFoundOfALongNameInASubdirectory) {
  for (const bool destThere : {true, false}) {
    SCOPED_TRACE(destThere ? "destination there" : "no destination");
    NamesRun r;
    r.system().AddFile("/src/sub/Long Name.txt", "long", kSourceTime);
    r.system().SetModificationTimeOf("/src/sub/Long Name.txt", kSourceTime, 123'456'789);
    r.system().AddDirectory("/dst/sub");
    if (destThere) {
      r.system().AddFile("/dst/sub/Long Name.txt", "older", kSourceTime - kDay);
      r.system().SetModificationTimeOf("/dst/sub/Long Name.txt", kSourceTime - kDay, 5);
    }
    int16_t status = -1;
    r.run().files.FindFirst("C:\\SRC\\SUB\\*.TXT", 0, status);
    ASSERT_EQ(status, 0);

    const FoundFile found = FindFile(r.run(), "SUB\\*.TXT", "LON~I0SK.TXT");
    EXPECT_EQ(found.spec, "SUB\\*.TXT");
    EXPECT_EQ(found.name, "LON~I0SK.TXT");
    EXPECT_EQ(found.sourcePath, "C:\\SRC\\SUB\\LON~I0SK.TXT");
    EXPECT_EQ(found.destPath, "C:\\DST\\SUB\\LON~I0SK.TXT");
    EXPECT_TRUE(found.destByHostName);
    EXPECT_EQ(found.source.hostPath, "/src/sub/Long Name.txt");
    EXPECT_EQ(found.source.info.mtimeNanoseconds, 123'456'789);
    EXPECT_EQ(found.size, 4);
    EXPECT_EQ(found.destHostPath, "/dst/sub/Long Name.txt");
    EXPECT_EQ(found.destExists, destThere);
    EXPECT_EQ(found.destInfo.mtimeNanoseconds, destThere ? 5 : 0);
    EXPECT_EQ(found.sourceStamp.dateSerial, 34467);  // 1993-05-15 13:45:58
    EXPECT_EQ(found.sourceStamp.seconds, 49558);
    EXPECT_EQ(found.destStamp.dateSerial, destThere ? 34466 : 0);
    EXPECT_EQ(found.destStamp.seconds, destThere ? 49558 : 0);
    EXPECT_EQ(DecideUpdate(found, false).disposition,
              destThere ? Disposition::CopiedNewerDate : Disposition::CopiedNotThereBefore);
  }
}

// A copy of such a file that fails names it by its DOS path in the
// specification's subdirectory, and by the host file of its own name.
TEST(UpdatePassNamesTest, AFailedCopyOfALongNameInASubdirectoryNamesBothItsPaths) {
  using Op = host::FakeSystem::Op;
  const struct {
    Op op;
    std::string line;
  } cases[] = {
      {Op::Read, "tovrinax: copy from C:\\SRC\\SUB\\LON~I0SK.TXT: /src/sub/Long Name.txt: " +
                     std::string(std::strerror(EIO)) + "\n"},
      {Op::SetTime, "tovrinax: copy to C:\\DST\\SUB\\LON~I0SK.TXT: /dst/sub/Long Name.txt: " +
                        std::string(std::strerror(EIO)) + "\n"},
  };
  for (const auto& c : cases) {
    NamesRun r;
    r.system().AddFile("/src/sub/Long Name.txt", "long", kSourceTime);
    r.system().AddDirectory("/dst/sub");
    r.system().FailNext(c.op, EIO);
    EXPECT_NE(r.fake.Ending([&] { UpdateFileSpec(r.run(), "SUB\\*.TXT"); }), -1);
    EXPECT_EQ(r.system().StderrBytes(), c.line);
    EXPECT_EQ(r.system().Names("/dst/sub"), std::vector<std::string>{});
  }
}

// A list-only run sees the copy it would have made under the source's host
// name, as a real run sees its own copy.
TEST(UpdatePassNamesTest, AListOnlyRunSeesItsPlannedCopiesUnderTheirHostNames) {
  NamesRun r;
  r.run().options.listOnly = "Y";
  r.system().AddFile(std::string("/src/") + kReport, "report", kSourceTime);
  r.system().AddFile(std::string("/dst/") + kSameAlias, "other", kSourceTime);

  UpdateFileSpec(r.run(), "*.DOC");
  UpdateFileSpec(r.run(), "ANN~DALE.DOC");

  EXPECT_EQ(r.ListLines(), (std::vector<std::string>{"ANN~DALE.DOC Copied:  Not there bef",
                                                     "ANN~DALE.DOC Skipped: Same versions"}));
  EXPECT_EQ(r.system().Names("/dst"), std::vector<std::string>{kSameAlias});
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Sources whose host names fold alike, the first in byte order included,
// each go to the destination entry of exactly their host name, never to one
// of another case; a list-only run decides the same.
TEST(UpdatePassNamesTest, SourcesThatFoldAlikeEachGoToExactlyTheirOwnName) {
  const std::vector<std::string> twins{"IMG_0008.JPG", "img_0008.jpg"};
  const std::string lowerAlias(host::AliasOf(host::AliasStemOf("img_0008.jpg"), 0).view());
  const struct {
    std::string what;
    std::vector<std::string> destination;  // older than the sources
    std::vector<std::string> lines;
  } cases[] = {
      {"none", {}, {"IMG_0008.JPG Copied:  Not there bef", lowerAlias + " Copied:  Not there bef"}},
      {"another case only",
       {"Img_0008.jpg"},
       {"IMG_0008.JPG Copied:  Not there bef", lowerAlias + " Copied:  Not there bef"}},
      {"one of them, older",
       {"img_0008.jpg"},
       {"IMG_0008.JPG Copied:  Not there bef", lowerAlias + " Copied:  Newer date   "}},
  };
  for (const bool listOnly : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (listOnly ? " /L" : ""));
      NamesRun r;
      if (listOnly) r.run().options.listOnly = "Y";
      for (const std::string& name : twins)
        r.system().AddFile("/src/" + name, "new " + name, kSourceTime);
      for (const std::string& name : c.destination)
        r.system().AddFile("/dst/" + name, "old " + name, kSourceTime - kDay);

      UpdateFileSpec(r.run(), "*.*");

      std::vector<std::string> lines = r.ListLines();
      std::sort(lines.begin(), lines.end());
      EXPECT_EQ(lines, c.lines);
      if (listOnly) continue;
      for (const std::string& name : twins)
        EXPECT_EQ(r.system().Contents("/dst/" + name), "new " + name) << name;
      if (c.what == "another case only") {
        EXPECT_EQ(r.system().Contents("/dst/Img_0008.jpg"), "old Img_0008.jpg");
      }
    }
  }
}

}  // namespace
}  // namespace tvx
