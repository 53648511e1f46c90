#pragma once

#include <cstdint>
#include <string_view>

namespace tvx {

// Compares a name with a pattern in 8.3 form; result -1 on a match, else 0.
void WildcardMatch(std::string_view pattern, std::string_view name, int16_t& result);

}  // namespace tvx
