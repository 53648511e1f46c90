/*
 * Checks the day count that DateSerial writes to its output parameter, and the leap year rule of
 * IsLeapYear. Tables pin single dates, including ones out of range, and a loop then compares 1
 * January of each year up to 65535 with a sum built from IsLeapYear. A wrong leap rule therefore
 * shows up in both places.
 */
#include "fileservices/date_serial.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

struct SerialCase {
  int16_t month;
  int16_t day;
  int16_t year;
  int32_t serial;
};

class DateSerialTable : public ::testing::TestWithParam<SerialCase> {};

TEST_P(DateSerialTable, CountsDaysSinceTheFirstOf1899) {
  const SerialCase& c = GetParam();
  // No row expects this value, so a call that left the output unset would fail.
  int32_t serial = -12345;
  DateSerial(c.month, c.day, c.year, serial);
  EXPECT_EQ(serial, c.serial) << c.month << "/" << c.day << "/" << c.year;
}

// Years 0 to 99 are taken as 1900 to 1999, while the rows for 100 and 1800 add no days for the
// year. Days are not checked against the month: 31 February 1993 is 34364 + 30 = 34394, the same
// as 3 March.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, DateSerialTable,
    ::testing::Values(
        SerialCase{1, 1, 1899, 0}, SerialCase{12, 31, 1899, 364}, SerialCase{1, 1, 1900, 365},
        SerialCase{3, 1, 1900, 424}, SerialCase{1, 1, 1980, 29584}, SerialCase{2, 29, 1980, 29643},
        SerialCase{3, 1, 1980, 29644}, SerialCase{5, 15, 1993, 34467}, SerialCase{5, 15, 93, 34467},
        SerialCase{1, 1, 0, 365}, SerialCase{1, 1, 99, 36524}, SerialCase{1, 1, 100, 0},
        SerialCase{3, 1, 1800, 59}, SerialCase{1, 1, 2000, 36889}, SerialCase{2, 29, 2000, 36948},
        SerialCase{6, 7, 2078, 65536}, SerialCase{12, 31, 2099, 73413},
        SerialCase{12, 31, 2107, 76334}, SerialCase{2, 31, 1993, 34394},
        SerialCase{3, 3, 1993, 34394}, SerialCase{1, 0, 1993, 34364}, SerialCase{2, 1, 1993, 34364},
        SerialCase{17, 1, 1993, 34333}, SerialCase{1, 1, 1993, 34333},
        SerialCase{1, 1, static_cast<int16_t>(65535), 23242571}));

// Months 0 and 13-15 have no table entry: 0 counts as January, 13-15 go on past
// December (365, 396 and 424 days before them, plus the leap day of the year).
INSTANTIATE_TEST_SUITE_P(
    DamagedMonths, DateSerialTable,
    ::testing::Values(SerialCase{0, 1, 1993, 34333}, SerialCase{13, 1, 1993, 34333 + 365},
                      SerialCase{14, 1, 1993, 34333 + 396}, SerialCase{15, 1, 1993, 34333 + 424},
                      SerialCase{13, 1, 1992, 33967 + 366}, SerialCase{16, 1, 1993, 34333}));

TEST(DateSerial, MatchesTheYearByYearSumForEveryYear) {
  int32_t expected = 0;  // 1 January of year y, counted as step 6 describes
  for (int y = 1899; y <= 65535; ++y) {
    int32_t serial = 0;
    DateSerial(1, 1, static_cast<int16_t>(static_cast<uint16_t>(y)), serial);
    ASSERT_EQ(serial, expected) << y;
    // Added after the check, because a leap day moves only the following 1 January: 1899 gives 365
    // for 1900, and 1900 gives 730 for 1901.
    expected += 365 + IsLeapYear(static_cast<uint16_t>(y));
  }
}

TEST(DateSerial, NegativeYearsAreLargeUnsignedYears) {
  int32_t fromNegative = 0;
  int32_t fromUnsigned = 0;
  DateSerial(1, 1, -1, fromNegative);
  DateSerial(1, 1, static_cast<int16_t>(65535), fromUnsigned);
  EXPECT_EQ(fromNegative, fromUnsigned);
  EXPECT_GT(fromNegative, 0);
}

TEST(IsLeapYear, FollowsTheGregorianRule) {
  EXPECT_EQ(IsLeapYear(1900), 0);
  EXPECT_EQ(IsLeapYear(2000), 1);
  EXPECT_EQ(IsLeapYear(1996), 1);
  EXPECT_EQ(IsLeapYear(1993), 0);
  EXPECT_EQ(IsLeapYear(2100), 0);
  EXPECT_EQ(IsLeapYear(2400), 1);
  EXPECT_EQ(IsLeapYear(0), 1);
}

}  // namespace
}  // namespace tvx
