/*
 * Converts between calendar dates and seconds since 1970 by way of day counts, and keeps the fake
 * host's two clocks. The clocks are independent: SetNow changes the date and time that Touch
 * stamps on nodes, while advancing or sleeping moves only the monotonic count.
 */
#include <cstdint>

#include "support/fake/fake_state.h"
#include "support/fake/fake_system.h"

// The fake host's clock: a settable local time, which is UTC, and a monotonic
// clock that moves only when a test or a wait moves it.
namespace host {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's method).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years run from March here, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 and day 135080 of it give 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing, so that the last day of a leap year does not count as
  // the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Rounds down where C++ division rounds toward zero. Second -1 thus falls on day -1, at 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

int64_t fake::SecondsOf(const LocalTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
         time.minute * 60 + time.second;
}

void FakeSystem::State::Touch(Node& node) const {
  node.mtimeSeconds = fake::SecondsOf(now);
  node.mtimeNanoseconds = now.hundredths * 10000000;
}

void FakeSystem::SetNow(const LocalTime& time) {
  state_->now = time;
}

void FakeSystem::AdvanceMilliseconds(uint64_t milliseconds) {
  state_->monotonic += milliseconds;
}

LocalTime FakeSystem::Now() {
  return state_->now;
}

LocalTime FakeSystem::ToLocalTime(int64_t seconds) {
  LocalTime time;
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  CivilFromDays(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  time.hundredths = 0;
  return time;
}

// Out-of-range fields carry over like mktime's.
int64_t FakeSystem::FromLocalTime(const LocalTime& time) {
  int64_t monthIndex = static_cast<int64_t>(time.month) - 1;
  const int64_t year = time.year + FloorDiv(monthIndex, 12);
  // Brings the month into 0 to 11. Month 0 has index -1, which becomes 11, December of the year
  // before.
  monthIndex -= FloorDiv(monthIndex, 12) * 12;
  // Counts from the first of the month, so day 0 or day 32 runs into the neighbouring month.
  const int64_t days = DaysFromCivil(year, monthIndex + 1, 1) + time.day - 1;
  return days * 86400 + static_cast<int64_t>(time.hour) * 3600 +
         static_cast<int64_t>(time.minute) * 60 + time.second;
}

uint64_t FakeSystem::MonotonicMilliseconds() {
  return state_->monotonic;
}

void FakeSystem::SleepMilliseconds(int milliseconds) {
  // A negative wait is ignored, as the cast to unsigned would turn it into a huge jump.
  if (milliseconds > 0) state_->monotonic += static_cast<uint64_t>(milliseconds);
}

}  // namespace host
