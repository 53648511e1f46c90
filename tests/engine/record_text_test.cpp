/*
 * Checks the text conversions a record line is built from, against tables of known answers: bytes
 * made valid UTF-8, Base64, and local times in RFC 3339 form. The functions get everything as
 * arguments, so no fake host is needed and each row stands alone.
 */
#include "engine/record_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

// Replacement goes byte by byte, not by sequence: the cut E2 82 gives two marks, where a decoder
// that replaces a truncated sequence as a whole would give one.
TEST(RecordTextTest, InvalidBytesBecomeOneReplacementEach) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ASCII", "a.txt", "a.txt"},
      {"two-byte", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"Latin-1 byte", "caf\xE9.txt", "caf" + kFffd + ".txt"},
      {"lone continuation", "\x80x", kFffd + "x"},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"cut at the end", "ab\xE2\x82", "ab" + kFffd + kFffd},
      {"control characters stay", "a\nb\x1B", "a\nb\x1B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidUtf8(c.bytes), c.text);
    // Text is valid exactly when the conversion leaves it alone, so the rows need no separate
    // column for it.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.text);
  }
}

// One byte left over after the groups of three ends in ==, two end in = and none adds nothing. The
// row with a zero byte passes its length, since a C string would stop there.
TEST(RecordTextTest, Base64OfEveryTailLength) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xFF\xFE\x00\x80", 4), "//4AgA=="},
      {"caf\xE9", "Y2Fm6Q=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.bytes), c.text) << c.text;
}

// No offset is passed in: it is the local fields read as if they were UTC, less the seconds.
// 14:34:56 against 12:34:56 gives +02:00, and 23:04:56 on the day before gives -13:30.
TEST(RecordTextTest, Rfc3339CarriesTheOffsetOfLocalTime) {
  // 2024-03-10 12:34:56 UTC.
  constexpr int64_t kSeconds = 1'710'074'096;
  const struct {
    const char* what;
    host::LocalTime local;
    std::optional<int32_t> nanoseconds;
    std::string text;
  } cases[] = {
      {"UTC", {2024, 3, 10, 12, 34, 56}, std::nullopt, "2024-03-10T12:34:56+00:00"},
      {"east, nanoseconds", {2024, 3, 10, 14, 34, 56}, 5, "2024-03-10T14:34:56.000000005+02:00"},
      {"west across midnight", {2024, 3, 9, 23, 4, 56}, std::nullopt, "2024-03-09T23:04:56-13:30"},
      {"half hour east",
       {2024, 3, 10, 18, 4, 56},
       999'999'999,
       "2024-03-10T18:04:56.999999999+05:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rfc3339(c.local, kSeconds, c.nanoseconds), c.text);
  }
  // Before 1970 and after a leap day.
  EXPECT_EQ(Rfc3339({1969, 12, 31, 23, 59, 59}, -1), "1969-12-31T23:59:59+00:00");
  // 2000 divides by 400 and so has a February 29; a day count that missed it would show up as a
  // wrong offset.
  EXPECT_EQ(Rfc3339({2000, 3, 1, 0, 0, 0}, 951'868'800), "2000-03-01T00:00:00+00:00");
}

}  // namespace
}  // namespace tvx
