#pragma once

#include <cstdint>

// The host's clock: local time both ways, and a monotonic clock to wait by.
namespace host {

// Broken-down local time.
struct LocalTime {
  int year = 1980;  // full year
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // only filled by Now()
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual LocalTime Now() = 0;
  virtual LocalTime ToLocalTime(int64_t seconds) = 0;
  virtual int64_t FromLocalTime(const LocalTime& time) = 0;  // mktime, DST left to the library
  virtual uint64_t MonotonicMilliseconds() = 0;
  virtual void SleepMilliseconds(int milliseconds) = 0;
};

}  // namespace host
