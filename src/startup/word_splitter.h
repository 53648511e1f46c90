#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tvx {

// Numbers 1 to 10 receive the words of a split, number 0 what is left over.
using WordArray = std::array<std::string, 11>;

// Splits text at delimiter into words[1..upper bound]; words[0] receives the rest.
void SplitWords(std::string_view text, std::string_view delimiter, std::span<std::string> words);

}  // namespace tvx
