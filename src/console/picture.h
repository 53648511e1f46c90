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
  friend class PictureLine;
  std::string_view text_;
  std::vector<Field> fields_;  // in the order the values fill them
};

// A picture's line kept filled, for one shown again for every file: filling
// it again formats only the fields whose values differ from the last ones,
// in place while they keep their length. The line is always what
// FormatPicture gives for the values.
class PictureLine {
 public:
  // The text must outlive the line.
  explicit PictureLine(std::string_view picture);
  const std::string& Fill(std::initializer_list<PictureValue> values);

 private:
  struct Filled {
    size_t start = 0;  // in the line
    size_t length = 0;
    bool isNumber = false;
    int64_t number = 0;
  };
  void Rebuild(std::initializer_list<PictureValue> values);
  Picture picture_;
  std::string line_;
  std::string field_;
  std::vector<Filled> filled_;  // empty when the line must be built again
};

}  // namespace tvx
