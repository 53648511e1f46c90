#include "fileservices/dos_entry.h"

#include <algorithm>

#include "fileservices/directory_search.h"

namespace tvx {

PackedStamp StampOfHostTime(host::System& system, int64_t seconds) {
  // Times far outside the stamp's years may be beyond what the local time
  // conversion can give; a day's margin leaves every time zone to it.
  constexpr int64_t kBeforeFirstYear = 315532800 - 86400;  // 1980-01-01 UTC, less a day
  constexpr int64_t kAfterLastYear = 4354819200 + 86400;   // 2108-01-01 UTC, plus a day
  host::LocalTime t;
  if (seconds < kBeforeFirstYear) {
    t.year = 1979;
  } else if (seconds > kAfterLastYear) {
    t.year = 2108;
  } else {
    t = system.ToLocalTime(seconds);
  }
  if (t.year < 1980) {
    t = host::LocalTime{};
  } else if (t.year > 2107) {
    t = host::LocalTime{2107, 12, 31, 23, 59, 58, 0};
  }
  PackedStamp stamp;
  stamp.date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  // A leap second still reads as a time of the same minute.
  int second = std::min(t.second, 59);
  stamp.time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (second / 2));
  return stamp;
}

host::LocalTime LocalTimeOfStamp(PackedStamp stamp) {
  host::LocalTime t;
  t.year = (stamp.date >> 9) + 1980;
  t.month = (stamp.date >> 5) & 0x0F;
  t.day = stamp.date & 0x1F;
  t.hour = stamp.time >> 11;
  t.minute = (stamp.time >> 5) & 0x3F;
  t.second = (stamp.time & 0x1F) * 2;
  return t;
}

uint8_t AttributeOf(std::string_view hostName, const host::FileInfo& info) {
  uint8_t attribute = 0;
  switch (info.type) {
    case host::FileType::Directory:
      attribute |= kAttributeDirectory;
      break;
    case host::FileType::Regular:
      if (!info.ownerWritable) attribute |= kAttributeReadOnly;
      break;
    case host::FileType::Other:
    case host::FileType::Missing:
      attribute |= kAttributeSystem;
      break;
  }
  if (!hostName.empty() && hostName.front() == '.') attribute |= kAttributeHidden;
  return attribute;
}

bool OpensForReading(const host::FileInfo& info) {
  return info.type == host::FileType::Regular && info.readable;
}

}  // namespace tvx
