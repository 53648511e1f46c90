/*
 * Matches a name against a wildcard pattern by laying both out as twelve positions, eight for the
 * base, a dot and three for the extension, and comparing position by position. Unused positions
 * hold 0, and both texts pass through the same expansion.
 */
#include "fileservices/wildcard_match.h"

#include <array>

namespace tvx {

namespace {

using ExpandedForm = std::array<char, 12>;

void SkipPastDot(std::string_view text, size_t& at) {
  while (at < text.size() && text[at] != '.') ++at;
  if (at < text.size()) ++at;
}

// Fills one part (base: positions 0-7, extension: 9-11) from the text.
void FillPart(std::string_view text, size_t& at, ExpandedForm& form, size_t first, size_t width) {
  size_t end = first + width;
  size_t k = first;
  while (k < end) {
    if (at >= text.size()) break;
    char c = text[at];
    // A leading dot stands for any base, so ".TXT" expands as "*.TXT" does.
    if (c == '.' && at == 0 && first == 0) {
      for (; k < end; ++k) form[k] = '*';
      ++at;
      return;
    }
    if (c == '.') {
      ++at;
      break;
    }
    if (c == '*') {
      for (; k < end; ++k) form[k] = '*';
      SkipPastDot(text, at);
      return;
    }
    form[k++] = c;
    ++at;
    // A full part drops its surplus: "LONGFILENAME.TXT" keeps LONGFILE and goes on at TXT.
    if (k == end) {
      SkipPastDot(text, at);
      return;
    }
  }
  for (; k < end; ++k) form[k] = 0;
}

ExpandedForm Expand(std::string_view text) {
  ExpandedForm form{};
  size_t at = 0;
  FillPart(text, at, form, 0, 8);
  form[8] = '.';
  FillPart(text, at, form, 9, 3);
  return form;
}

}  // namespace

void WildcardMatch(std::string_view pattern, std::string_view name, int16_t& result) {
  ExpandedForm p = Expand(pattern);
  ExpandedForm n = Expand(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '*') continue;
    if (p[i] == '?') {
      // "?" needs a character, so "A?" rejects "A".
      if (n[i] == 0) {
        result = 0;
        return;
      }
      continue;
    }
    if (p[i] != n[i]) {
      result = 0;
      return;
    }
  }
  result = -1;
}

}  // namespace tvx
