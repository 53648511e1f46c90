/*
 * Converts text between code page 850 and UTF-8 and changes letter case within the code page. The
 * conversion tables are filled through iconv on first use and only read afterwards, while the case
 * tables are computed at compile time. UTF-8 input is decoded by one strict decoder, shared by the
 * character converter and the piecewise validator, so both refuse the same sequences. Input that
 * cannot be converted yields a substitute byte rather than an error.
 */
#include "host/dosview/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace host {

namespace {

// Conversion tables built once from the C library's converter, so that a
// conversion costs a table look-up per character.
struct Tables {
  std::array<std::string, 256> toUtf8;
  // Keyed by code point, not by UTF-8 bytes; a code point absent here has no code page 850 form.
  std::unordered_map<uint32_t, unsigned char> fromCodePoint;
};

// The length of the sequence that a lead byte above 7Fh starts; 0 for a byte
// that starts none (a continuation byte, an overlong C0h or C1h, F5h and up).
size_t LeadLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& codePoint) {
  // Going through unsigned char keeps bytes above 7Fh from turning negative where char is signed.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // Both arrays are indexed by sequence length, so entries 0 and 1 are fillers.
  constexpr uint32_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const size_t length = LeadLength(lead);
  // The length is checked against the text before any continuation byte is read, so a sequence cut
  // off at the end counts as invalid.
  if (length == 0 || i + length > text.size()) return 0;
  // The lead gives the top bits and each further byte adds six: C3h A9h starts as 3, then (3 << 6)
  // | 29h = E9h, which is U+00E9.
  codePoint = lead & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  // Refuses overlong forms and values past the Unicode range: E0h 80h 80h decodes to 0, below the
  // minimum 800h, and F4h 90h 80h 80h to 110000h. On failure codePoint may already hold a partial
  // value, so callers must look at the returned length first.
  if (codePoint < kMinimum[length] || codePoint > 0x10FFFF) return 0;
  // Surrogates are not characters in UTF-8; ED A0 80 would decode to D800h.
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

Tables BuildTables() {
  Tables tables;
  for (size_t c = 0; c < 128; ++c) tables.toUtf8[c].assign(1, static_cast<char>(c));
  // Replaces the plain DEL from the loop above. The reverse table built below picks this up, so
  // U+2302 converts back to 7Fh.
  tables.toUtf8[static_cast<unsigned char>(kNoCp850Form)] = "\u2302";
  // Without the converter the upper half cannot be named; it reads as "?".
  for (size_t c = 128; c < 256; ++c) tables.toUtf8[c].assign(1, '?');
  iconv_t converter = iconv_open("UTF-8", "CP850");
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    for (size_t c = 128; c < 256; ++c) {
      char in = static_cast<char>(c);
      char out[8];
      char* inPointer = &in;
      char* outPointer = out;
      size_t inLeft = 1;
      size_t outLeft = sizeof out;
      // One byte is converted per call, so a byte that fails keeps its "?" and does not disturb
      // the others.
      if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) &&
          inLeft == 0) {
        tables.toUtf8[c] = std::string(out, static_cast<size_t>(outPointer - out));
      }
      // A call without input puts the converter back in its initial state before the next byte,
      // also after a failed one.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
  }
  for (size_t c = 0; c < 256; ++c) {
    uint32_t codePoint = 0;
    const std::string& form = tables.toUtf8[c];
    // An upper byte still holding the placeholder has no known code point, so no character may
    // convert to it.
    if (c >= 128 && form == "?") continue;
    // Only a form that is exactly one valid character is filed; a longer result could not be found
    // by a single code point.
    if (DecodeUtf8(form, 0, codePoint) == form.size()) {
      tables.fromCodePoint.emplace(codePoint, static_cast<unsigned char>(c));
    }
  }
  return tables;
}

const Tables& GetTables() {
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive together.
  static const Tables tables = BuildTables();
  return tables;
}

