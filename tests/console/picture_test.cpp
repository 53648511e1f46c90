/*
 * Checks the filling of pictures, in which runs of "#" with commas are number fields, a pair of
 * backslashes with only spaces between is a text field, and the rest is copied as it stands. The
 * first tests fix the rules through FormatPicture, which takes picture and values in one call. The
 * last two use those results as the reference for the reusable forms: a Picture that appends to a
 * buffer, and a PictureLine that is filled again and again.
 */
#include "console/picture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tvx::FormatPicture;

struct NumberCase {
  int64_t value;
  const char* field;
  const char* expected;
};

TEST(FormatPictureTest, NumberFields) {
  // Commas and a minus sign take up places. "###,###" is 7 wide, so 34,467 gets one space in
  // front, while 1,234,567 needs 9 and is written whole behind "%". In "####", -1234 needs 5
  // places and overflows too. Digits are grouped only where the field has a comma: "#," is 2 wide,
  // so 999 becomes %999. No digit is ever cut off.
  const NumberCase cases[] = {
      {34467, "###,###", " 34,467"},
      {86399, "###,###", " 86,399"},
      {1234567, "###,###", "%1,234,567"},
      {0, "####", "   0"},
      {12345, "####", "%12345"},
      {32767, "####", "%32767"},
      {-5, "###", " -5"},
      {-1234, "####", "%-1234"},
      {1234567, "##,###,###", " 1,234,567"},
      {999999999, "###,###,###", "999,999,999"},
      {1000000000, "###,###,###", "%1,000,000,000"},
      {2147483647, "###,###,###", "%2,147,483,647"},
      // Beyond what the program's values reach: still every digit, behind "%".
      {123456789, "##", "%123456789"},
      {INT64_MIN, "#", "%-9223372036854775808"},
      {-1234567, "##,###,###", "-1,234,567"},
      {999, "#,", "%999"},
      {1000, "##,###", " 1,000"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(FormatPicture(c.field, {c.value}), c.expected) << c.value << " in " << c.field;
  }
}

TEST(FormatPictureTest, TextFields) {
  EXPECT_EQ(FormatPicture("\\              \\", {std::string_view("FOO.BAK")}), "FOO.BAK         ");
  // The width counts both backslashes, so 19 spaces between them make a field of 21. Text that is
  // too long is cut at the right without a mark, unlike a number.
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  EXPECT_EQ(FormatPicture("\\                   \\", {std::string_view(thirty)}),
            thirty.substr(0, 21));
  // "\\" is a field of width 2.
  EXPECT_EQ(FormatPicture("<\\\\>", {std::string_view("XYZ")}), "<XY>");
  EXPECT_EQ(FormatPicture("<\\\\>", {std::string_view("")}), "<  >");
}

TEST(FormatPictureTest, BackslashWithoutClosingOneIsLiteral) {
  EXPECT_EQ(FormatPicture("C:\\DIR ###", {int64_t{7}}), "C:\\DIR   7");
  // The first backslash meets a "b" before the next backslash and is therefore literal. The second
  // has only two spaces before its partner and opens a field of 4.
  EXPECT_EQ(FormatPicture("a\\ b\\  \\", {std::string_view("XYZW")}), "a\\ bXYZW");
}

TEST(FormatPictureTest, LiteralsAroundFieldsAndRestart) {
  // After the last value the literals up to the next field are copied.
  EXPECT_EQ(FormatPicture("[##] and [##]", {int64_t{1}}), "[ 1] and [");
  // With more values than fields the picture starts again.
  EXPECT_EQ(FormatPicture("<##>", {int64_t{1}, int64_t{2}, int64_t{3}}), "< 1>< 2>< 3>");
  // Without values the output stops at the first field, so the ";" behind it is not written.
  EXPECT_EQ(FormatPicture("x=##;", {}), "x=");
  // A picture without fields is copied once and the value is dropped; starting again to use it up
  // would never finish.
  EXPECT_EQ(FormatPicture("no fields", {int64_t{1}}), "no fields");
  // Here "%" is a literal of the picture and comes after the number, so it is no overflow mark.
  EXPECT_EQ(FormatPicture(" ###%", {int64_t{42}}), "  42%");
}

TEST(FormatPictureTest, ProgramPictures) {
  // The time fills its 8 places exactly. The last field is 11 wide, so 123,456 with its 7
  // characters gets four spaces.
  EXPECT_EQ(FormatPicture("\\      \\: Files created####  Updated####  Skipped####  Bytes "
                          "copied###,###,###",
                          {std::string_view("14:05:09"), int64_t{3}, int64_t{5}, int64_t{2},
                           int64_t{123456}}),
            "14:05:09: Files created   3  Updated   5  Skipped   2  Bytes copied    123,456");
  EXPECT_EQ(FormatPicture(" ###%", {int64_t{42}}), "  42%");
  EXPECT_EQ(FormatPicture(" ###%", {int64_t{100}}), " 100%");
  EXPECT_EQ(FormatPicture("Copying ##,###,### bytes", {int64_t{1234567}}),
            "Copying  1,234,567 bytes");
  EXPECT_EQ(FormatPicture("File name:  \\              \\", {std::string_view("A.B")}),
            "File name:  A.B             ");
  // The literal takes 12 characters and the field 48, however short the directory is.
  EXPECT_EQ(FormatPicture("Source dir: \\                                              \\",
                          {std::string_view("C:\\SRC\\")})
                .size(),
            60u);
}

TEST(FormatPictureTest, FileListLinesHaveFixedWidths) {
  // The fields are 13, 21, 21 and 22 wide with one space between, which makes 80. The last one
  // therefore starts at 13 + 1 + 21 + 1 + 21 + 1 = 58 and cuts its text after 22 characters.
  const char* normal =
      "\\           \\ \\                   \\ \\                   \\ \\                    \\";
  const std::string line = FormatPicture(
      normal, {std::string_view("README.TXT"), std::string_view("C:\\SRC\\README.TXT"),
               std::string_view("a destination path that is far too long"),
               std::string_view("Copied:  Not there before")});
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 14), "README.TXT    ");
  EXPECT_EQ(line.substr(58), "Copied:  Not there bef");

  // Adds 47 characters: four number fields of 7 and 19 of literal text.
  const std::string full = std::string(normal) + " (S)D=###,### T=###,###  (D)D=###,### T=###,###";
  const std::string fullLine = FormatPicture(
      full, {std::string_view("A"), std::string_view("B"), std::string_view("C"),
             std::string_view("D"), int64_t{34467}, int64_t{86399}, int64_t{0}, int64_t{0}});
  EXPECT_EQ(fullLine.size(), 127u);
  EXPECT_EQ(fullLine.substr(80), " (S)D= 34,467 T= 86,399  (D)D=      0 T=      0");
}

