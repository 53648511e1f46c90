/*
 * Makes the strings of the record that need no knowledge of the run. ValidUtf8 and IsValidUtf8
 * walk the bytes with the same SequenceLength, so they agree on what is valid: text that passes
 * the check comes back unchanged from the repair. Rfc3339 is given no UTC offset but derives it,
 * using DaysFromCivil to count the local time as if it were UTC.
 */
#include "engine/record_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tvx {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there begins none.
size_t SequenceLength(std::string_view text, size_t at) {
  // The position must lie inside the text, as the lead byte is read without a check. Later bytes
  // are read only after the length test below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could begin only overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this test keeps the reads below
  // within bounds.
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down and keep
  // yearOfEra within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day of the era
  // 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = SequenceLength(bytes, at);
    if (length == 0) {
      text += kReplacement;
      // Moves on by one byte only, so a valid character right after a broken sequence survives: E2
      // 82 41 becomes two replacements and "A".
      ++at;
    } else {
      text += bytes.substr(at, length);
      at += length;
    }
  }
  return text;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Base64(std::string_view bytes) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t have = std::min<size_t>(3, bytes.size() - at);
    uint32_t group = 0;
    for (size_t i = 0; i < 3; ++i) {
      group <<= 8;
      // Absent bytes count as zero bits, which fill up the last real digit.
      if (i < have) group |= static_cast<unsigned char>(bytes[at + i]);
    }
    for (size_t i = 0; i < 4; ++i) {
      // One byte gives two digits and two bytes give three; the rest is padding. The single byte
      // 0x4D becomes "TQ==".
      text += i <= have ? kDigits[(group >> (18 - 6 * i)) & 0x3Fu] : '=';
    }
  }
  return text;
}

std::string Rfc3339(const host::LocalTime& local, int64_t epochSeconds,
                    std::optional<int32_t> nanoseconds) {
  const int64_t asIfUtc = DaysFromCivil(local.year, local.month, local.day) * 86400 +
                          local.hour * 3600 + local.minute * 60 + local.second;
  // Local 09:00 at 08:00 UTC differs by 3600 seconds, giving 60 minutes and "+01:00". Seconds
  // short of a full minute are dropped.
  const int64_t offsetMinutes = (asIfUtc - epochSeconds) / 60;
  const char sign = offsetMinutes < 0 ? '-' : '+';
  // The sign is kept apart because hours alone would lose it: -30 minutes has 0 hours but must
  // read "-00:30".
  const int64_t offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::array<char, 64> text{};
  int length = std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d", local.year,
                             local.month, local.day, local.hour, local.minute, local.second);
  std::string result(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
  if (nanoseconds) {
    // Padded with zeros on the left, as these are decimal places: 5000000 becomes ".005000000".
    length = std::snprintf(text.data(), text.size(), ".%09d", *nanoseconds);
    result.append(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
  }
  length = std::snprintf(text.data(), text.size(), "%c%02lld:%02lld", sign,
                         static_cast<long long>(offset / 60), static_cast<long long>(offset % 60));
  result.append(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
  return result;
}

}  // namespace tvx
