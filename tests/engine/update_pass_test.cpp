/*
 * Runs UpdateFileSpec against a fake host and checks what it decides for each source file and what
 * it leaves behind. The usual path is to place files with chosen times, set directories and
 * options on a Run, open the list file on channel 2, call UpdateFileSpec, close the channels, and
 * compare counters, screen rows, destination contents and list lines. Host subclasses override
 * calls such as Open, Read and OpenForReading to change files in mid-pass or to count accesses.
 * The tests about links drive the whole program through RunProgram and a card file instead.
 */
#include "engine/update_pass.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_run.h"
#include "support/text_lines.h"

namespace tvx {
namespace {

// 1993-05-15 13:45:58 on the fake host, whose local time is UTC.
constexpr int64_t kSourceTime = 737'473'558;
// Whole days move the date and leave the time of day alone: kSourceTime is listed as D= 34,467 T=
// 49,558, and one day earlier as D= 34,466 T= 49,558.
constexpr int64_t kDay = 86400;

// Splits list file text at its CR LF line ends. The check is an EXPECT, so text without a final
// line end is reported but still split, and the test goes on to its own comparisons.
std::vector<std::string> Lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "the last line has no line end";
  return tvxtest::CrLfLines(text);
}

// Columns 58 to 79 hold the disposition, cut or padded to 22 characters, which is why the expected
// texts stop at "Not there bef" and "Destination i". On a line shorter than 58 characters substr
// throws.
std::string Disposition(const std::string& line) {
  return line.substr(58, 22);
}

// A run with C:\SRC\ and C:\DST\ in force and a file list file on channel 2.
class UpdatePassTest : public ::testing::Test {
 protected:
  // Channel 2 is opened here, before a test body adds its files, so each UpdateFileSpec call in
  // that body writes to the same list file. A test that needs another destination or option
  // overrides it on run() before the call.
  void SetUp() override {
    system().AddDirectory("/src");
    system().AddDirectory("/dst");
    system().AddDirectory("/lists");
    run().options.listFileName = "C:\\LISTS\\OUT.LST";
    run().frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
    run().sourceDir = "C:\\SRC\\";
    run().destDir = "C:\\DST\\";
  }

  host::FakeSystem& system() { return fake.system; }
  tvx::Run& run() { return *fake.run; }

  // Patterns are numbered from 1, so {"*.BAK", "*.TMP"} fills patterns[1] and patterns[2] and sets
  // count to 2; slot 0 is not written. The count puts them in force, as
  // PatternsAboveTheCountAreNotInForce shows.
  void Exclude(std::vector<std::string> patterns) {
    for (size_t i = 0; i < patterns.size(); ++i) run().exclusions.patterns[i + 1] = patterns[i];
    run().exclusions.count = static_cast<int16_t>(patterns.size());
  }

  // Closes the channels before reading the file, so call it after the last UpdateFileSpec of a
  // test: channel 2 is no longer open afterwards.
  std::vector<std::string> ListLines() {
    run().frame.channels().CloseAllChannels();
    return Lines(system().Contents("/lists/out.lst"));
  }

