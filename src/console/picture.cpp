#include "console/picture.h"

#include <algorithm>
#include <cstring>
#include <string>

// The picture language: a text field is "\", blanks, "\" (width counts both
// backslashes); a number field is a run of '#' and ',' that starts with '#',
// grouped by thousands when it holds a ','; every other character is copied.
// A number wider than its field is printed in full behind a "%", however much
// wider it is, so that no digit is ever lost.
namespace tvx {
namespace {

using Field = Picture::Field;

bool FindField(std::string_view picture, size_t from, Field& field) {
  const size_t size = picture.size();
  for (size_t i = from; i < size; ++i) {
    if (picture[i] == '\\') {
      size_t j = i + 1;
      while (j < size && picture[j] == ' ') ++j;
      if (j < size && picture[j] == '\\') {
        field = Field{i, j - i + 1, true, false};
        return true;
      }
    } else if (picture[i] == '#') {
      size_t j = i;
      bool grouped = false;
      while (j < size && (picture[j] == '#' || picture[j] == ',')) {
        if (picture[j] == ',') grouped = true;
        ++j;
      }
      field = Field{i, j - i, false, grouped};
      return true;
    }
  }
  return false;
}

void FormatText(std::string_view value, size_t width, std::string& out) {
  if (value.size() >= width) {
    out.append(value.substr(0, width));
  } else {
    out.append(value);
    out.append(width - value.size(), ' ');
  }
}

// The digits of a number, a comma before each further three when grouped,
// and its sign, built from the right into the end of a buffer of 32: where
// they start.
using NumberBuffer = char[32];
char* NumberDigits(int64_t value, bool grouped, NumberBuffer& buffer) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* first = buffer + sizeof buffer;
  uint64_t rest = magnitude;
  int count = 0;
  do {
    if (grouped && count > 0 && count % 3 == 0) *--first = ',';
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
    ++count;
  } while (rest != 0);
  if (value < 0) *--first = '-';
  return first;
}

void FormatNumber(int64_t value, size_t width, bool grouped, std::string& out) {
  NumberBuffer buffer;
  const char* const first = NumberDigits(value, grouped, buffer);
  const size_t length = static_cast<size_t>(buffer + sizeof buffer - first);
  if (length <= width) {
    out.append(width - length, ' ');
  } else {
    out += '%';
  }
  out.append(first, length);
}

void FormatValue(const PictureValue& value, const Field& field, std::string& out) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    FormatText(*text, field.width, out);
    return;
  }
  const int64_t number = std::get<int64_t>(value);
  if (field.text) {
    FormatText(std::to_string(number), field.width, out);
  } else {
    FormatNumber(number, field.width, field.grouped, out);
  }
}

}  // namespace

std::string FormatPicture(std::string_view picture, std::initializer_list<PictureValue> values) {
  std::string out;
  out.reserve(picture.size() + 16);
  Field field;
  if (!FindField(picture, 0, field)) {
    // Nothing to fill: the picture is its own output, once.
    out.append(picture);
    return out;
  }
  size_t position = 0;
  for (const PictureValue& value : values) {
    if (!FindField(picture, position, field)) {
      out.append(picture.substr(position));
      position = 0;
      FindField(picture, 0, field);
    }
    out.append(picture.substr(position, field.start - position));
    FormatValue(value, field, out);
    position = field.start + field.width;
  }
  if (FindField(picture, position, field)) {
    out.append(picture.substr(position, field.start - position));
  } else {
    out.append(picture.substr(position));
  }
  return out;
}

Picture::Picture(std::string_view text) : text_(text) {
  Field field;
  size_t position = 0;
  while (FindField(text_, position, field)) {
    fields_.push_back(field);
    position = field.start + field.width;
  }
}

void Picture::AppendTo(std::string& out, std::initializer_list<PictureValue> values) const {
  if (fields_.empty()) {
    out.append(text_);
    return;
  }
  size_t position = 0;
  size_t next = 0;
  for (const PictureValue& value : values) {
    if (next == fields_.size()) {
      out.append(text_.substr(position));
      position = 0;
      next = 0;
    }
    const Field& field = fields_[next++];
    out.append(text_.substr(position, field.start - position));
    FormatValue(value, field, out);
    position = field.start + field.width;
  }
  if (next < fields_.size()) {
    out.append(text_.substr(position, fields_[next].start - position));
  } else {
    out.append(text_.substr(position));
  }
}

PictureLine::PictureLine(std::string_view picture) : picture_(picture) {}

void PictureLine::Rebuild(std::initializer_list<PictureValue> values) {
  line_.clear();
  picture_.AppendTo(line_, values);
  filled_.clear();
  const std::vector<Field>& fields = picture_.fields_;
  // Values that start the picture again, or that leave a field empty, leave
  // nothing to keep: such a line is built whole every time.
  if (values.size() != fields.size() || fields.empty()) return;
  size_t shift = 0;  // how much longer than their fields the values before are
  size_t next = 0;
  for (const PictureValue& value : values) {
    const Field& field = fields[next++];
    field_.clear();
    FormatValue(value, field, field_);
    Filled filled;
    filled.start = field.start + shift;
    filled.length = field_.size();
    if (const auto* number = std::get_if<int64_t>(&value)) {
      filled.isNumber = true;
      filled.number = *number;
    }
    filled_.push_back(filled);
    shift += field_.size() - field.width;
  }
}

const std::string& PictureLine::Fill(std::initializer_list<PictureValue> values) {
  if (filled_.empty() || values.size() != filled_.size()) {
    Rebuild(values);
    return line_;
  }
  size_t next = 0;
  for (const PictureValue& value : values) {
    Filled& filled = filled_[next];
    const Field& field = picture_.fields_[next++];
    char* const place = line_.data() + filled.start;
    const auto* text = std::get_if<std::string_view>(&value);
    if (text && field.text) {
      // A text always fills its field exactly: cut or padded with blanks.
      const size_t length = std::min(text->size(), field.width);
      std::memcpy(place, text->data(), length);
      std::memset(place + length, ' ', field.width - length);
      filled.isNumber = false;
      continue;
    }
    const auto* number = std::get_if<int64_t>(&value);
    if (number && filled.isNumber && filled.number == *number) continue;
    if (number && !field.text) {
      // A number that keeps its length goes in place: padded on the left, or
      // behind its "%" when wider than its field.
      NumberBuffer buffer;
      const char* const first = NumberDigits(*number, field.grouped, buffer);
      const size_t length = static_cast<size_t>(buffer + sizeof buffer - first);
      const size_t total = length <= field.width ? field.width : length + 1;
      if (total != filled.length) {
        Rebuild(values);
        return line_;
      }
      if (length <= field.width) {
        std::memset(place, ' ', field.width - length);
      } else {
        *place = '%';
      }
      std::memcpy(place + total - length, first, length);
      filled.isNumber = true;
      filled.number = *number;
      continue;
    }
    field_.clear();
    FormatValue(value, field, field_);
    if (field_.size() != filled.length) {
      Rebuild(values);
      return line_;
    }
    std::memcpy(place, field_.data(), field_.size());
    filled.isNumber = number != nullptr;
    if (number) filled.number = *number;
  }
  return line_;
}

}  // namespace tvx
