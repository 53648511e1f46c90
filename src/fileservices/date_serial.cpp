#include "fileservices/date_serial.h"

namespace tvx {

namespace {

// Days before the first of each month in a common year, indexed by the month
// masked with 15. A damaged date can carry month 0 or 13-15: 0 counts as
// January, 13-15 count on past December as if the year had more months.
constexpr int32_t kDaysBeforeMonth[16] = {0,   0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365, 396, 424};

// Leap years from year 1 to year n.
int32_t LeapYearsThrough(int32_t n) {
  return n / 4 - n / 100 + n / 400;
}

}  // namespace

int IsLeapYear(uint16_t year) {
  if (year % 400 == 0) return 1;
  return year % 4 == 0 && year % 100 != 0 ? 1 : 0;
}

void DateSerial(int16_t month, int16_t day, int16_t year, int32_t& serial) {
  int m = month & 15;
  int32_t count = kDaysBeforeMonth[m];
  count += (day - 1) & 31;
  int32_t y = static_cast<uint16_t>(year);
  if (y < 100) y += 1900;
  if (IsLeapYear(static_cast<uint16_t>(y)) == 1 && m > 2) count += 1;
  if (y > 1899) {
    count += 365 * (y - 1899) + LeapYearsThrough(y - 1) - LeapYearsThrough(1898);
  }
  serial = count;
}

}  // namespace tvx
