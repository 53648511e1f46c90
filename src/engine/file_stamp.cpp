/*
 * Orders a destination's stamp against its source's by date serial, then by seconds of the day,
 * and turns to the host times only when both stamps are equal and lie at an end of the DOS range.
 * The result also tells whether an older destination differs by date or only by time.
 */
#include "engine/file_stamp.h"

#include "fileservices/date_serial.h"

namespace tvx {
namespace {

// 23:59:58 is second 86398; DOS times count in steps of two seconds, so no later one exists.
constexpr int32_t kLastSeconds = 23 * 3600 + 59 * 60 + 58;

int32_t SerialOf(int16_t month, int16_t day, int16_t year) {
  int32_t serial = 0;
  DateSerial(month, day, year, serial);
  return serial;
}

StampOrder CompareHostTimes(const HostTime& source, const HostTime& destination) {
  if (destination.evenSeconds > source.evenSeconds) return StampOrder::DestinationNewer;
  if (destination.evenSeconds == source.evenSeconds) return StampOrder::Same;
  return destination.localDate != source.localDate ? StampOrder::DestinationOlderDate
                                                   : StampOrder::DestinationOlderTime;
}

}  // namespace

bool AtRangeEnd(const FileStamp& stamp) {
  static const int32_t first = SerialOf(1, 1, 1980);
  static const int32_t last = SerialOf(12, 31, 2107);
  return (stamp.dateSerial == first && stamp.seconds == 0) ||
         (stamp.dateSerial == last && stamp.seconds == kLastSeconds);
}

StampOrder CompareStamps(const FileStamp& source, const FileStamp& destination,
                         const HostTime& sourceHost, const HostTime& destinationHost) {
  if (destination.dateSerial < source.dateSerial) return StampOrder::DestinationOlderDate;
  if (destination.dateSerial > source.dateSerial) return StampOrder::DestinationNewer;
  if (destination.seconds < source.seconds) return StampOrder::DestinationOlderTime;
  if (destination.seconds > source.seconds) return StampOrder::DestinationNewer;
  // Date and seconds are equal by now, so testing the source alone covers the destination too.
  if (AtRangeEnd(source)) return CompareHostTimes(sourceHost, destinationHost);
  return StampOrder::Same;
}

int32_t SecondsOfDay(int16_t hour, int16_t minute, int16_t second) {
  // Each product must fit 16 bits; the hours are widened before the second factor, since 23:59:58
  // gives 1380 * 60 + 3540 + 58 = 86398.
  const auto hourMinutes = static_cast<int16_t>(60 * hour);
  const auto minuteSeconds = static_cast<int16_t>(60 * minute);
  return int32_t{hourMinutes} * 60 + int32_t{minuteSeconds} + int32_t{second};
}

}  // namespace tvx