  tvxtest::FakeRun fake;
};

TEST_F(UpdatePassTest, DecisionTable) {
  // The date is compared before the time of day. A destination a day older but an hour later in
  // the day (D= 34,466 T= 53,158 against D= 34,467 T= 49,558) still loses by date, and one dated
  // the next day but five hours earlier still wins. Times count in even seconds: 49,559 falls back
  // to 49,558, so one second newer is the same version.
  const struct {
    std::string what;
    // With no value, no destination file is made at all; this differs from a destination with an
    // old time, which is reported as "Newer date" or "Newer time".
    std::optional<int64_t> destTime;
    bool all;
    std::string disposition;
    bool copied;
    // A file new to the destination counts as created and also as updated, hence 1, 1, 0; one that
    // is overwritten counts 0, 1, 0.
    int64_t created, updated, skipped;
  } cases[] = {
      {"no destination", std::nullopt, false, "Copied:  Not there bef", true, 1, 1, 0},
      {"no destination /ALL", std::nullopt, true, "Copied:  Not there bef", true, 1, 1, 0},
      {"a day older", kSourceTime - kDay, false, "Copied:  Newer date   ", true, 0, 1, 0},
      {"a day older /ALL", kSourceTime - kDay, true, "Copied:  Newer date   ", true, 0, 1, 0},
      {"a day older, later time", kSourceTime - kDay + 3600, false, "Copied:  Newer date   ", true,
       0, 1, 0},
      {"two seconds older", kSourceTime - 2, false, "Copied:  Newer time   ", true, 0, 1, 0},
      {"two seconds older /ALL", kSourceTime - 2, true, "Copied:  Newer time   ", true, 0, 1, 0},
      {"same stamp", kSourceTime, false, "Skipped: Same versions", false, 0, 0, 1},
      {"same stamp /ALL", kSourceTime, true, "Copied:  Same anyway  ", true, 0, 1, 0},
      {"one second newer: same even second", kSourceTime + 1, false, "Skipped: Same versions",
       false, 0, 0, 1},
      {"two seconds newer", kSourceTime + 2, false, "Skipped: Destination i", false, 0, 0, 1},
      {"next day, earlier time", kSourceTime + kDay - 5 * 3600, false, "Skipped: Destination i",
       false, 0, 0, 1},
      {"next day, earlier time /ALL", kSourceTime + kDay - 5 * 3600, true, "Copied:  Same anyway  ",
       true, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own host and run, because the counters, screen rows and list file would
    // otherwise carry over from the case before.
    tvxtest::FakeRun f;
    f.system.AddFile("/src/a.txt", "source contents", kSourceTime);
    if (c.destTime) f.system.AddFile("/dst/a.txt", "old", *c.destTime);
    f.system.AddDirectory("/lists");
    // Needed for the cases without a destination file, where no AddFile call has put anything
    // under /dst.
    f.system.AddDirectory("/dst");
    tvx::Run& r = *f.run;
    r.options.listFileName = "C:\\LISTS\\OUT.LST";
    r.options.all = c.all ? "Y" : "N";
    r.frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
    r.sourceDir = "C:\\SRC\\";
    r.destDir = "C:\\DST\\";

    UpdateFileSpec(r, "*.TXT");

    EXPECT_EQ(r.counters.created, c.created);
    EXPECT_EQ(r.counters.updated, c.updated);
    EXPECT_EQ(r.counters.skipped, c.skipped);
    // "source contents" is 15 bytes long; a skipped file adds nothing to the total.
    EXPECT_EQ(r.counters.bytesCopied, c.copied ? 15 : 0);
    EXPECT_EQ(r.missingCount, 0);
    EXPECT_EQ(f.system.Contents("/dst/a.txt"), c.copied ? "source contents" : "old");
    if (c.copied) {
      // The copy takes over the source's time. Without that, a second pass over unchanged files
      // would not find equal stamps and skip them.
      EXPECT_EQ(f.system.InfoOf("/dst/a.txt").mtimeSeconds, kSourceTime);
    }
    // Row 10 names a file only if it was copied, while row 6 names the file under examination even
    // when it ends up skipped.
    EXPECT_EQ(f.TrimmedRow(10), c.copied ? "A.TXT" : "");
    EXPECT_EQ(f.TrimmedRow(6).substr(0, 17), "File name:  A.TXT");
    r.frame.channels().CloseAllChannels();
    const std::vector<std::string> lines = Lines(f.system.Contents("/lists/out.lst"));
    // An ASSERT, since the next line indexes lines[0] and must not run on an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Disposition(lines[0]), c.disposition);
  }
}

TEST(UpdatePassRangeEndTest, StampsBeyondTheDosRangeAreDecidedByTheHostTimes) {
  constexpr int64_t k1975 = 170'848'800;  // 1975-06-01 10:00:00
  constexpr int64_t k1979 = 297'079'200;  // 1979-06-01 10:00:00
  constexpr int64_t k1980 = 315'532'800;  // 1980-01-01 00:00:00, the first DOS stamp
  // Midnight on 2150-01-01 and, below, on 2200-01-01. Both lie beyond kLast, so both read as the
  // same clamped stamp and can be told apart only by their host times.
  constexpr int64_t k2150 = 5'680'281'600;
  constexpr int64_t k2200 = 7'258'118'400;
  constexpr int64_t kLast = 4'354'819'198;  // 2107-12-31 23:59:58, the last DOS stamp
  // Stamps are compared first, host times only when the stamps are equal. 1979 and 1975 both clamp
  // to D= 29,584 T= 0, so the host times decide; 1975 and 2200 clamp to opposite ends, so the
  // stamps do. Even seconds round down, also below zero: -1 and -2 both belong to -2 and are the
  // same version, while -3 belongs to -4. Rounding toward zero would wrongly part -1 from -2.
  const struct {
    std::string what;
    int64_t sourceTime;
    int64_t destTime;
    std::string disposition;
  } cases[] = {
      {"1979 over 1975", k1979, k1975, "Copied:  Newer date   "},
      {"1975 over 1979", k1975, k1979, "Skipped: Destination i"},
      {"two seconds later the same day", k1975 + 2, k1975, "Copied:  Newer time   "},
      {"one second later: the same even second", k1975 + 1, k1975, "Skipped: Same versions"},
      {"both at the epoch", 0, 0, "Skipped: Same versions"},
      {"before the epoch, the same even second", -1, -2, "Skipped: Same versions"},
      {"before the epoch, two seconds later", -1, -3, "Copied:  Newer time   "},
      {"1979 over the first DOS stamp itself", k1979, k1980, "Skipped: Destination i"},
      {"the first DOS stamp over 1979", k1980, k1979, "Copied:  Newer date   "},
      {"2200 over 2150", k2200, k2150, "Copied:  Newer date   "},
      {"2150 over 2200", k2150, k2200, "Skipped: Destination i"},
      {"2150 over the last DOS stamp", k2150, kLast, "Copied:  Newer date   "},
      {"the last DOS stamp over 2150", kLast, k2150, "Skipped: Destination i"},
      {"1975 over 2200: the stamps decide", k1975, k2200, "Skipped: Destination i"},
      {"2200 over 1975: the stamps decide", k2200, k1975, "Copied:  Newer date   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvxtest::FakeRun f;
    f.system.AddFile("/src/a.txt", "source", c.sourceTime);
    f.system.AddFile("/dst/a.txt", "old", c.destTime);
    f.system.AddDirectory("/lists");
    tvx::Run& r = *f.run;
    r.options.listFileName = "C:\\LISTS\\OUT.LST";
    // Adds the source and destination numbers behind column 80, which the loop at the end of each
    // case reads.
    r.options.full = "Y";
    r.frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
    r.sourceDir = "C:\\SRC\\";
    r.destDir = "C:\\DST\\";

    UpdateFileSpec(r, "A.TXT");

    // The expected contents and count follow from the disposition text, so a table row cannot
    // contradict itself.
    const bool copied = c.disposition.starts_with("Copied");
    EXPECT_EQ(f.system.Contents("/dst/a.txt"), copied ? "source" : "old");
    EXPECT_EQ(r.counters.updated, copied ? 1 : 0);
    r.frame.channels().CloseAllChannels();
    const std::vector<std::string> lines = Lines(f.system.Contents("/lists/out.lst"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Disposition(lines[0]), c.disposition);
    // The numbers stay those of the stamps as they read, clamped.
    for (const auto& [time, numbers] : {std::pair{c.sourceTime, lines[0].substr(80, 23)},
                                        std::pair{c.destTime, lines[0].substr(103, 24)}}) {
      // Two readings cover the table, because its times are either at or before k1980 or at or
      // after kLast. Columns 80 to 102 hold the source's numbers and 103 to 126 the destination's;
      // they stay clamped even where the host times made the decision.
      const bool last = time >= kLast;
      EXPECT_NE(numbers.find(last ? "D= 76,334 T= 86,398" : "D= 29,584 T=      0"),
                std::string::npos)
          << numbers;
    }
  }
}

// Three files give one of each outcome. new.txt is created and also counted as updated, old.txt is
// updated, same.txt is skipped: 1, 2, 1. The bytes are those of the copied sources, 5 + 7 = 12;
// the single byte replaced in /dst/old.txt does not count.
TEST_F(UpdatePassTest, SummaryShowsTheRunsTotalsAfterTheSearch) {
  system().AddFile("/src/new.txt", "12345", kSourceTime);
  system().AddFile("/src/same.txt", "x", kSourceTime);
  system().AddFile("/dst/same.txt", "x", kSourceTime);
  system().AddFile("/src/old.txt", "1234567", kSourceTime);
  system().AddFile("/dst/old.txt", "1", kSourceTime - kDay);

  UpdateFileSpec(run(), "*.TXT");

  EXPECT_EQ(fake.Row(7).substr(8),
            ": Files created   1  Updated   2  Skipped   1  Bytes copied         12  ");
}

TEST_F(UpdatePassTest, SpecificationMatchingNothingIsMissingWithZeroStamps) {
  run().options.full = "Y";
  system().AddFile("/src/a.txt", "a", kSourceTime);
  system().AddFile("/dst/a.txt", "a", kSourceTime);

  // This search must come first: it leaves real stamps behind, so the zeros expected on the
  // "*.BAK" line show that a specification without a match does not inherit numbers from the file
  // before it.
  UpdateFileSpec(run(), "A.TXT");
  UpdateFileSpec(run(), "*.BAK");

  EXPECT_EQ(run().missingCount, 1);
  EXPECT_EQ(fake.TrimmedRow(10).substr(66), "*.BAK");
  EXPECT_NE(fake.TrimmedRow(7), "");
  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 14), "*.BAK         ");
  EXPECT_EQ(lines[1].substr(58),
            "Missing                (S)D=      0 T=      0  (D)D=      0 T=      0");
}

TEST_F(UpdatePassTest, FileWithoutDestinationAfterOneWithItCarriesZeroDestinationNumbers) {
  run().options.full = "Y";
  system().AddFile("/src/a.txt", "a", kSourceTime);
  system().AddFile("/dst/a.txt", "a", kSourceTime - kDay);
  // b.txt has no counterpart in /dst and is handled after a.txt, which has one. Its (D) numbers
  // must be zero and not a.txt's D= 34,466 T= 49,558.
  system().AddFile("/src/b.txt", "b", kSourceTime);

  UpdateFileSpec(run(), "*.TXT");

  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(58),
            "Copied:  Newer date    (S)D= 34,467 T= 49,558  (D)D= 34,466 T= 49,558");
  EXPECT_EQ(lines[1].substr(58),
            "Copied:  Not there bef (S)D= 34,467 T= 49,558  (D)D=      0 T=      0");
}

TEST_F(UpdatePassTest, ExcludedFilesAreCountedAndReportedNowhere) {
  system().AddFile("/src/a.bak", "a", kSourceTime);
  system().AddFile("/src/b.tmp", "b", kSourceTime);
  Exclude({"*.BAK", "*.TMP"});

  UpdateFileSpec(run(), "*.*");

  EXPECT_EQ(run().counters.created, 0);
  EXPECT_EQ(run().counters.updated, 0);
  EXPECT_EQ(run().counters.skipped, 0);
  EXPECT_EQ(run().missingCount, 0);
  EXPECT_EQ(fake.TrimmedRow(6), "");
  EXPECT_EQ(fake.TrimmedRow(9), "");
  // The summary row appears even though no file got past the exclusions; the rows for single files
  // stay blank.
  EXPECT_NE(fake.TrimmedRow(7), "");
  EXPECT_TRUE(system().Names("/dst").empty());
  EXPECT_TRUE(ListLines().empty());
}

TEST_F(UpdatePassTest, FileMatchedByTwoPatternsIsPassedOverOnceAndOthersAreCopied) {
  system().AddFile("/src/a.bak", "a", kSourceTime);
  system().AddFile("/src/keep.txt", "k", kSourceTime);
  // A.BAK matches both "*.BAK" and "A.*". A pass that handled it once per matching pattern could
  // disturb the handling of keep.txt, so the test demands exactly one copy and one list line.
  Exclude({"*.BAK", "A.*", "NOTHING"});

  UpdateFileSpec(run(), "*.*");

  EXPECT_EQ(run().counters.created, 1);
  EXPECT_EQ(run().counters.updated, 1);
  EXPECT_EQ(system().Names("/dst"), std::vector<std::string>{"keep.txt"});
  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 8), "KEEP.TXT");
}

