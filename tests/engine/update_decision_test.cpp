/*
 * Checks how DecideUpdate chooses a disposition for one found file, without running a program or
 * touching a file system. One test builds a FoundFile from each row of a table through Found and
 * compares the disposition and Copies() with what the row expects. The stamps decide first; host
 * times count only when both stamps sit at the same end of the DOS range, where clamping has made
 * different times look equal. The other test fills a FoundFile by hand and checks that the
 * decision returns it unchanged.
 */
#include "engine/update_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fileservices/date_serial.h"

namespace tvx {
namespace {

// DateSerial hands its result back through its last argument; this wrapper returns it, so that a
// constant can be initialized from it.
int32_t Serial(int16_t month, int16_t day, int16_t year) {
  int32_t serial = 0;
  DateSerial(month, day, year, serial);
  return serial;
}

// A stamp, and the stamps a day or an hour around it.
constexpr FileStamp kSource{34104, 49558};
// 49558 seconds is 13:45:58. The day stamps keep that time and the hour stamps keep the date, 3600
// seconds either way, so each differs from kSource in one field only.
constexpr FileStamp kDayBefore{34103, 49558};
constexpr FileStamp kDayAfter{34105, 49558};
constexpr FileStamp kHourBefore{34104, 45958};
constexpr FileStamp kHourAfter{34104, 53158};

// Where every time before 1980 and after 2107 reads.
const FileStamp kFirst{Serial(1, 1, 1980), 0};
// DOS times count in steps of two seconds, so the last one of a day is 23:59:58, or 86398 seconds.
const FileStamp kLast{Serial(12, 31, 2107), 23 * 3600 + 59 * 60 + 58};

// Host times beyond the DOS range, as the file services give them.
constexpr int64_t kLocalDate1979 = 1979 * 512 + 6 * 32 + 1;  // 1979-06-01
// Year * 512 + month * 32 + day keeps the parts from overlapping, so later dates give larger
// numbers: 1011393 here against 1013441 for 1979-06-01.
constexpr int64_t kLocalDate1975 = 1975 * 512 + 6 * 32 + 1;
constexpr HostTime k1979Noon{297'086'400, kLocalDate1979};
// Six hours after k1979Noon with the same local date, so a source this much newer is reported as
// newer time, not newer date.
constexpr HostTime k1979Evening{297'108'000, kLocalDate1979};
constexpr HostTime k1975Noon{170'856'000, kLocalDate1975};
constexpr HostTime k2110{4'431'000'000, 2110 * 512 + 5 * 32 + 30};
constexpr HostTime k2108{4'368'000'000, 2108 * 512 + 6 * 32 + 1};

// Rows whose stamps lie inside the range leave both host times at their equal defaults, so those
// cannot tip the result.
struct DecisionCase {
  std::string what;
  FileStamp source;
  std::optional<FileStamp> dest;  // none: no destination
  bool all;
  Disposition disposition;
  HostTime sourceHost = {};
  HostTime destHost = {};
};

// Without a destination the stamp falls back to a default one, but destHostTime is still filled
// in, so a row can show that it is ignored.
FoundFile Found(const DecisionCase& c) {
  FoundFile found;
  found.name = "A.TXT";
  found.sourceStamp = c.source;
  found.sourceHostTime = c.sourceHost;
  found.destExists = c.dest.has_value();
  found.destStamp = c.dest.value_or(FileStamp{});
  found.destHostTime = c.destHost;
  return found;
}

TEST(UpdateDecisionTest, DispositionOfEveryWayTheStampsStand) {
  using D = Disposition;
  // Some rows set the fields against each other. Second 80000 on day 34103 is still older than
  // second 49558 on day 34104, because the date is compared first. In "1979 under 1993" the host
  // times call the source newer, yet the stamps make it a skip.
  const DecisionCase cases[] = {
      {"no destination", kSource, std::nullopt, false, D::CopiedNotThereBefore},
      {"no destination /ALL", kSource, std::nullopt, true, D::CopiedNotThereBefore},
      {"destination a day older", kSource, kDayBefore, false, D::CopiedNewerDate},
      {"destination a day older, later in the day", kSource, FileStamp{34103, 80000}, false,
       D::CopiedNewerDate},
      {"destination an hour older", kSource, kHourBefore, false, D::CopiedNewerTime},
      {"destination older /ALL", kSource, kHourBefore, true, D::CopiedNewerTime},
      {"same versions", kSource, kSource, false, D::SkippedSameVersions},
      {"same versions /ALL", kSource, kSource, true, D::CopiedSameAnyway},
      {"destination a day newer", kSource, kDayAfter, false, D::SkippedDestinationNewer},
      {"destination a day newer, earlier in the day", kSource, FileStamp{34105, 100}, false,
       D::SkippedDestinationNewer},
      {"destination an hour newer", kSource, kHourAfter, false, D::SkippedDestinationNewer},
      {"destination newer /ALL", kSource, kDayAfter, true, D::CopiedSameAnyway},
      // Both at the same end of the range: the host times decide.
      {"1979 over 1975", kFirst, kFirst, false, D::CopiedNewerDate, k1979Noon, k1975Noon},
      {"1979 over the same day's noon", kFirst, kFirst, false, D::CopiedNewerTime, k1979Evening,
       k1979Noon},
      {"1979 under 1979 evening", kFirst, kFirst, false, D::SkippedDestinationNewer, k1979Noon,
       k1979Evening},
      {"1979 under 1979 evening /ALL", kFirst, kFirst, true, D::CopiedSameAnyway, k1979Noon,
       k1979Evening},
      {"the same 1979 time", kFirst, kFirst, false, D::SkippedSameVersions, k1979Noon, k1979Noon},
      {"2110 over 2108", kLast, kLast, false, D::CopiedNewerDate, k2110, k2108},
      {"2108 under 2110", kLast, kLast, false, D::SkippedDestinationNewer, k2108, k2110},
      {"the same 2110 time /ALL", kLast, kLast, true, D::CopiedSameAnyway, k2110, k2110},
      // Only one of them at an end: the stamps decide, whatever the host times.
      {"1979 under 1993", kFirst, kSource, false, D::SkippedDestinationNewer, k1979Noon, k1975Noon},
      {"2110 over 1993", kLast, kSource, false, D::CopiedNewerDate, k2110, k2110},
      {"1993 over 1975", kSource, kFirst, false, D::CopiedNewerDate, k1979Noon, k1975Noon},
      {"1993 under 2110", kSource, kLast, false, D::SkippedDestinationNewer, k2110, k2108},
      // A missing destination is never compared.
      {"no destination, host times say newer", kFirst, std::nullopt, false, D::CopiedNotThereBefore,
       k1975Noon, k1979Noon},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateDecision decision = DecideUpdate(Found(c), c.all);
    EXPECT_EQ(decision.disposition, c.disposition);
    // Only the two skipping dispositions mean no copy, so Copies() is checked against the expected
    // disposition, not the returned one.
    const bool copies =
        c.disposition != D::SkippedSameVersions && c.disposition != D::SkippedDestinationNewer;
    EXPECT_EQ(decision.Copies(), copies);
  }
}

// The decision carries what was found as it was given, for every report of
// the file: the /FULL numbers stay the clamped stamps.
TEST(UpdateDecisionTest, TheDecisionCarriesWhatWasFound) {
  FoundFile found;
  found.spec = "SUB\\*.TXT";
  found.name = "LON~I0SK.TXT";
  found.sourcePath = "C:\\SRC\\SUB\\LON~I0SK.TXT";
  found.destPath = "C:\\DST\\SUB\\LON~I0SK.TXT";
  found.source.hostPath = "/src/sub/Long Name.txt";
  found.source.info.mtimeNanoseconds = 123'456'789;
  found.destByHostName = true;
  found.size = 40000;
  found.sourceStamp = kFirst;
  found.sourceHostTime = k1979Noon;
  found.destExists = true;
  found.destHostPath = "/dst/sub/Long Name.txt";
  // One second more than k1975Noon, so the stat's time can be told from destHostTime in the
  // result.
  found.destInfo.mtimeSeconds = 170'856'001;
  found.destStamp = kFirst;
  found.destHostTime = k1975Noon;

  // Both stamps are kFirst, so the host times must decide, and the stamps checked below must still
  // come back clamped.
  const UpdateDecision decision = DecideUpdate(found, false);
  EXPECT_EQ(decision.disposition, Disposition::CopiedNewerDate);
  const FoundFile& kept = decision.found;
  EXPECT_EQ(kept.spec, found.spec);
  EXPECT_EQ(kept.name, found.name);
  EXPECT_EQ(kept.sourcePath, found.sourcePath);
  EXPECT_EQ(kept.destPath, found.destPath);
  EXPECT_EQ(kept.source.hostPath, found.source.hostPath);
  EXPECT_EQ(kept.source.info.mtimeNanoseconds, 123'456'789);
  EXPECT_TRUE(kept.destByHostName);
  EXPECT_EQ(kept.size, 40000);
  EXPECT_EQ(kept.destHostPath, found.destHostPath);
  EXPECT_EQ(kept.destInfo.mtimeSeconds, 170'856'001);
  EXPECT_EQ(kept.sourceStamp.dateSerial, kFirst.dateSerial);
  EXPECT_EQ(kept.destStamp.seconds, kFirst.seconds);
}

}  // namespace
}  // namespace tvx