TEST(FormatPictureTest, PictureTakenApartOnceGivesTheSameOutput) {
  // An initializer_list does not own its elements. They last here because the cases are
  // brace-initialized in place and live as long as the array.
  struct Case {
    const char* picture;
    std::initializer_list<tvx::PictureValue> values;
  };
  const Case cases[] = {
      {"\\      \\: Files created####  Updated####  Skipped####  Bytes copied###,###,###",
       {std::string_view("14:05:09"), int64_t{3}, int64_t{5}, int64_t{12345}, int64_t{123456}}},
      {"File name:  \\              \\", {std::string_view("A.B")}},
      {"File name:  \\              \\", {std::string_view("")}},
      {"[##] and [##]", {int64_t{1}}},
      {"<##>", {int64_t{1}, int64_t{2}, int64_t{3}}},
      {"x=##;", {}},
      {"no fields", {int64_t{1}}},
      {"a\\ b\\  \\", {std::string_view("XYZW")}},
      {"<\\\\>", {int64_t{-42}}},
      {"#,", {int64_t{INT64_MIN}}},
  };
  for (const Case& c : cases) {
    const tvx::Picture picture(c.picture);
    // Filled twice into one buffer, as the progress lines are.
    std::string out = "kept";
    picture.AppendTo(out, c.values);
    const std::string once = FormatPicture(c.picture, c.values);
    EXPECT_EQ(out, "kept" + once) << c.picture;
    // The second fill starts from an empty buffer and must give the same text, so the first has
    // left nothing behind in the picture.
    out.clear();
    picture.AppendTo(out, c.values);
    EXPECT_EQ(out, once) << c.picture;
  }
}

