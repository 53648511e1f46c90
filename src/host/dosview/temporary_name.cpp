/*
 * Builds names for temporary files and recognises them again from the text alone. TemporaryName
 * writes the whole name, or a cut with a hash where the limit would be passed; TemporaryNameFor
 * strips the dot, number and ending, and IsTemporaryNameFor compares what is left with a given
 * name. CutFormKey and CutFormKeyFor reach one key from the cut form and from the full name, so
 * both depend on the format HashDigits writes.
 */
#include "host/dosview/temporary_name.h"

namespace host {
namespace {

constexpr std::string_view kEnd = ".tvx-tmp";
// More digits than the program ever writes: the name is someone else's.
constexpr size_t kMostDigits = 9;
constexpr size_t kHashDigits = 8;
constexpr char kCutMark = '~';
// A cut form's key begins with what no host name holds.
constexpr char kKeyMark = '/';

bool ContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The hash's digits, after the `~`.
std::string HashDigits(std::string_view name) {
  constexpr char kDigits[] = "0123456789abcdef";
  const uint32_t hash = NameHash(name);
  std::string digits(kHashDigits, '0');
  for (size_t i = 0; i < kHashDigits; ++i) {
    // Filled from the right, lowest four bits last, so leading zeros stay: 0x1a2b becomes
    // "00001a2b".
    digits[kHashDigits - 1 - i] = kDigits[(hash >> (4 * i)) & 0xF];
  }
  return digits;
}

bool LowerHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

uint32_t NameHash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string TemporaryName(std::string_view forName, int number) {
  const std::string digits = std::to_string(number);
  // Two dots, the number and the ending: 11 bytes for number 7, so names of up to 244 bytes stay
  // whole.
  const size_t around = 1 + 1 + digits.size() + kEnd.size();
  std::string name(1, '.');
  if (around + forName.size() <= kMostNameBytes) {
    name += forName;
  } else {
    // For number 7 this is 255 - 11 - 1 - 8 = 235 bytes. The name is longer than that here, so
    // forName[cut] lies inside it.
    const size_t room = kMostNameBytes - around - 1 - kHashDigits;
    size_t cut = room < forName.size() ? room : forName.size();
    // A character of UTF-8 is at most 4 bytes; a name that is no UTF-8 there
    // is cut where it is.
    for (size_t back = 0; back < 3 && cut > 0 && ContinuationByte(forName[cut]); ++back) --cut;
    if (ContinuationByte(forName[cut])) cut = room;
    name += forName.substr(0, cut);
    name += kCutMark;
    name += HashDigits(forName);
  }
  name += '.';
  name += digits;
  name += kEnd;
  return name;
}

std::optional<std::string_view> TemporaryNameFor(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kEnd)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kEnd.size());
  // The last dot, since NAME may hold dots itself: ".A.TXT.3.tvx-tmp" yields "A.TXT".
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view number = rest.substr(dot + 1);
  if (number.empty() || number.size() > kMostDigits) return std::nullopt;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return rest.substr(0, dot);
}

std::optional<std::string> CutFormKey(std::string_view part) {
  if (part.size() < 1 + kHashDigits) return std::nullopt;
  const std::string_view tail = part.substr(part.size() - 1 - kHashDigits);
  if (tail.front() != kCutMark) return std::nullopt;
  for (const char c : tail.substr(1)) {
    if (!LowerHexDigit(c)) return std::nullopt;
  }
  // The cut is left out of the key because its length varies with the number's digits.
  return kKeyMark + std::string(tail);
}

std::string CutFormKeyFor(std::string_view forName) {
  return std::string{kKeyMark, kCutMark} + HashDigits(forName);
}

bool IsTemporaryNameFor(std::string_view temporaryName, std::string_view forName) {
  const std::optional<std::string_view> part = TemporaryNameFor(temporaryName);
  if (!part) return false;
  if (*part == forName) return true;
  const size_t tail = 1 + kHashDigits;
  if (part->size() < tail) return false;
  const std::string_view cut = part->substr(0, part->size() - tail);
  // The hash covers the whole name, so long names with the same beginning differ here unless their
  // hashes collide.
  return cut.size() < forName.size() && forName.starts_with(cut) &&
         part->substr(cut.size()) == kCutMark + HashDigits(forName);
}

}  // namespace host
