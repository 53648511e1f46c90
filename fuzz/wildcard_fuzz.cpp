// WildcardMatch against a model of the 8.3 expansion written the other way
// round (cut the text at its dots first, then fill), and against the laws that
// any matcher of this kind obeys.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fileservices/wildcard_match.h"

namespace {

using Form = std::array<char, 12>;

// One part of the form: the segment cut at its first "*" (star-filled from
// there) and to its width; 0 where the segment ends.
void FillModel(std::string_view segment, Form& form, size_t first, size_t width) {
  for (size_t k = 0; k < width; ++k) {
    if (k < segment.size() && segment[k] == '*') {
      for (; k < width; ++k) form[first + k] = '*';
      return;
    }
    form[first + k] = k < segment.size() ? segment[k] : 0;
  }
}

// The base is the text before its first dot (eight stars when the text starts
// with one), the extension the text between its first and second dots.
Form ExpandModel(std::string_view text) {
  Form form{};
  std::string_view rest;
  if (!text.empty() && text[0] == '.') {
    form.fill('*');
    rest = text.substr(1);
  } else {
    const size_t dot = text.find('.');
    FillModel(text.substr(0, dot), form, 0, 8);
    rest = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  form[8] = '.';
  FillModel(rest.substr(0, rest.find('.')), form, 9, 3);
  return form;
}

bool MatchModel(std::string_view pattern, std::string_view name) {
  const Form p = ExpandModel(pattern);
  const Form n = ExpandModel(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '*') continue;
    if (p[i] == '?' ? n[i] == 0 : p[i] != n[i]) return false;
  }
  return true;
}

bool Matches(std::string_view pattern, std::string_view name) {
  int16_t result = 7;
  tvx::WildcardMatch(pattern, name, result);
  if (result != 0 && result != -1) std::abort();
  return result == -1;
}

// A leading dot stands for a base of eight stars.
bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos || text.starts_with('.');
}

// A broken property aborts, naming its line, so that the fuzzer keeps the input.
void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "property of line %d does not hold\n", line);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(40);
  const std::string name = input.ConsumeRandomLengthString(40);
  const std::string other = input.ConsumeRandomLengthString(40);
  const size_t at = input.ConsumeIntegral<uint8_t>();

  const bool match = Matches(pattern, name);
  Check(match == MatchModel(pattern, name));
  Check(Matches(pattern, pattern));
  Check(Matches("*.*", name));

  // Without wildcards, matching is having the same 8.3 form: symmetric, and
  // two names of one form are told apart by no pattern.
  if (!HasWildcard(pattern) && !HasWildcard(name)) {
    Check(match == Matches(name, pattern));
    if (match) Check(Matches(other, pattern) == Matches(other, name));
  }

  // A wildcard in place of a character matches at least what it did.
  if (at < pattern.size() && pattern[at] != '.' && pattern[at] != '*') {
    std::string wider = pattern;
    wider[at] = '*';
    if (match) Check(Matches(wider, name));
    if (pattern[at] != '?' && pattern[at] != '\0') {
      wider[at] = '?';
      if (match) Check(Matches(wider, name));
    }
  }
  return 0;
}