TEST(FormatPictureTest, LineFilledAgainGivesWhatFormattingAfreshGives) {
  struct Case {
    const char* picture;
    std::initializer_list<std::initializer_list<tvx::PictureValue>> fills;  // in turn
  };
  const std::string_view t1("14:05:09");
  const std::string_view t2("14:05:10");
  // The order of the fills matters, since each starts from the line the previous one left. In a
  // field of 4, 9999 just fits, 10000 becomes %10000 and pushes the rest two places to the right,
  // 100000 pushes it one more, and 5 brings it back. Some fills change one value and others
  // several, and equal values in a row are included.
  const Case cases[] = {
      // A number that outgrows its field moves what follows it, and back.
      {"\\      \\: Files created####  Updated####  Skipped####  Bytes copied###,###,###",
       {{t1, int64_t{0}, int64_t{0}, int64_t{9998}, int64_t{0}},
        {t1, int64_t{0}, int64_t{0}, int64_t{9999}, int64_t{0}},
        {t1, int64_t{0}, int64_t{0}, int64_t{10000}, int64_t{0}},
        {t2, int64_t{0}, int64_t{0}, int64_t{10001}, int64_t{0}},
        {t2, int64_t{0}, int64_t{0}, int64_t{99999}, int64_t{0}},
        {t2, int64_t{0}, int64_t{0}, int64_t{100000}, int64_t{0}},
        {t2, int64_t{0}, int64_t{0}, int64_t{-9999}, int64_t{0}},
        {t2, int64_t{0}, int64_t{1}, int64_t{10001}, int64_t{1234567}},
        {t2, int64_t{12345}, int64_t{1}, int64_t{10001}, int64_t{1234567}},
        {t2, int64_t{12345}, int64_t{1}, int64_t{5}, int64_t{1000000000}},
        {t2, int64_t{1}, int64_t{1}, int64_t{5}, int64_t{1}},
        {t2, int64_t{-1}, int64_t{1}, int64_t{5}, int64_t{1}}}},
      // Names longer and shorter than the field, and none.
      {"File name:  \\              \\",
       {{std::string_view("A.B")},
        {std::string_view("LONGNAME.TXT")},
        {std::string_view("")},
        {std::string_view("A NAME MUCH TOO LONG FOR IT")},
        {std::string_view("C")}}},
      {" ###%",
       {{int64_t{0}}, {int64_t{42}}, {int64_t{42}}, {int64_t{100}}, {int64_t{1000}}, {int64_t{7}}}},
      // A number in a text field, and a text where a number stood.
      {"<\\  \\|###>",
       {{int64_t{-42}, int64_t{1}},
        {int64_t{123456}, int64_t{1}},
        {std::string_view("XY"), int64_t{1}},
        {int64_t{7}, std::string_view("ABCD")},
        {int64_t{7}, int64_t{2}}}},
      // Fewer or more values than fields, and a picture without fields.
      {"[##] and [##]",
       {{int64_t{1}},
        {int64_t{1}, int64_t{2}},
        {int64_t{1}, int64_t{2}, int64_t{3}},
        {int64_t{1}, int64_t{3}}}},
      {"no fields", {{}, {int64_t{1}}, {}}},
  };
  for (const Case& c : cases) {
    // One line object serves all fills of a case; making it inside the inner loop would leave the
    // reuse untested.
    tvx::PictureLine line(c.picture);
    int fill = 0;
    for (const auto& values : c.fills) {
      // The reference is formatted from nothing each time, so anything left over from an earlier
      // fill shows up as a difference.
      EXPECT_EQ(line.Fill(values), FormatPicture(c.picture, values))
          << c.picture << ", fill " << fill;
      ++fill;
    }
  }
}

}  // namespace
