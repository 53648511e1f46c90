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
  // Plain ASCII is its own code page 850 form, and only a-z have capitals in it.
  folded.resize(hostName.size());
  char* out = folded.data();
  for (size_t i = 0; i < hostName.size(); ++i) {
    const auto c = static_cast<unsigned char>(hostName[i]);
    if (c >= 0x80) {
      folded = Cp850UpperCase(Utf8ToCp850(hostName));
      return;
    }
    out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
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
  // One pass: name characters up to the first dot, then after it; a second
  // dot is no name character, so it fails like any other.
  size_t base = 0;
  size_t extension = 0;
  bool dot = false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '.' && !dot) {
      dot = true;
    } else if (!IsNameCharacter(byte)) {
      return false;
    } else if (dot) {
      ++extension;
    } else {
      ++base;
    }
  }
  if (base == 0 || base > 8) return false;
  return !dot || (extension >= 1 && extension <= 3);
}

}  // namespace host
