/*
 * Builds the 8.3 alias of a host name in two steps. AliasStemOf reduces the name to at most three
 * kept characters of base and extension plus a hash of its original bytes, and AliasOf spells out
 * the alias for one round from that stem. Trying another round therefore needs neither the name
 * nor a new conversion. HasAliasShape works the other way and tells whether a given 8.3 name could
 * collide with an alias.
 */
#include "host/dosview/alias83.h"

#include <algorithm>

#include "host/dosview/codepage.h"
#include "host/dosview/fnv1a.h"
#include "host/dosview/name83.h"

namespace host {

namespace {

constexpr uint32_t kHashDigits = 4;
// 36^4 = 1679616 different values, just what four base-36 digits can hold.
constexpr uint32_t kHashModulus = 36 * 36 * 36 * 36;
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The first kept characters of a part of the folded name.
template <size_t N>
uint8_t KeepFirst(std::string_view part, std::array<char, N>& kept) {
  uint8_t size = 0;
  for (char c : part) {
    // The check precedes the write, so a long part stops at N and never runs past the array.
    if (size == N) break;
    if (IsNameCharacter(static_cast<unsigned char>(c))) kept[size++] = c;
  }
  return size;
}

// The same from a part of the host name (UTF-8), converted a character at a
// time; a dot is never inside a UTF-8 sequence, so the parts convert as the
// whole name does.
template <size_t N>
uint8_t KeepFirstOfHostName(std::string_view part, std::array<char, N>& kept) {
  uint8_t size = 0;
  size_t at = 0;
  // Conversion stops once N characters are kept, so the tail of a long name costs nothing. Every
  // pass moves at least one byte on, even over invalid UTF-8.
  while (at < part.size() && size < N) {
    auto c = static_cast<unsigned char>(part[at]);
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      ++at;
    } else {
      at += Utf8CharToCp850(part, at, c);
      c = Cp850Upper(c);
    }
    // A character without a code page form arrives as kNoCp850Form, which is no name character,
    // and is dropped here.
    if (IsNameCharacter(c)) kept[size++] = static_cast<char>(c);
  }
  return size;
}

bool IsHashDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

}  // namespace

ShortName ShortNameOf(std::string_view name) {
  ShortName shortName;
  // A longer name is cut to the 12 characters that fit; the rest of the array stays 0, which the
  // defaulted comparison relies on.
  shortName.size = static_cast<uint8_t>(std::min(name.size(), shortName.chars.size()));
  std::copy_n(name.begin(), shortName.size, shortName.chars.begin());
  return shortName;
}

uint32_t AliasHash(std::string_view bytes) {
  return Fnv1a32(bytes);
}

AliasStem AliasStemOf(std::string_view hostName, std::string_view folded) {
  AliasStem stem;
  // The hash takes the host bytes, not the folded form, so names differing only in case get
  // different hashes.
  stem.hash = AliasHash(hostName);
  const size_t dot = folded.rfind('.');
  // Without a dot, rfind gives npos and substr keeps the whole name as the base.
  std::string_view base = folded.substr(0, dot);
  std::string_view extension;
  if (dot != std::string_view::npos) extension = folded.substr(dot + 1);
  stem.baseSize = KeepFirst(base, stem.base);
  stem.extensionSize = KeepFirst(extension, stem.extension);
  return stem;
}

AliasStem AliasStemOf(std::string_view hostName) {
  AliasStem stem;
  stem.hash = AliasHash(hostName);
  const size_t dot = hostName.rfind('.');
  stem.baseSize = KeepFirstOfHostName(hostName.substr(0, dot), stem.base);
  if (dot != std::string_view::npos) {
    stem.extensionSize = KeepFirstOfHostName(hostName.substr(dot + 1), stem.extension);
  }
  return stem;
}

ShortName AliasOf(const AliasStem& stem, int round) {
  uint32_t hash = stem.hash;
  // One more hash step over the round number, which fits a byte because kLastAliasRound is 255.
  if (round > 0) hash = Fnv1a32Step(hash, static_cast<unsigned char>(round));
  ShortName alias;
  auto out = alias.chars.begin();
  // A name such as ".bashrc" has an empty base; "_" keeps at least one character before the tilde,
  // as HasAliasShape expects.
  if (stem.baseSize == 0) {
    *out++ = '_';
  } else {
    out = std::copy_n(stem.base.begin(), stem.baseSize, out);
  }
  *out++ = '~';
  uint32_t value = hash % kHashModulus;
  // Digits are written from the last to the first: a value of 36 gives "0010". Leading zeros stay,
  // so the hash part is four characters wide.
  for (uint32_t i = kHashDigits; i > 0; --i) {
    out[i - 1] = kDigits[value % 36];
    value /= 36;
  }
  out += kHashDigits;
  if (stem.extensionSize > 0) {
    *out++ = '.';
    out = std::copy_n(stem.extension.begin(), stem.extensionSize, out);
  }
  // At most 3 + 1 + 4 + 1 + 3 = 12 characters, exactly the capacity of ShortName.
  alias.size = static_cast<uint8_t>(out - alias.chars.begin());
  return alias;
}

bool HasAliasShape(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  if (base.size() < 1 + 1 + kHashDigits || base.size() > 3 + 1 + kHashDigits) return false;
  // Counted from the end: in "ANN~DALE" the size is 8, so the tilde must be at index 3.
  const size_t tilde = base.size() - kHashDigits - 1;
  return base[tilde] == '~' && std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1,
                                           base.end(), IsHashDigit);
}

}  // namespace host
