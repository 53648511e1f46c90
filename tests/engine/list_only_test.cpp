#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/run.h"
#include "support/fake/fake_system.h"
#include "support/serialized_system.h"

namespace tvx {
namespace {

// 1993-05-15 13:45:58 on the fake host, whose local time is UTC.
constexpr int64_t kTime = 737'473'558;
constexpr int64_t kDay = 86400;

// Every entry under a directory: kind, bytes, stamp to the nanosecond and mode.
using Snapshot = std::map<std::string, std::string>;

void TakeSnapshot(const host::FakeSystem& system, const std::string& directory,
                  Snapshot& snapshot) {
  for (const std::string& name : system.Names(directory)) {
    const std::string path = directory + "/" + name;
    const host::FileInfo info = system.InfoOf(path);
    std::string& entry = snapshot[path];
    entry = std::to_string(static_cast<int>(info.type)) + " " + std::to_string(info.permissions) +
            " " + std::to_string(info.mtimeSeconds) + "." + std::to_string(info.mtimeNanoseconds);
    if (info.type == host::FileType::Directory) {
      TakeSnapshot(system, path, snapshot);
    } else if (info.type == host::FileType::Regular) {
      entry += " " + system.Contents(path);
    }
  }
}

Snapshot TakeSnapshot(const host::FakeSystem& system) {
  Snapshot snapshot;
  TakeSnapshot(system, "/work", snapshot);
  return snapshot;
}

struct Outcome {
  int status = 0;
  std::string list;
  std::string out;
};

// A run of the whole program over a tree that build makes in /work.
Outcome RunOver(const std::function<void(host::FakeSystem&)>& build, const std::string& commandLine,
                host::FakeSystem& system) {
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.SetCurrentDirectory("/work");
  system.AddDirectory("/work");
  build(system);
  Outcome outcome;
  outcome.status = RunProgram(system, commandLine);
  if (system.Exists("/work/out.lst")) outcome.list = system.Contents("/work/out.lst");
  outcome.out = system.StdoutBytes();
  return outcome;
}

// Standard output with the copying text of a real run and no trailing blanks
// on its lines.
std::string AsRealRunShowsIt(std::string out) {
  for (size_t at; (at = out.find("Would copy")) != std::string::npos;) {
    out.replace(at, 10, "Copying");
  }
  std::string trimmed;
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = out.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    trimmed += line + "\n";
  }
  return trimmed + out.substr(start);
}

// Every disposition, a specification met twice, hidden and excluded files, a
// missing specification, and sections whose sources are earlier sections'
// destinations: files that the run copied there, new or replaced, are copied on.
void EveryDisposition(host::FakeSystem& s) {
  s.AddFile("/work/src/new.txt", "new", kTime, 0640);
  s.AddFile("/work/src/Mixed.Txt", "mixed", kTime);
  s.AddFile("/work/src/date.txt", "date", kTime);
  s.AddFile("/work/dst/date.txt", "old date", kTime - kDay, 0600);
  s.AddFile("/work/src/time.txt", "time", kTime);
  s.AddFile("/work/dst/TIME.TXT", "old time", kTime - 2);
  s.AddFile("/work/src/same.txt", "same", kTime);
  s.AddFile("/work/dst/same.txt", "same", kTime);
  s.AddFile("/work/src/newer.txt", "newer", kTime);
  s.AddFile("/work/dst/newer.txt", "newest", kTime + kDay);
  s.AddFile("/work/src/skip.bak", "excluded", kTime);
  s.AddFile("/work/src/.hidden.txt", "hidden", kTime);
  s.AddDirectory("/work/chain");
  s.AddFile("/work/chain/date.txt", "older than any", kTime - 10 * kDay);
  s.AddFile("/work/card.txt",
            "-F SRC\r\n-T DST\r\n-X *.BAK\r\n"
            "*.TXT\r\n"
            "*.BAK\r\n"
            "N*.TXT\r\n"
            "NONE.XYZ\r\n"
            "-F DST\r\n-T CHAIN\r\n-X\r\n"
            "*.TXT\r\n"
            "-F CHAIN\r\n-T SRC\r\n"
            "DATE.TXT\r\n");
}

struct EquivalenceCase {
  const char* name;
  std::string options;
};

void PrintTo(const EquivalenceCase& c, std::ostream* os) {
  *os << c.name;
}

class ListOnlyEquivalenceTest : public testing::TestWithParam<EquivalenceCase> {};

TEST_P(ListOnlyEquivalenceTest, ListsWhatTheRealRunDoesAndChangesNothing) {
  const EquivalenceCase& c = GetParam();
  host::FakeSystem listed;
  host::FakeSystem real;
  host::FakeSystem baseline;
  baseline.SetNow({2026, 3, 1, 9, 30, 0, 0});
  baseline.SetCurrentDirectory("/work");
  EveryDisposition(baseline);
  const Snapshot before = TakeSnapshot(baseline);

  const Outcome listOnly = RunOver(EveryDisposition, "CARD.TXT /FOUT.LST /L" + c.options, listed);
  const Outcome copied = RunOver(EveryDisposition, "CARD.TXT /FOUT.LST" + c.options, real);

  EXPECT_EQ(listOnly.status, 0) << listOnly.out;
  EXPECT_EQ(copied.status, 0) << copied.out;
  EXPECT_EQ(listOnly.list, copied.list);
  EXPECT_EQ(AsRealRunShowsIt(listOnly.out), AsRealRunShowsIt(copied.out));

  Snapshot after = TakeSnapshot(listed);
  ASSERT_EQ(after.count("/work/out.lst"), 1u);
  after.erase("/work/out.lst");
  EXPECT_EQ(after, before);
  EXPECT_EQ(listed.created, std::vector<std::string>{"/work/out.lst"});
  EXPECT_TRUE(listed.renamed.empty());
  EXPECT_TRUE(listed.removed.empty());
  EXPECT_NE(TakeSnapshot(real), TakeSnapshot(listed)) << "the real run copied something";
}

INSTANTIATE_TEST_SUITE_P(Options, ListOnlyEquivalenceTest,
                         testing::Values(EquivalenceCase{"Plain", ""},
                                         EquivalenceCase{"Full", " /FULL"},
                                         EquivalenceCase{"All", " /ALL"},
                                         EquivalenceCase{"AllFull", " /FULL /ALL"},
                                         EquivalenceCase{"CarryOn", " /C /FULL"}),
                         [](const testing::TestParamInfo<EquivalenceCase>& test) {
                           return std::string(test.param.name);
                         });

// SRC\DATE.TXT is newer than DST\DATE.TXT; a real run copies it.
void NewerSource(host::FakeSystem& s) {
  s.AddFile("/work/src/date.txt", std::string(100'000, 'd'), kTime);
  s.AddFile("/work/dst/date.txt", "old", kTime - kDay);
  s.AddFile("/work/card.txt", "-F SRC\r\n-T DST\r\nDATE.TXT\r\n");
}

// The stream without the lines of a copy's percentage.
std::string WithoutPercentages(const std::string& out) {
  std::string kept;
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = out.substr(start, end - start);
    const size_t digits = line.find_first_not_of(' ');
    const bool percentage = digits != std::string::npos && line.back() == '%' &&
                            line.find_first_not_of("0123456789", digits) == line.size() - 1;
    if (!percentage) kept += line + "\r\n";
  }
  return kept + out.substr(start);
}

TEST(ListOnly, ShowsNoPercentage) {
  // Under /Q a real run shows the percentage where a missing specification
  // left the cursor; the copy of an empty file ends that line all the same,
  // and the percentage after it then goes to the first column, where it is
  // not shown.
  const struct {
    const char* card;
    bool percentage;
  } cases[] = {
      {"-F SRC\r\n-T DST\r\nNO.X\r\nDATE.TXT\r\n", true},
      {"-F SRC\r\n-T DST\r\nNO.X\r\nEMPTY.TXT\r\nDATE.TXT\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    auto build = [&](host::FakeSystem& s) {
      NewerSource(s);
      s.AddFile("/work/src/empty.txt", "", kTime);
      s.AddFile("/work/card.txt", c.card);
    };
    for (const std::string quiet : {" /Q", ""}) {
      SCOPED_TRACE(quiet);
      host::FakeSystem listed;
      host::FakeSystem real;
      const Outcome listOnly = RunOver(build, "CARD.TXT /FOUT.LST /L" + quiet, listed);
      const Outcome copied = RunOver(build, "CARD.TXT /FOUT.LST" + quiet, real);
      EXPECT_EQ(listOnly.list, copied.list);
      EXPECT_EQ(listOnly.out.find('%'), std::string::npos) << listOnly.out;
      EXPECT_EQ(AsRealRunShowsIt(listOnly.out), AsRealRunShowsIt(WithoutPercentages(copied.out)));
      if (!quiet.empty()) {
        EXPECT_EQ(copied.out.find("100%") != std::string::npos, c.percentage) << copied.out;
        EXPECT_EQ(listOnly.out.find("Would copy"), std::string::npos) << listOnly.out;
      }
    }
  }
}

// What a list-only run cannot foresee: a copy that would fail lists as copied,
// and nothing is attempted that could fail.
TEST(ListOnly, CopiesThatWouldFailAreListedAsCopiedAndNotAttempted) {
  const struct {
    const char* what;
    std::function<void(host::FakeSystem&)> spoil;
    std::string disposition;
    int created;
  } cases[] = {
      {"read-only destination",
       [](host::FakeSystem& s) { s.SetPermissionsOf("/work/dst/date.txt", 0444); },
       "Copied:  Newer date   ", 0},
      {"destination that is a FIFO",
       [](host::FakeSystem& s) { s.AddSpecial("/work/dst/date.txt"); }, "Copied:  Not there bef",
       1},
      {"disk full", [](host::FakeSystem& s) { s.SetDiskCapacity(100'500); },
       "Copied:  Newer date   ", 0},
      {"unreadable source", [](host::FakeSystem& s) { s.SetUnreadable("/work/src/date.txt"); },
       "Copied:  Newer date   ", 0},
      {"every open and stamp failing",
       [](host::FakeSystem& s) {
         s.FailNext(host::FakeSystem::Op::Rename, EIO, 100);
         s.FailNext(host::FakeSystem::Op::SetTime, EIO, 100);
         s.FailNext(host::FakeSystem::Op::Link, EIO, 100);
         s.FailNext(host::FakeSystem::Op::Unlink, EIO, 100);
       },
       "Copied:  Newer date   ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto build = [&](host::FakeSystem& s) {
      NewerSource(s);
      c.spoil(s);
    };
    host::FakeSystem real;
    // The real run fails: it stops, or the copy fails.
    EXPECT_NE(RunOver(build, "CARD.TXT /FOUT.LST", real).status, 0);

    host::FakeSystem listed;
    host::FakeSystem baseline;
    baseline.SetCurrentDirectory("/work");
    build(baseline);
    const Snapshot before = TakeSnapshot(baseline);
    const Outcome listOnly = RunOver(build, "CARD.TXT /FOUT.LST /L", listed);
    EXPECT_EQ(listOnly.status, 0) << listOnly.out;
    EXPECT_EQ(listOnly.list.substr(58, 22), c.disposition) << listOnly.list;
    EXPECT_NE(listOnly.out.find("Files created   " + std::to_string(c.created) +
                                "  Updated   1  Skipped   0  Bytes copied    100,000"),
              std::string::npos)
        << listOnly.out;
    Snapshot after = TakeSnapshot(listed);
    after.erase("/work/out.lst");
    EXPECT_EQ(after, before);
    // The control card file and the file list file, nothing else.
    EXPECT_EQ(listed.openCalls, 2);
  }
}

// What a list-only run foresees: the first copy into a directory that the run
// may not write stops it as the real run's copy stops there, with the same
// screen, list lines, standard error line and exit status.
TEST(ListOnly, ForeseesTheStopInADirectoryTheRunMayNotWrite) {
  const struct {
    const char* what;
    std::function<void(host::FakeSystem&)> build;
  } cases[] = {
      {"a new file",
       [](host::FakeSystem& s) {
         s.AddFile("/work/src/new.txt", "new", kTime);
         s.AddDirectory("/work/dst");
         s.SetPermissionsOf("/work/dst", 0555);
         s.AddFile("/work/card.txt", "-F SRC\r\n-T DST\r\nNEW.TXT\r\n");
       }},
      {"a replacement",
       [](host::FakeSystem& s) {
         NewerSource(s);
         s.SetPermissionsOf("/work/dst", 0555);
       }},
      {"a second section after copies that succeed",
       [](host::FakeSystem& s) {
         NewerSource(s);
         s.AddFile("/work/src/new.txt", "new", kTime);
         s.AddDirectory("/work/shut");
         s.SetPermissionsOf("/work/shut", 0555);
         s.AddFile("/work/card.txt", "-F SRC\r\n-T DST\r\n*.TXT\r\n-F DST\r\n-T SHUT\r\n*.TXT\r\n");
       }},
      {"a subdirectory of a writable destination",
       [](host::FakeSystem& s) {
         s.AddFile("/work/src/a.txt", "a", kTime);
         s.AddFile("/work/src/sub/b.txt", "b", kTime);
         s.AddDirectory("/work/dst/sub");
         s.SetPermissionsOf("/work/dst/sub", 0555);
         s.AddFile("/work/card.txt", "-F SRC\r\n-T DST\r\nA.TXT\r\nSUB\\B.TXT\r\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string quiet : {" /Q", ""}) {
      SCOPED_TRACE(quiet);
      host::FakeSystem listed;
      host::FakeSystem real;
      const Outcome copied = RunOver(c.build, "CARD.TXT /FOUT.LST" + quiet, real);
      const Outcome listOnly = RunOver(c.build, "CARD.TXT /FOUT.LST /L" + quiet, listed);

      EXPECT_EQ(copied.status, 255) << copied.out;
      EXPECT_EQ(listOnly.status, copied.status) << listOnly.out;
      EXPECT_EQ(listOnly.list, copied.list);
      EXPECT_NE(listOnly.list.find("Copy failed"), std::string::npos) << listOnly.list;
      EXPECT_EQ(AsRealRunShowsIt(listOnly.out), AsRealRunShowsIt(WithoutPercentages(copied.out)));
      EXPECT_NE(listOnly.out.find("Path/File access error in module TOVRINAX at address "),
                std::string::npos)
          << listOnly.out;
      EXPECT_EQ(listed.StderrBytes(), real.StderrBytes());
      EXPECT_NE(listed.StderrBytes().find(": Permission denied\n"), std::string::npos)
          << listed.StderrBytes();
      EXPECT_EQ(listed.created, std::vector<std::string>{"/work/out.lst"});
    }
  }
}

// Enough files for workers to fetch their stats ahead, of every disposition;
// the destination is then searched as a source, and its files met again as
// destinations.
void ManyFiles(host::FakeSystem& s) {
  s.AddDirectory("/work/dst");
  s.AddDirectory("/work/chain");
  for (int i = 0; i < 48; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    const int64_t stamp = kTime + i * 2;
    s.AddFile(std::string("/work/src/") + name, std::string(static_cast<size_t>(i), 's'), stamp);
    if (i % 4 == 1) s.AddFile(std::string("/work/dst/") + name, "older", stamp - kDay);
    if (i % 4 == 2) s.AddFile(std::string("/work/dst/") + name, "same", stamp);
    if (i % 4 == 3) s.AddFile(std::string("/work/dst/") + name, "newer", stamp + kDay);
    if (i % 3 == 0) s.AddFile(std::string("/work/chain/") + name, "chain", stamp - 2);
  }
  s.AddFile("/work/card.txt",
            "-F SRC\r\n-T DST\r\n*.TXT\r\n"
            "-F DST\r\n-T CHAIN\r\n*.*\r\n"
            "-F SRC\r\n-T DST\r\nF0*.*\r\n");
}

TEST(ListOnly, WorkersLookingAheadSeeThePlannedCopies) {
  host::FakeSystem real;
  const Outcome copied = RunOver(ManyFiles, "CARD.TXT /FOUT.LST /FULL", real);
  ASSERT_EQ(copied.status, 0) << copied.out;

  host::FakeSystem baseline;
  baseline.SetCurrentDirectory("/work");
  ManyFiles(baseline);
  const Snapshot before = TakeSnapshot(baseline);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    host::FakeSystem listed;
    listed.SetEnvironment("TOVRINAX_THREADS", threads);
    host::SerializedSystem host(listed);
    listed.SetNow({2026, 3, 1, 9, 30, 0, 0});
    listed.SetCurrentDirectory("/work");
    listed.AddDirectory("/work");
    ManyFiles(listed);

    EXPECT_EQ(RunProgram(host, "CARD.TXT /FOUT.LST /FULL /L"), 0);

    EXPECT_EQ(listed.Contents("/work/out.lst"), copied.list);
    EXPECT_EQ(AsRealRunShowsIt(listed.StdoutBytes()), AsRealRunShowsIt(copied.out));
    Snapshot after = TakeSnapshot(listed);
    after.erase("/work/out.lst");
    EXPECT_EQ(after, before);
  }
  EXPECT_NE(
      copied.list.find(
          "F004.TXT      DST\\                  CHAIN\\                Copied:  Not there bef"),
      std::string::npos)
      << copied.list;
  EXPECT_NE(
      copied.list.find(
          "F004.TXT      SRC\\                  DST\\                  Skipped: Same versions"),
      std::string::npos)
      << copied.list;
}

// Into an empty destination a list-only run answers every name there from
// its listing: the workers fetch the sources' stats ahead and look for none
// of the names in the destination.
TEST(ListOnly, NoNameIsLookedForInAnEmptyDestination) {
  auto build = [](host::FakeSystem& s) {
    ManyFiles(s);
    s.AddDirectory("/work/empty");
    s.AddFile("/work/card.txt", "-F SRC\r\n-T EMPTY\r\n*.*\r\n");
  };
  host::FakeSystem real;
  const Outcome copied = RunOver(build, "CARD.TXT /FOUT.LST", real);
  int stats[2] = {};
  for (int i = 0; i < 2; ++i) {
    host::FakeSystem listed;
    listed.SetEnvironment("TOVRINAX_THREADS", i == 0 ? "1" : "4");
    host::SerializedSystem host(listed);
    listed.SetNow({2026, 3, 1, 9, 30, 0, 0});
    listed.SetCurrentDirectory("/work");
    listed.AddDirectory("/work");
    build(listed);
    EXPECT_EQ(RunProgram(host, "CARD.TXT /FOUT.LST /L"), 0);
    EXPECT_EQ(listed.Contents("/work/out.lst"), copied.list);
    stats[i] = listed.statCalls;
  }
  // A worker and the run may now and then both stat a source whose answer was
  // not ready in time; a look for each name in the destination would cost 48.
  EXPECT_LT(stats[1], stats[0] + 12);
}

// A host name with no code page 850 form is in no directory's index; it is
// found under its own name, also by a run that trusts its listings.
TEST(ListOnly, NamesThatNoIndexHoldsAreLookedFor) {
  auto build = [](host::FakeSystem& s) {
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
    s.AddFile("/work/src/a.txt", "a", kTime);
    s.AddFile("/work/src/" + name, "same", kTime);
    s.AddFile("/work/dst/" + name, "same", kTime);
    s.AddFile("/work/src/older.txt", "older", kTime);
    s.AddFile("/work/dst/older.txt", "old", kTime - kDay);
    // A.TXT, missing, makes the destination's index before the others.
    s.AddFile("/work/card.txt", "-F SRC\r\n-T DST\r\nA.TXT\r\n*.*\r\n");
  };
  host::FakeSystem listed;
  host::FakeSystem real;
  const Outcome listOnly = RunOver(build, "CARD.TXT /FOUT.LST /L", listed);
  const Outcome copied = RunOver(build, "CARD.TXT /FOUT.LST", real);
  EXPECT_EQ(listOnly.list, copied.list);
  EXPECT_NE(copied.list.find("Skipped: Same versions"), std::string::npos) << copied.list;
}

TEST(ListOnly, MissingDirectoryStillStopsTheRun) {
  host::FakeSystem listed;
  const Outcome listOnly = RunOver(
      [](host::FakeSystem& s) {
        s.AddDirectory("/work/src");
        s.AddFile("/work/card.txt", "-F SRC\r\n-T NOSUCH\r\n*.*\r\n");
      },
      "CARD.TXT /L", listed);
  EXPECT_EQ(listOnly.status, 1);
  EXPECT_NE(listOnly.out.find("Destination subdirectory NOSUCH\\ does not exist"),
            std::string::npos)
      << listOnly.out;
}

}  // namespace
}  // namespace tvx
