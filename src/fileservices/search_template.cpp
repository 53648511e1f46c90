/*
 * Turns a search's last component into a pattern of eight name and three extension characters, and
 * tests names against it. Both sides are padded with blanks in the same layout, so one loop over
 * the positions decides.
 */
#include "fileservices/search_template.h"

#include <algorithm>

#include "host/dosview/codepage.h"

namespace tvx {

namespace {

// Fills positions from to end of the template from one part of the component,
// starting at at; returns where the part ends.
size_t FillPart(std::string_view component, size_t at, char* from, char* end) {
  for (; at < component.size() && component[at] != '.'; ++at) {
    if (component[at] == '*') {
      std::fill(from, end, '?');
      from = end;
    } else if (from < end) {
      *from++ = static_cast<char>(host::Cp850Upper(static_cast<unsigned char>(component[at])));
    }
  }
  return at;
}

}  // namespace

SearchTemplate::SearchTemplate(std::string_view component) {
  chars_.fill(' ');
  size_t at = FillPart(component, 0, chars_.data(), chars_.data() + 8);
  // Steps over the dot. Without one the extension stays blank, and "FOO" matches no name that has
  // an extension.
  if (at < component.size()) ++at;
  FillPart(component, at, chars_.data() + 8, chars_.data() + 11);
  matchesAll_ = std::all_of(chars_.begin(), chars_.end(), [](char c) { return c == '?'; });
}

bool SearchTemplate::Matches(std::string_view name) const {
  if (matchesAll_) return true;
  std::array<char, 11> padded;
  padded.fill(' ');
  const size_t dot = name.find('.');
  // A name without a dot gives npos, which min cuts to 8.
  const std::string_view base = name.substr(0, std::min<size_t>(dot, 8));
  std::copy(base.begin(), base.end(), padded.begin());
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1, 3);
    std::copy(extension.begin(), extension.end(), padded.begin() + 8);
  }
  for (size_t i = 0; i < chars_.size(); ++i) {
    if (chars_[i] != '?' && chars_[i] != padded[i]) return false;
  }
  return true;
}

}  // namespace tvx