TEST_F(UpdatePassTest, PatternsAboveTheCountAreNotInForce) {
  system().AddFile("/src/a.bak", "a", kSourceTime);
  // The pattern is in its slot but the count stays 0, so a.bak must be copied: the count decides,
  // not the contents of the slots.
  run().exclusions.patterns[1] = "*.BAK";
  run().exclusions.count = 0;
  UpdateFileSpec(run(), "*.*");
  EXPECT_EQ(run().counters.created, 1);
}

TEST_F(UpdatePassTest, SpecificationWithADirectoryPartWorksInThatSubdirectory) {
  // A bait: this file is newer than /dst/a.txt, so a pass that lost the SUB part would copy "top"
  // over "old top".
  system().AddFile("/src/a.txt", "top", kSourceTime + kDay);
  system().AddFile("/src/sub/a.txt", "sub", kSourceTime);
  system().AddFile("/src/sub/c.txt", "c", kSourceTime);
  system().AddFile("/dst/a.txt", "old top", kSourceTime - kDay);
  system().AddFile("/dst/sub/a.txt", "old sub", kSourceTime - kDay);

  UpdateFileSpec(run(), "SUB\\*.TXT");
  // Names the subdirectory with a forward slash, which must work like the backslash. C.TXT was
  // copied by the call above and has the source's time, so this time it is skipped; that is the
  // single skip expected below.
  UpdateFileSpec(run(), "SUB/C.TXT");

  EXPECT_EQ(system().Contents("/dst/sub/a.txt"), "sub");
  EXPECT_EQ(system().Contents("/dst/sub/c.txt"), "c");
  EXPECT_EQ(system().Contents("/dst/a.txt"), "old top");
  EXPECT_FALSE(system().Exists("/dst/c.txt"));
  EXPECT_EQ(run().counters.created, 1);
  EXPECT_EQ(run().counters.updated, 2);
  EXPECT_EQ(run().counters.skipped, 1);
  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 3u);
  // The list shows the bare file name without its directory part, in the 14 columns at the start
  // of the line.
  EXPECT_EQ(lines[0].substr(0, 14) + Disposition(lines[0]), "A.TXT         Copied:  Newer date   ");
  EXPECT_EQ(lines[1].substr(0, 14) + Disposition(lines[1]), "C.TXT         Copied:  Not there bef");
  EXPECT_EQ(lines[2].substr(0, 14) + Disposition(lines[2]), "C.TXT         Skipped: Same versions");
}