// The capital of every code page 850 small letter; letters without a capital
// of their own (ÿ, ª, º, dotless ı) take the plain Latin capital.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (size_t c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  // ASCII letters come from this loop; the pairs below add the accented ones and the letters that
  // fall back to a plain capital.
  for (size_t c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  constexpr unsigned char pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
      {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
      {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
      {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED},
      {0x98, 'Y'},  {0xA6, 'A'},  {0xA7, 'O'},  {0xD5, 'I'},
  };
  for (const auto& pair : pairs) table[pair[0]] = pair[1];
  return table;
}

constexpr std::array<unsigned char, 256> MakeLowerTable() {
  constexpr std::array<unsigned char, 256> upper = MakeUpperTable();
  std::array<unsigned char, 256> table{};
  for (size_t c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  // Walks from 255 down to 0; testing before the decrement lets the unsigned counter end cleanly.
  // Upper and lower case are no exact inverses: 98h goes up to "Y", which comes down as "y".
  for (size_t c = 256; c-- > 0;) {
    // Only true pairs go back: Y stays y rather than ÿ.
    if (upper[c] != c && !(upper[c] < 0x80 && c >= 0x80))
      table[upper[c]] = static_cast<unsigned char>(c);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();
constexpr std::array<unsigned char, 256> kLower = MakeLowerTable();

// Every byte of text through a table of the code page.
std::string Mapped(std::string_view text, const std::array<unsigned char, 256>& table) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return result;
}

// Indexed by the byte itself; the empty entry for 0 keeps the others in place.
constexpr const char* kControlGlyphs[32] = {
    "",       "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};

}  // namespace

std::string_view ControlGlyph(unsigned char byte) {
  return byte < 32 ? kControlGlyphs[byte] : "";
}

std::string Cp850ToUtf8Printable(std::string_view text) {
  const Tables& tables = GetTables();
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x7F) {
      // From 7Fh up the table decides, so DEL comes out as U+2302 and never as a raw control byte.
      result += tables.toUtf8[byte];
    } else if (byte == 0 || byte == '\t' || byte >= 0x20) {
      result.push_back(c);
    } else {
      result += kControlGlyphs[byte];
    }
  }
  return result;
}

std::string Cp850ToUtf8(std::string_view text) {
  const Tables& tables = GetTables();
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Unlike the printable form, control bytes pass unchanged here, so line ends survive the
    // conversion.
    if (byte < 0x7F) {
      result.push_back(c);
    } else {
      result += tables.toUtf8[byte];
    }
  }
  return result;
}

size_t Utf8CharToCp850(std::string_view text, size_t at, unsigned char& cp850) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    cp850 = lead;
    return 1;
  }
  uint32_t codePoint = 0;
  const size_t length = DecodeUtf8(text, at, codePoint);
  // Only the bad byte is consumed, so decoding resumes at the next one and a stray lead byte does
  // not swallow the valid text after it.
  if (length == 0) {
    cp850 = static_cast<unsigned char>(kNoCp850Form);
    return 1;
  }
  const Tables& tables = GetTables();
  auto it = tables.fromCodePoint.find(codePoint);
  cp850 = it == tables.fromCodePoint.end() ? static_cast<unsigned char>(kNoCp850Form) : it->second;
  return length;
}

std::string Utf8ToCp850(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = 0;
    // The returned length is at least 1, so the loop always ends; the result never has more bytes
    // than the input.
    i += Utf8CharToCp850(text, i, c);
    result.push_back(static_cast<char>(c));
  }
  return result;
}

void Utf8Validator::Feed(std::string_view piece) {
  uint32_t codePoint = 0;
  size_t i = 0;
  // First the sequence that the last piece left unfinished.
  while (!failed_ && carried_ > 0 && i < piece.size()) {
    // Cannot overflow: a lead byte asks for at most four bytes, and the carry is emptied once the
    // sequence is complete. With E2h in one piece and 82h ACh in the next, the third byte triggers
    // the check.
    carry_[carried_++] = piece[i++];
    if (carried_ < LeadLength(static_cast<unsigned char>(carry_[0]))) continue;
    const std::string_view sequence(carry_.data(), carried_);
    failed_ = DecodeUtf8(sequence, 0, codePoint) != carried_;
    carried_ = 0;
  }
  while (!failed_ && i < piece.size()) {
    const auto lead = static_cast<unsigned char>(piece[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const size_t length = LeadLength(lead);
    // Only a real lead byte may wait for the next piece. Its continuation bytes are not checked
    // until the sequence is complete; a byte that starts no sequence fails just below.
    if (length != 0 && i + length > piece.size()) {
      carried_ = piece.size() - i;
      std::copy(piece.begin() + static_cast<std::ptrdiff_t>(i), piece.end(), carry_.begin());
      return;
    }
    if (DecodeUtf8(piece, i, codePoint) == 0) {
      // Failure is final: both loops test the flag, so later pieces are not examined.
      failed_ = true;
      return;
    }
    i += length;
  }
}

unsigned char Cp850Upper(unsigned char c) {
  return kUpper[c];
}

std::string Cp850UpperCase(std::string_view text) {
  return Mapped(text, kUpper);
}

unsigned char Cp850Lower(unsigned char c) {
  return kLower[c];
}

std::string Cp850LowerCase(std::string_view text) {
  return Mapped(text, kLower);
}

}  // namespace host
