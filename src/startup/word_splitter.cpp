/*
 * Cuts a text into numbered words; blanks around the text and after a delimiter are dropped, so
 * with a blank delimiter a run of blanks parts two words once.
 */
#include "startup/word_splitter.h"

#include <string>

namespace tvx {
namespace {

std::string_view TrimLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimBlanks(std::string_view text) {
  text = TrimLeadingBlanks(text);
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

void SplitWords(std::string_view text, std::string_view delimiter, std::span<std::string> words) {
  if (words.empty()) return;
  // The text may be one of the elements about to be cleared.
  const std::string source(text);
  for (std::string& word : words) word.clear();

  std::string_view rest = TrimBlanks(source);
  const size_t upperBound = words.size() - 1;
  for (size_t i = 1; i <= upperBound; ++i) {
    // An empty delimiter would match at position 0 every time, so it counts as not found and the
    // whole text becomes word 1.
    size_t p = rest.empty() || delimiter.empty() ? std::string_view::npos : rest.find(delimiter);
    if (p != std::string_view::npos) {
      words[i] = std::string(rest.substr(0, p));
      rest = TrimLeadingBlanks(rest.substr(p + delimiter.size()));
    } else {
      words[i] = std::string(rest);
      rest = {};
    }
  }
  // Filled when words outnumber places: of eleven words, a WordArray takes ten and the eleventh
  // lands here.
  words[0] = std::string(rest);
}

}  // namespace tvx
