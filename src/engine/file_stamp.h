#pragma once

#include <cstdint>

#include "engine/run.h"

namespace tvx {

// How a destination's stamp stands to its source's: the date decides first, the
// time of day only when the dates are equal. Every stamp comparison goes here.
enum class StampOrder { DestinationOlderDate, DestinationOlderTime, Same, DestinationNewer };

StampOrder CompareStamps(const FileStamp& source, const FileStamp& destination);

// Seconds since midnight of a time of day.
int32_t SecondsOfDay(int16_t hour, int16_t minute, int16_t second);

}  // namespace tvx
