#include "engine/file_stamp.h"

namespace tvx {

StampOrder CompareStamps(const FileStamp& source, const FileStamp& destination) {
  if (destination.dateSerial < source.dateSerial) return StampOrder::DestinationOlderDate;
  if (destination.dateSerial > source.dateSerial) return StampOrder::DestinationNewer;
  if (destination.seconds < source.seconds) return StampOrder::DestinationOlderTime;
  if (destination.seconds > source.seconds) return StampOrder::DestinationNewer;
  return StampOrder::Same;
}

int32_t SecondsOfDay(int16_t hour, int16_t minute, int16_t second) {
  const auto hourMinutes = static_cast<int16_t>(60 * hour);
  const auto minuteSeconds = static_cast<int16_t>(60 * minute);
  return int32_t{hourMinutes} * 60 + int32_t{minuteSeconds} + int32_t{second};
}

}  // namespace tvx
