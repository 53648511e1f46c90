#include "host/name83.h"

#include <array>

#include "host/codepage.h"

namespace host {

std::string FoldHostName(std::string_view hostName) {
  std::string folded;
  FoldHostNameInto(folded, hostName);
  return folded;
}

void FoldHostNameInto(std::string& folded, std::string_view hostName) {
  for (char c : hostName) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      folded = Cp850UpperCase(Utf8ToCp850(hostName));
      return;
    }
  }
  // Plain ASCII is its own code page 850 form, and only a-z have capitals in it.
  folded.assign(hostName);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

namespace {

constexpr std::array<bool, 256> MakeNameCharacters() {
  std::array<bool, 256> table{};
  for (int c = 128; c < 256; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'()-@^_{}~`")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// Every directory entry of a search is tested, so the test is one look-up.
constexpr std::array<bool, 256> kNameCharacters = MakeNameCharacters();

bool IsNameCharacter(unsigned char c) {
  return kNameCharacters[c];
}

}  // namespace

bool IsValid83Name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  for (unsigned char c : base) {
    if (!IsNameCharacter(c)) return false;
  }
  for (unsigned char c : extension) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

}  // namespace host
