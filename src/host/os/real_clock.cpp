#include <time.h>

#include <cerrno>
#include <cstring>

#include "host/os/real_system.h"
#include "host/os/real_system_impl.h"

// The clock of the POSIX host: wall time in local time, and a monotonic one.
namespace host {

LocalTime RealSystem::Now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto& last = impl_->lastNow;
  const auto seconds = static_cast<int64_t>(now.tv_sec);
  if (!last.valid || last.seconds != seconds) last = {true, seconds, ToLocalTime(seconds)};
  LocalTime time = last.time;
  time.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return time;
}

LocalTime RealSystem::ToLocalTime(int64_t seconds) {
  // An up-to-date file and its copy share their time, and each is asked about
  // more than once, so the last answer is kept.
  auto& last = impl_->lastLocalTime;
  if (last.valid && last.seconds == seconds) return last.time;
  LocalTime time;
  const time_t value = static_cast<time_t>(seconds);
  struct tm broken;
  if (!localtime_r(&value, &broken)) return time;
  time.year = broken.tm_year + 1900;
  time.month = broken.tm_mon + 1;
  time.day = broken.tm_mday;
  time.hour = broken.tm_hour;
  time.minute = broken.tm_min;
  time.second = broken.tm_sec;
  time.hundredths = 0;
  last = {true, seconds, time};
  return time;
}

int64_t RealSystem::FromLocalTime(const LocalTime& time) {
  struct tm broken;
  std::memset(&broken, 0, sizeof broken);
  broken.tm_year = time.year - 1900;
  broken.tm_mon = time.month - 1;
  broken.tm_mday = time.day;
  broken.tm_hour = time.hour;
  broken.tm_min = time.minute;
  broken.tm_sec = time.second;
  broken.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&broken));
}

uint64_t RealSystem::MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void RealSystem::SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A terminating signal cuts the sleep short so that the run can end at once.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR && RealSystem::PendingSignal() == 0) {
  }
}

}  // namespace host
