#include "host/name83.h"

#include <cstring>

#include "host/codepage.h"

namespace host {

std::string FoldHostName(std::string_view hostName) {
  return Cp850UpperCase(Utf8ToCp850(hostName));
}

namespace {

bool IsNameCharacter(unsigned char c) {
  if (c >= 128) return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return c != 0 && std::strchr("!#$%&'()-@^_{}~`", c) != nullptr;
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
