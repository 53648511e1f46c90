#pragma once

#include <cstdint>
#include <string_view>

#include "host/os/system.h"

// How a host entry looks through DOS eyes: its packed stamp and attribute byte.
namespace tvx {

struct PackedStamp {
  uint16_t date = 0;  // (year-1980)<<9 | month<<5 | day
  uint16_t time = 0;  // hour<<11 | minute<<5 | second/2
};

// The modification time in local time, seconds rounded down to even; times
// before 1980 read as 1980-01-01 00:00:00, after 2107 as 2107-12-31 23:59:58.
PackedStamp StampOfHostTime(host::System& system, int64_t seconds);

// The local time that a packed stamp stands for.
host::LocalTime LocalTimeOfStamp(PackedStamp stamp);

// Directory for directories; read-only for a regular file whose owner write bit
// is clear; hidden for names beginning with "."; system for anything that is
// neither a regular file nor a directory.
uint8_t AttributeOf(std::string_view hostName, const host::FileInfo& info);

// Whether DOS could open the entry for reading: only readable regular files, so
// that a FIFO or device is never opened.
bool OpensForReading(const host::FileInfo& info);

}  // namespace tvx
