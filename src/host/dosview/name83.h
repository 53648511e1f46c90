#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// How host names look to the program: their upper-case code page 850 form, and
// whether that form is an 8.3 name.
namespace host {

// The host name (UTF-8) in code page 850, upper-cased. Characters without a code
// page 850 form become kNoCp850Form, so such a name never equals a name the
// program asks for.
std::string FoldHostName(std::string_view hostName);
// The same into a string whose buffer is reused.
void FoldHostNameInto(std::string& folded, std::string_view hostName);

namespace detail {

constexpr std::array<bool, 256> MakeNameCharacters() {
  std::array<bool, 256> table{};
  for (size_t c = 128; c < 256; ++c) table[c] = true;
  for (size_t c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (size_t c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'()-@^_{}~`")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

inline constexpr std::array<bool, 256> kNameCharacters = MakeNameCharacters();

}  // namespace detail

// Letters, digits, ! # $ % & ' ( ) - @ ^ _ { } ~ ` and bytes 128-255: what an
// 8.3 name may hold besides its dot (upper case only). Every name of every
// search is tested, so the test is one look-up.
inline bool IsNameCharacter(unsigned char c) {
  return detail::kNameCharacters[c];
}

// 1 to 8 name characters, optionally a dot and 1 to 3 extension characters, all
// of them letters, digits, ! # $ % & ' ( ) - @ ^ _ { } ~ ` or bytes 128-255.
// Expects the upper-case form: small letters do not count as name characters.
bool IsValid83Name(std::string_view name);

}  // namespace host