TEST_F(UpdatePassTest, SpecificationInASubdirectoryMissingFromTheDestinationStopsTheRun) {
  system().AddFile("/src/sub/c.txt", "c", kSourceTime);
  // A file of the same name one level up: if the directory part were dropped, it would be copied
  // and /dst would not stay empty.
  system().AddFile("/src/c.txt", "top", kSourceTime);

  // Ending runs the callable and yields the status with which it ended the run. The missing
  // /dst/sub is not created; the run stops with 255.
  EXPECT_EQ(fake.Ending([&] { UpdateFileSpec(run(), "SUB\\C.TXT"); }), 255);

  EXPECT_NE(system().StdoutBytes().find("Path not found"), std::string::npos);
  EXPECT_TRUE(system().Names("/dst").empty());
}

// A host on which something happens as the copy first reads /src/big.dat.
class SourceReadSystem : public host::FakeSystem {
 public:
  std::function<void(host::FakeSystem&)> onFirstRead;
  // Remembers the descriptor of the latest successful open of /src/big.dat, so that Read can tell
  // reads of the source from those of other files. The -1 it starts with matches no open file.
  int Open(const std::string& path, unsigned flags, uint32_t mode, int& fd) override {
    const int error = FakeSystem::Open(path, flags, mode, fd);
    if (error == 0 && path == "/src/big.dat") sourceFd_ = fd;
    return error;
  }
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    if (fd == sourceFd_ && onFirstRead) {
      // The callback is moved out and the member cleared before the call, so it runs once, even if
      // it leads to another read of the source. The explicit nullptr matters because a moved-from
      // std::function may still hold something.
      auto happen = std::move(onFirstRead);
      onFirstRead = nullptr;
      happen(*this);
    }
    return FakeSystem::Read(fd, buffer, count, got);
  }

 private:
  int sourceFd_ = -1;
};

