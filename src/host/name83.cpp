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
  // The code page 850 form is never longer than the UTF-8 one, so the buffer
  // is sized once; plain ASCII is its own form and only a-z have capitals in it.
  folded.resize(hostName.size());
  char* out = folded.data();
  size_t written = 0;
  size_t i = 0;
  while (i < hostName.size()) {
    auto c = static_cast<unsigned char>(hostName[i]);
    if (c < 0x80) {
      out[written++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++i;
      continue;
    }
    i += Utf8CharToCp850(hostName, i, c);
    out[written++] = static_cast<char>(Cp850Upper(c));
  }
  folded.resize(written);
}

namespace {

constexpr std::array<bool, 256> MakeNameCharacters() {
  std::array<bool, 256> table{};
  for (size_t c = 128; c < 256; ++c) table[c] = true;
  for (size_t c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (size_t c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'()-@^_{}~`")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// Every directory entry of a search is tested, so the test is one look-up.
constexpr std::array<bool, 256> kNameCharacters = MakeNameCharacters();

}  // namespace

bool IsNameCharacter(unsigned char c) {
  return kNameCharacters[c];
}

bool IsValid83Name(std::string_view name) {
  // The lengths first, then every character but the first dot; a second dot
  // is no name character, so it fails like any other.
  const size_t dot = name.find('.');
  const size_t base = dot == std::string_view::npos ? name.size() : dot;
  if (base == 0 || base > 8) return false;
  if (dot != std::string_view::npos) {
    const size_t extension = name.size() - dot - 1;
    if (extension == 0 || extension > 3) return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (i != dot && !IsNameCharacter(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace host
