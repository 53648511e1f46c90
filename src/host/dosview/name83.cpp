#include "host/dosview/name83.h"

#include "host/dosview/codepage.h"

namespace host {

std::string FoldHostName(std::string_view hostName) {
  std::string folded;
  FoldHostNameInto(folded, hostName);
  return folded;
}

void FoldHostNameInto(std::string& folded, std::string_view hostName) {
  // Plain ASCII is its own code page 850 form, and only a-z have capitals in
  // it. The code page 850 form is never longer than the UTF-8 one, so the
  // buffer is sized once.
  folded.resize(hostName.size());
  char* out = folded.data();
  size_t i = 0;
  for (; i < hostName.size(); ++i) {
    const auto c = static_cast<unsigned char>(hostName[i]);
    if (c >= 0x80) break;
    out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  size_t written = i;
  while (i < hostName.size()) {
    unsigned char c = 0;
    i += Utf8CharToCp850(hostName, i, c);
    out[written++] = static_cast<char>(Cp850Upper(c));
  }
  folded.resize(written);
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
