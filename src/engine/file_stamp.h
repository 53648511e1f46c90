#pragma once

#include <cstdint>

#include "fileservices/file_services.h"

namespace tvx {

// A DOS stamp as the file list's /FULL numbers show it: the date's serial
// number and the seconds since midnight.
struct FileStamp {
  int32_t dateSerial = 0;
  int32_t seconds = 0;
};

// How a destination's stamp stands to its source's: the date decides first, the
// time of day only when the dates are equal. Every stamp comparison goes here.
enum class StampOrder { DestinationOlderDate, DestinationOlderTime, Same, DestinationNewer };

// When both stamps read as the same end of the DOS range, where every time
// beyond it is clamped, the host times decide instead: a file is never skipped
// only because its time lies outside the range. The host times are looked at
// only then.
StampOrder CompareStamps(const FileStamp& source, const FileStamp& destination,
                         const HostTime& sourceHost, const HostTime& destinationHost);

// Whether a stamp reads as 1980-01-01 00:00:00 or 2107-12-31 23:59:58, where
// the host times may tell more.
bool AtRangeEnd(const FileStamp& stamp);

// Seconds since midnight of a time of day.
int32_t SecondsOfDay(int16_t hour, int16_t minute, int16_t second);

}  // namespace tvx