TEST(UpdatePassListTest, LineOfACopyThatDidNotCompleteSaysCopyFailed) {
  const std::string failedFull =
      "Copy failed            (S)D= 34,467 T= 49,558  (D)D= 34,466 T= 49,558";
  // In each case a.dat is copied first without trouble and big.dat then fails. For the full disk,
  // the capacity allows for the 40,000 byte source, the 3 byte old destination and 20,200 bytes
  // more: enough for a.dat, but not for a second 40,000 bytes.
  const struct {
    std::string what;
    std::function<void(SourceReadSystem&)> arrange;
    bool all;
    int exitStatus;
    std::string shown;
  } cases[] = {
      {"disk full", [](SourceReadSystem& s) { s.SetDiskCapacity(40000 + 3 + 200 + 20000); }, false,
       255, "Disk full"},
      {"write error",
       [](SourceReadSystem& s) {
         // Armed at the first read of big.dat, so the failing write falls in its copy and not in
         // that of a.dat or in an earlier list line.
         s.onFirstRead = [](host::FakeSystem& h) { h.FailNext(host::FakeSystem::Op::Write, EIO); };
       },
       false, 255, "Device I/O error"},
      {"read-only destination",
       [](SourceReadSystem& s) { s.SetPermissionsOf("/dst/big.dat", 0444); }, false, 255,
       "Path/File access error"},
      {"signal during the copy",
       [](SourceReadSystem& s) {
         s.onFirstRead = [](host::FakeSystem& h) { h.RaiseSignal(SIGINT); };
       },
       false, 128 + SIGINT, ""},
      {"source shortened during the copy",
       [](SourceReadSystem& s) {
         s.onFirstRead = [](host::FakeSystem& h) {
           int writer = -1;
           // This goes through the overriding Open, which now takes the writer's descriptor for
           // the source's. The callback is already cleared by then, so that has no effect on later
           // reads.
           h.Open("/src/big.dat", host::kOpenWrite, 0, writer);
           h.Truncate(writer, 100);
           h.Close(writer);
         };
       },
       false, 1, "  Copy failed"},
      {"disk full under /ALL",
       [](SourceReadSystem& s) {
         // With the destination a day newer, only /ALL gets the file as far as a copy. The list
         // must then show D= 34,468 for the destination.
         s.SetModificationTimeOf("/dst/big.dat", kSourceTime + kDay);
         s.SetDiskCapacity(40000 + 3 + 200 + 20000);
       },
       true, 255, "Disk full"},
  };
  for (const auto& c : cases) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(c.what + (full ? ", /FULL" : ""));
      SourceReadSystem system;
      system.AddFile("/src/a.dat", "first", kSourceTime);
      system.AddFile("/src/big.dat", std::string(40000, 'b'), kSourceTime);
      system.AddFile("/dst/big.dat", "old", kSourceTime - kDay);
      system.AddDirectory("/lists");
      // Runs after the files are in place, because some arrangements change the permissions or the
      // time of /dst/big.dat.
      c.arrange(system);
      tvx::Run run(system, "");
      run.options.listFileName = "C:\\LISTS\\OUT.LST";
      run.options.full = full ? "Y" : "N";
      run.options.all = c.all ? "Y" : "N";
      run.frame.channels().OpenChannel("C:\\LISTS\\OUT.LST", 2, ChannelMode::Output);
      run.sourceDir = "C:\\SRC\\";
      run.destDir = "C:\\DST\\";

      EXPECT_EQ(tvxtest::Ending(run.frame, [&] { UpdateFileSpec(run, "*.DAT"); }), c.exitStatus);

      EXPECT_NE(system.StdoutBytes().find(c.shown), std::string::npos);
      // The old destination must survive every kind of failure, including those that strike when
      // part of the data has already been read or written.
      EXPECT_EQ(system.Contents("/dst/big.dat"), "old");
      EXPECT_TRUE(system.Contents("/dst/a.dat") == "first");
      // Read without closing channel 2 here, so the end of the run itself must have brought both
      // lines to the file, whatever ended it.
      const std::vector<std::string> lines = Lines(system.Contents("/lists/out.lst"));
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(Disposition(lines[0]), "Copied:  Not there bef");
      EXPECT_EQ(Disposition(lines[1]), "Copy failed           ");
      EXPECT_EQ(lines[1].substr(0, 14), "BIG.DAT       ");
      if (full) {
        const std::string destDate = c.all ? "(D)D= 34,468" : "(D)D= 34,466";
        // These 47 characters are the disposition (22), the source's numbers (23) and two blanks;
        // the destination's numbers start at column 105, where the day depends on the case.
        EXPECT_EQ(lines[1].substr(58, 47), failedFull.substr(0, 47));
        EXPECT_EQ(lines[1].substr(105, 12), destDate);
      } else {
        // Without /FULL the line ends with the disposition: 58 + 22 = 80.
        EXPECT_EQ(lines[1].size(), 80u);
      }
      EXPECT_EQ(system.OpenFileCount(), 0);
    }
  }
}

