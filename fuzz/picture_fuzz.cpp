// FormatPicture and Picture on any picture and values: both give the same
// text, and when the values fill the fields once, the output is the picture
// with each field replaced by exactly its width (or by "%" and the whole
// number), the literals unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/picture.h"

namespace {

struct FieldModel {
  size_t start = 0;
  size_t width = 0;
  bool text = false;
  bool grouped = false;
};

// The fields of a picture: "\", blanks, "\"; or a run of "#" and "," that
// starts with "#".
std::vector<FieldModel> FieldsOf(std::string_view picture) {
  std::vector<FieldModel> fields;
  size_t i = 0;
  while (i < picture.size()) {
    if (picture[i] == '\\') {
      const size_t close = picture.find_first_not_of(' ', i + 1);
      if (close != std::string_view::npos && picture[close] == '\\') {
        fields.push_back({i, close - i + 1, true, false});
        i = close + 1;
        continue;
      }
    } else if (picture[i] == '#') {
      const size_t end = std::min(picture.find_first_not_of("#,", i), picture.size());
      const std::string_view run = picture.substr(i, end - i);
      fields.push_back({i, end - i, false, run.find(',') != std::string_view::npos});
      i = end;
      continue;
    }
    ++i;
  }
  return fields;
}

std::string Digits(int64_t value, bool grouped) {
  std::string digits = std::to_string(value);
  const bool negative = value < 0;
  if (negative) digits.erase(0, 1);
  if (grouped) {
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  }
  return negative ? "-" + digits : digits;
}

// A broken property aborts, naming its line, so that the fuzzer keeps the input.
void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "property of line %d does not hold\n", line);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> texts;
  std::vector<tvx::PictureValue> values;
  const int count = input.ConsumeIntegralInRange(0, 6);
  texts.reserve(count);
  for (int i = 0; i < count; ++i) {
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        texts.push_back(input.ConsumeRandomLengthString(60));
        values.emplace_back(std::string_view(texts.back()));
        break;
      case 1:
        values.emplace_back(int64_t{input.ConsumeIntegral<int32_t>()});
        break;
      default:
        values.emplace_back(input.ConsumeIntegral<int64_t>());
        break;
    }
  }
  const std::string picture = input.ConsumeRemainingBytesAsString();

  // FormatPicture takes an initializer list: one call per number of values.
  std::string formatted;
  std::string appended;
  const tvx::Picture taken(picture);
  const auto& v = values;
  switch (count) {
    case 0:
      formatted = tvx::FormatPicture(picture, {});
      taken.AppendTo(appended, {});
      break;
    case 1:
      formatted = tvx::FormatPicture(picture, {v[0]});
      taken.AppendTo(appended, {v[0]});
      break;
    case 2:
      formatted = tvx::FormatPicture(picture, {v[0], v[1]});
      taken.AppendTo(appended, {v[0], v[1]});
      break;
    case 3:
      formatted = tvx::FormatPicture(picture, {v[0], v[1], v[2]});
      taken.AppendTo(appended, {v[0], v[1], v[2]});
      break;
    case 4:
      formatted = tvx::FormatPicture(picture, {v[0], v[1], v[2], v[3]});
      taken.AppendTo(appended, {v[0], v[1], v[2], v[3]});
      break;
    case 5:
      formatted = tvx::FormatPicture(picture, {v[0], v[1], v[2], v[3], v[4]});
      taken.AppendTo(appended, {v[0], v[1], v[2], v[3], v[4]});
      break;
    default:
      formatted = tvx::FormatPicture(picture, {v[0], v[1], v[2], v[3], v[4], v[5]});
      taken.AppendTo(appended, {v[0], v[1], v[2], v[3], v[4], v[5]});
      break;
  }
  Check(formatted == appended);

  const std::vector<FieldModel> fields = FieldsOf(picture);
  if (fields.empty()) {
    Check(formatted == picture);
    return 0;
  }
  if (fields.size() != values.size()) return 0;

  // The picture read once, each field replaced by its value.
  std::string expected;
  size_t position = 0;
  size_t extra = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldModel& field = fields[i];
    expected.append(picture, position, field.start - position);
    std::string value;
    const bool number = std::holds_alternative<int64_t>(values[i]);
    if (number) {
      value = Digits(std::get<int64_t>(values[i]), field.grouped && !field.text);
    } else {
      value = std::string(std::get<std::string_view>(values[i]));
    }
    if (number && !field.text) {
      if (value.size() > field.width) {
        extra += value.size() + 1 - field.width;
        value.insert(0, "%");
      } else {
        value.insert(0, field.width - value.size(), ' ');
      }
    } else {
      value.resize(field.width, ' ');
    }
    expected += value;
    position = field.start + field.width;
  }
  expected.append(picture, position);
  Check(formatted.size() == picture.size() + extra);
  Check(formatted == expected);
  return 0;
}
