#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tvx {

// One value for a picture field: a text or a signed number.
using PictureValue = std::variant<std::string_view, int64_t>;

// Fills the fields of a picture with the values in order (see picture.cpp for
// the picture language). The result has no line end.
std::string FormatPicture(std::string_view picture, std::initializer_list<PictureValue> values);

// A picture taken apart once, for one that is filled again and again: the
// same output as FormatPicture, without looking for its fields each time.
class Picture {
 public:
  // The text must outlive the picture.
  explicit Picture(std::string_view text);
  // Appends what FormatPicture gives to out.
  void AppendTo(std::string& out, std::initializer_list<PictureValue> values) const;

  struct Field {
    size_t start = 0;
    size_t width = 0;
    bool text = false;
    bool grouped = false;
  };

 private:
  std::string_view text_;
  std::vector<Field> fields_;  // in the order the values fill them
};

}  // namespace tvx