// A host on which another program shortens the source just as the copy starts
// reading it.
class ShrinkingSystem : public host::FakeSystem {
 public:
  int Open(const std::string& path, unsigned flags, uint32_t mode, int& fd) override {
    const int error = FakeSystem::Open(path, flags, mode, fd);
    if (error == 0 && path == "/src/a.dat") sourceFd_ = fd;
    return error;
  }
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    if (fd == sourceFd_) {
      // Cleared first so that the file shrinks only once. The qualified FakeSystem calls below
      // bypass the override, so the writer's descriptor is not recorded as the source's.
      sourceFd_ = -1;
      int writer = -1;
      FakeSystem::Open("/src/a.dat", host::kOpenWrite, 0, writer);
      FakeSystem::Truncate(writer, 100);
      FakeSystem::Close(writer);
    }
    return FakeSystem::Read(fd, buffer, count, got);
  }

 private:
  int sourceFd_ = -1;
};

TEST(UpdatePassCopyFailedTest, ShortenedSourceEndsTheRunWithCopyFailedAndStatusOne) {
  ShrinkingSystem system;
  system.AddFile("/src/a.dat", std::string(30000, 's'), kSourceTime);
  system.AddFile("/dst/a.dat", "old", kSourceTime - kDay);
  // Matches "?.DAT" as well but comes after a.dat. Since the failed copy ends the run, it must not
  // turn up in /dst.
  system.AddFile("/src/b.dat", "b", kSourceTime);
  tvx::Run run(system, "");
  run.sourceDir = "C:\\SRC\\";
  run.destDir = "C:\\DST\\";

  EXPECT_EQ(tvxtest::Ending(run.frame, [&] { UpdateFileSpec(run, "?.DAT"); }), 1);
  EXPECT_EQ(run.frame.screen().RowText(6).substr(49, 13), "  Copy failed");
  EXPECT_EQ(system.StderrBytes(),
            "tovrinax: copy from C:\\SRC\\A.DAT: /src/a.dat: shorter than the 30000 bytes it had "
            "when the copy began\n");
  EXPECT_EQ(run.counters.updated, 0);
  EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
  // Besides showing that b.dat was not reached, this demands that the failed copy leaves no
  // partial or temporary file behind.
  EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"a.dat"});
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(UpdatePassTest, SameDirectoryUnderAllDamagesNothing) {
  system().AddFile("/src/a.txt", "aaa", kSourceTime);
  system().AddFile("/src/b.txt", std::string(30000, 'b'), kSourceTime + 60);
  // Source and destination become the same file, so the stamps are equal and /ALL turns the skip
  // into a copy. The copy must neither empty the file it reads from nor replace it by a rename,
  // yet it still counts as updated.
  run().destDir = "C:\\SRC\\";
  run().options.all = "Y";

  UpdateFileSpec(run(), "*.TXT");

  EXPECT_EQ(run().counters.updated, 2);
  EXPECT_EQ(system().Contents("/src/a.txt"), "aaa");
  EXPECT_EQ(system().Contents("/src/b.txt"), std::string(30000, 'b'));
  EXPECT_EQ(system().Names("/src"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(system().renamed.empty());
  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Disposition(lines[0]), "Copied:  Same anyway  ");
}

TEST_F(UpdatePassTest, SignalEndsThePassBeforeTheNextFile) {
  system().AddFile("/src/a.txt", "a", kSourceTime);
  // The signal is pending before the pass starts, so the run ends with 128 + SIGTERM before even
  // the first file is copied.
  system().RaiseSignal(SIGTERM);
  EXPECT_EQ(fake.Ending([&] { UpdateFileSpec(run(), "*.TXT"); }), 128 + SIGTERM);
  EXPECT_TRUE(system().Names("/dst").empty());
}

TEST_F(UpdatePassTest, DirectoryIsNotRescannedForEveryFile) {
  for (int i = 0; i < 300; ++i) {
    system().AddFile("/src/f" + std::to_string(i) + ".txt", "x", kSourceTime);
  }
  UpdateFileSpec(run(), "*.TXT");
  // The second pass finds 300 copies with equal stamps and skips them. Together the passes handle
  // 600 files with fewer than 20 directory listings, so a listing per file would fail the test.
  UpdateFileSpec(run(), "*.TXT");
  EXPECT_EQ(run().counters.created, 300);
  EXPECT_EQ(run().counters.skipped, 300);
  EXPECT_LT(system().listDirectoryCalls, 20);
}

// A host that records every look at a file by its whole path, however the
// program names it (a path, or a name in a directory held open).
class LookCountingSystem : public host::FakeSystem {
 public:
  std::map<std::string, int> looks;
  std::map<std::string, int> opens;
  int OpenDirectory(const std::string& path, int& fd) override {
    const int error = FakeSystem::OpenDirectory(path, fd);
    // Keeps the path of each directory held open, so that a later look by descriptor and name can
    // be counted under the whole path. A reused descriptor number simply takes the new path.
    if (error == 0) directories_[fd] = path;
    return error;
  }
  int Stat(const std::string& path, host::FileInfo& info) override {
    if (!insideAt_) ++looks[path];
    return FakeSystem::Stat(path, info);
  }
  int Lstat(const std::string& path, host::FileInfo& info) override {
    if (!insideAt_) ++looks[path];
    return FakeSystem::Lstat(path, info);
  }
  int StatAt(int directory, const std::string& name, host::FileInfo& info) override {
    return LookInside(directory, name, [&] { return FakeSystem::StatAt(directory, name, info); });
  }
  int LstatAt(int directory, const std::string& name, host::FileInfo& info) override {
    return LookInside(directory, name, [&] { return FakeSystem::LstatAt(directory, name, info); });
  }
  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    // Counts attempts, including failed ones, and keeps them apart from the looks: the file
    // information that comes with an open is not a look.
    ++opens[path];
    return FakeSystem::OpenForReading(path, fd, info);
  }

 private:
  // One look at a name in a directory held open; the fake's own StatAt goes
  // through Stat, which must not count it again.
  template <typename Look>
  int LookInside(int directory, const std::string& name, Look look) {
    // Counted before the call, so a look at a name that does not exist counts too. The flag then
    // keeps Stat and Lstat from counting the same look twice.
    ++looks[directories_[directory] + "/" + name];
    insideAt_ = true;
    const int error = look();
    insideAt_ = false;
    return error;
  }

  std::map<int, std::string> directories_;
  bool insideAt_ = false;
};

