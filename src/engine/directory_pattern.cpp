/*
 * Matches a tree run's exclusion words against subdirectory names, comparing both as upper-case
 * code page 850 text.
 */
#include "engine/directory_pattern.h"

#include <string>

#include "host/dosview/codepage.h"

namespace tvx {
namespace {

// "*" any run of characters, "?" any one; both sides upper case.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  // Only the latest "*" is remembered. On a mismatch it takes one more character and matching
  // resumes after it: "A*C" on "ABCC" first ends at the third character, then retries and matches
  // the fourth.
  size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsDirectoryPattern(std::string_view word) {
  return !word.empty() && (word.back() == '\\' || word.back() == '/');
}

bool DirectoryPatternMatches(std::string_view pattern, std::string_view hostName) {
  if (!IsDirectoryPattern(pattern)) return false;
  // Without its separator, "\" alone becomes an empty pattern, which matches no non-empty name.
  pattern.remove_suffix(1);
  const std::string name = host::Cp850UpperCase(host::Utf8ToCp850(hostName));
  return GlobMatches(host::Cp850UpperCase(pattern), name);
}

}  // namespace tvx
