#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace tvx {

// One value for a picture field: a text or a signed number.
using PictureValue = std::variant<std::string_view, int64_t>;

// Fills the fields of a picture with the values in order (see picture.cpp for
// the picture language). The result has no line end.
std::string FormatPicture(std::string_view picture, std::initializer_list<PictureValue> values);

}  // namespace tvx