TEST(UpdatePassSourceTest, CopiedSourceIsLookedAtOnlyByTheSearch) {
  LookCountingSystem system;
  system.AddFile("/src/new.txt", "new", kSourceTime);
  system.AddFile("/src/old.txt", "newer", kSourceTime);
  system.AddFile("/dst/old.txt", "older", kSourceTime - kDay);
  tvx::Run run(system, "");
  run.sourceDir = "C:\\SRC\\";
  run.destDir = "C:\\DST\\";

  UpdateFileSpec(run, "*.TXT");

  EXPECT_EQ(run.counters.updated, 2);
  EXPECT_EQ(system.Contents("/dst/new.txt"), "new");
  EXPECT_EQ(system.Contents("/dst/old.txt"), "newer");
  for (const std::string path : {"/src/new.txt", "/src/old.txt"}) {
    SCOPED_TRACE(path);
    // One look and one open per source, whether or not a destination exists. A further look by
    // path between search and copy could describe another file than the one found, and would cost
    // a host call per file.
    EXPECT_EQ(system.looks[path], 1);
    EXPECT_EQ(system.opens[path], 1);
  }
}

// A host on which another program changes the source just before the copy
// opens it, after the search has found it.
class ChangingSourceSystem : public host::FakeSystem {
 public:
  void (*change)(host::FakeSystem&) = nullptr;
  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    // The change happens at the last moment before the open, when the search has already recorded
    // the file; clearing the pointer afterwards limits it to one time.
    if (path == "/src/a.dat" && change) {
      change(*this);
      change = nullptr;
    }
    return FakeSystem::OpenForReading(path, fd, info);
  }
};

