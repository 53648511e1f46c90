#pragma once

#include <array>
#include <string_view>

namespace tvx {

// The 11-character template of a search's last component: name part and
// extension padded with blanks, upper case, "*" filling the rest of its part
// with "?".
class SearchTemplate {
 public:
  explicit SearchTemplate(std::string_view component);
  // A valid upper-case 8.3 name against the template, position by position, so
  // that "?" also matches a missing character.
  bool Matches(std::string_view name) const;

 private:
  std::array<char, 11> chars_;
  bool matchesAll_ = false;  // "*.*" and the like, which most searches are
};

}  // namespace tvx
