/*
 * Builds the names of temporary files and parses them back, the number limited to nine decimal
 * digits.
 */
#include "host/temporary_name.h"

namespace host {
namespace {

constexpr std::string_view kEnd = ".tvx-tmp";
// More digits than the program ever writes: the name is someone else's.
constexpr size_t kMostDigits = 9;

}  // namespace

std::string TemporaryName(std::string_view forName, int number) {
  std::string name(1, '.');
  name += forName;
  name += '.';
  name += std::to_string(number);
  name += kEnd;
  return name;
}

std::optional<std::string_view> TemporaryNameFor(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kEnd)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kEnd.size());
  // The last dot splits off the number, as NAME may hold dots itself: ".a.txt.12.tvx-tmp" leaves
  // "a.txt.12", which gives "12" and "a.txt".
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view number = rest.substr(dot + 1);
  if (number.empty() || number.size() > kMostDigits) return std::nullopt;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The view points into the caller's characters and is valid only as long as they are.
  return rest.substr(0, dot);
}

}  // namespace host