TEST(UpdatePassSourceTest, SourceChangedSinceTheSearchFailsTheCopy) {
  const std::string gone = std::string(std::strerror(ENOENT));
  const std::string replaced = "replaced since the directory search found it";
  const struct {
    std::string what;
    void (*change)(host::FakeSystem&);
    std::string reason;  // on standard error
  } cases[] = {
      {"removed", [](host::FakeSystem& s) { s.Unlink("/src/a.dat"); }, gone},
      {"its directory removed",
       [](host::FakeSystem& s) {
         s.Unlink("/src/a.dat");
         s.Rename("/src", "/gone");
       },
       gone},
      {"a directory in its place",
       [](host::FakeSystem& s) {
         s.Unlink("/src/a.dat");
         s.AddDirectory("/src/a.dat");
       },
       replaced},
      {"another file in its place",
       [](host::FakeSystem& s) {
         s.Unlink("/src/a.dat");
         // The new file has the same name and time as the old one, so the time alone cannot reveal
         // the exchange.
         s.AddFile("/src/a.dat", "another", kSourceTime);
       },
       replaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChangingSourceSystem system;
    system.AddFile("/src/a.dat", std::string(30000, 's'), kSourceTime);
    system.AddFile("/dst/a.dat", "old", kSourceTime - kDay);
    system.change = c.change;
    tvx::Run run(system, "");
    run.sourceDir = "C:\\SRC\\";
    run.destDir = "C:\\DST\\";

    EXPECT_EQ(tvxtest::Ending(run.frame, [&] { UpdateFileSpec(run, "A.DAT"); }), 1);
    EXPECT_EQ(run.frame.screen().RowText(6).substr(49, 13), "  Copy failed");
    EXPECT_EQ(system.StderrBytes(),
              "tovrinax: copy from C:\\SRC\\A.DAT: /src/a.dat: " + c.reason + "\n");
    // The copy must fail before it touches the destination: the old contents stay, and the host
    // has recorded no created file.
    EXPECT_EQ(system.Contents("/dst/a.dat"), "old");
    EXPECT_EQ(system.Names("/dst"), std::vector<std::string>{"a.dat"});
    EXPECT_TRUE(system.created.empty());
    EXPECT_EQ(system.OpenFileCount(), 0);
  }
}

// As root, over a source directory that another user can write: a link
// that user planted to a file they may not read is passed over with one line
// on standard error, and a directory named through their link does not
// exist. A link of root's own is followed.
TEST(UpdatePassLinksTest, LinksOfAnotherUserAreNotFollowed) {
  // A single file behind a foreign link is passed over and the run still ends with 0, whereas a
  // source directory behind one ends it with 1, because then there is nothing to search.
  const struct {
    const char* what;
    std::string card;
    int status;
    std::string copied;     // the file in /dst afterwards
    std::string errorLine;  // on standard error
  } cases[] = {
      {"a file through another user's link", "-F C:\\SRC\r\n-T C:\\DST\r\n*.TXT\r\n", 0, "",
       "tovrinax: /src/a.txt: a link owned by another user, not followed\n"},
      {"a source directory through another user's link", "-F C:\\SRC\\D\r\n-T C:\\DST\r\n*.TXT\r\n",
       1, "", "/src/d: a link owned by another user, not followed\n"},
      {"a file through root's link", "-F C:\\SRC\r\n-T C:\\DST\r\nROOT.TXT\r\n", 0, "secret", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::FakeSystem system;
    system.SetIdentity(0, 0, {}, true);
    // Readable by its owner alone. The run has root's identity, so the mode does not stop it, as
    // the ROOT.TXT case shows; it is the link's owner that decides.
    system.AddFile("/private/secret.txt", "secret", 1'000'000, 0600);
    system.AddFile("/private/dir/in.txt", "inside", 1'000'000, 0600);
    system.AddDirectory("/dst");
    system.AddDirectory("/src");
    // The last argument is the owner of the link itself: 65534 stands for the other user, 0 for
    // root. Both file links lead to the same secret, so the owner is the only difference between
    // them.
    system.AddLink("/src/a.txt", "/private/secret.txt", 65534);
    system.AddLink("/src/root.txt", "/private/secret.txt", 0);
    system.AddLink("/src/d", "/private/dir", 65534);
    system.AddFile("/work/cards", c.card);
    system.SetCurrentDirectory("/work");

    EXPECT_EQ(tvx::RunProgram(system, "CARDS /Q"), c.status) << system.StdoutBytes();

    EXPECT_FALSE(system.Exists("/dst/a.txt"));
    EXPECT_FALSE(system.Exists("/dst/in.txt"));
    if (!c.copied.empty()) {
      EXPECT_EQ(system.Contents("/dst/root.txt"), c.copied);
    }
    if (c.errorLine.empty()) {
      EXPECT_EQ(system.StderrBytes(), "");
    } else {
      EXPECT_NE(system.StderrBytes().find(c.errorLine), std::string::npos) << system.StderrBytes();
    }
  }
}

// A link that the rule allowed when the search met it, swapped for another
// user's link to a secret before the copy opens it: the copy holds a file
// other than the one allowed, and fails without copying it.
class LinkSwappingSystem : public host::FakeSystem {
 public:
  int OpenForReading(const std::string& path, int& fd, host::FileInfo& info) override {
    // Replaces root's link by the other user's under the same name, after the search has accepted
    // the first one and just before the real open follows it.
    if (path == "/src/a.txt") AddLink("/src/a.txt", "/private/secret.txt", 65534);
    return FakeSystem::OpenForReading(path, fd, info);
  }
};

TEST(UpdatePassLinksTest, LinkSwappedBeforeTheOpenIsNotCopied) {
  LinkSwappingSystem system;
  system.SetIdentity(0, 0, {}, true);
  system.AddFile("/private/secret.txt", "secret", 1'000'000, 0600);
  // Same size and same time as the secret (6 bytes, 1'000'000), so neither can tell the two files
  // apart; the copy has to recognise the file itself.
  system.AddFile("/pub/ok.txt", "public", 1'000'000);
  system.AddDirectory("/dst");
  system.AddLink("/src/a.txt", "/pub/ok.txt", 0);
  system.AddFile("/work/cards", "-F C:\\SRC\r\n-T C:\\DST\r\nA.TXT\r\n");
  system.SetCurrentDirectory("/work");

  EXPECT_EQ(tvx::RunProgram(system, "CARDS /Q"), 1) << system.StdoutBytes();

  EXPECT_FALSE(system.Exists("/dst/a.txt"));
  EXPECT_NE(system.StderrBytes().find("replaced since the directory search found it"),
            std::string::npos)
      << system.StderrBytes();
  EXPECT_EQ(system.OpenFileCount(), 0);
}

}  // namespace
}  // namespace tvx
