#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The 8.3 alias under which the program sees a host name that is no 8.3 name:
// up to three characters of its base, "~", four base-36 characters of a hash
// of its bytes, and up to three characters of its extension, as in
// "Annual Report 2026.docx" -> ANN~DALE.DOC. The formula is fixed so that a
// name has the same alias in every run and on every machine.
namespace host {

// An 8.3 name or an alias, held without the heap. Characters past size are 0.
struct ShortName {
  std::array<char, 12> chars{};
  uint8_t size = 0;

  std::string_view view() const { return std::string_view(chars.data(), size); }
  friend bool operator==(const ShortName&, const ShortName&) = default;
};

ShortName ShortNameOf(std::string_view name);  // name: at most 12 characters

// What a host name's aliases are formed from: the first kept characters of its
// base and extension, and the hash of its bytes.
struct AliasStem {
  std::array<char, 3> base{};
  uint8_t baseSize = 0;
  std::array<char, 3> extension{};
  uint8_t extensionSize = 0;
  uint32_t hash = 0;
};

// Round 0 is the alias from the hash of the host name's bytes; round n, from
// the hash of those bytes followed by one byte of value n. A name without a
// unique alias after the last round is not seen at all.
inline constexpr int kLastAliasRound = 255;

// 32-bit FNV-1a of the bytes.
uint32_t AliasHash(std::string_view bytes);

// The stem of a host name, given with its folded form (FoldHostName): the
// extension follows the last dot, the base precedes it, and each keeps only
// the characters an 8.3 name may hold.
AliasStem AliasStemOf(std::string_view hostName, std::string_view folded);
// The same from the host name alone, converting only the characters it keeps.
AliasStem AliasStemOf(std::string_view hostName);

ShortName AliasOf(const AliasStem& stem, int round);

// Whether an 8.3 name has the shape of an alias (base: 1 to 3 characters, "~",
// 4 characters of 0-9 or A-Z), so that an alias could equal it.
bool HasAliasShape(std::string_view name);

}  // namespace host
