// The code page 850 <-> UTF-8 conversions and the code page's case tables on
// any bytes: every code page 850 text goes to valid UTF-8 and back unchanged;
// UTF-8 text becomes one byte per character (per invalid byte), each the byte
// whose UTF-8 form is that character, or byte 7Fh for a character that has
// no such form; the validity test, however the text is cut into
// pieces, agrees with a plain UTF-8 decoder.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "host/dosview/codepage.h"

namespace {

// A broken property aborts, naming its line, so that the fuzzer keeps the input.
void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "property of line %d does not hold\n", line);
  std::abort();
}

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629), 0 when
// there is none; the code point in codePoint.
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t& codePoint) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  codePoint = lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) codePoint = codePoint << 6 | (at(i + k) & 0x3F);
  return length;
}

struct CodePage {
  std::array<std::string, 256> forms;        // each byte's UTF-8 form
  std::map<uint32_t, unsigned char> byteOf;  // the code points that have a byte
  bool complete = true;                      // every byte has its own form
};

const CodePage& Table() {
  static const CodePage table = [] {
    CodePage page;
    for (int c = 0; c < 256; ++c) {
      const std::string form = host::Cp850ToUtf8(std::string(1, static_cast<char>(c)));
      page.forms[c] = form;
      uint32_t codePoint = 0;
      if (form.empty() || Utf8Sequence(form, 0, codePoint) != form.size()) std::abort();
      if (!page.byteOf.emplace(codePoint, static_cast<unsigned char>(c)).second) {
        page.complete = false;  // the host's converter lacks code page 850
      }
    }
    if (!page.complete) std::fprintf(stderr, "codepage_fuzz: no code page 850 converter\n");
    return page;
  }();
  return table;
}

// The validator fed the whole text, byte by byte, and in pieces cut where the
// text itself says (after each byte whose low two bits are clear): the
// answer must not depend on the cutting.
bool IsValidUtf8(std::string_view text) {
  host::Utf8Validator whole;
  whole.Feed(text);
  host::Utf8Validator bytes;
  host::Utf8Validator pieces;
  size_t pieceStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bytes.Feed(text.substr(i, 1));
    if ((static_cast<unsigned char>(text[i]) & 3) == 0) {
      pieces.Feed(text.substr(pieceStart, i + 1 - pieceStart));
      pieces.Feed({});
      pieceStart = i + 1;
    }
  }
  pieces.Feed(text.substr(pieceStart));
  Check(bytes.Valid() == whole.Valid() && pieces.Valid() == whole.Valid());
  return whole.Valid();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CodePage& page = Table();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Code page 850 text: its UTF-8 form is the bytes' forms in order, valid,
  // and converts back to the same bytes.
  const std::string utf8 = host::Cp850ToUtf8(bytes);
  std::string joined;
  for (const char c : bytes) joined += page.forms[static_cast<unsigned char>(c)];
  Check(utf8 == joined);
  Check(IsValidUtf8(utf8));
  if (page.complete) Check(host::Utf8ToCp850(utf8) == bytes);

  // The same bytes read as UTF-8.
  const std::string cp850 = host::Utf8ToCp850(bytes);
  bool valid = true;
  size_t out = 0;
  bool replaced = false;
  for (size_t i = 0; i < bytes.size(); ++out) {
    Check(out < cp850.size());
    const auto got = static_cast<unsigned char>(cp850[out]);
    uint32_t codePoint = 0;
    const size_t length = Utf8Sequence(bytes, i, codePoint);
    const auto known = length == 0 ? page.byteOf.end() : page.byteOf.find(codePoint);
    if (known != page.byteOf.end()) {
      Check(got == known->second);
    } else {
      // One byte stands for every character that has none of its own.
      Check(got == static_cast<unsigned char>(host::kNoCp850Form));
      replaced = true;
    }
    if (length == 0) valid = false;
    i += length == 0 ? 1 : length;
  }
  Check(out == cp850.size());
  Check(IsValidUtf8(bytes) == valid);
  if (valid && page.complete && !replaced) Check(host::Cp850ToUtf8(cp850) == bytes);

  // Case: the same length, upper case is idempotent, and a byte with a small
  // form is that small form's capital.
  const std::string upper = host::Cp850UpperCase(bytes);
  const std::string lower = host::Cp850LowerCase(bytes);
  Check(upper.size() == size && lower.size() == size);
  Check(host::Cp850UpperCase(upper) == upper);
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    Check(static_cast<unsigned char>(upper[i]) == host::Cp850Upper(c));
    Check(static_cast<unsigned char>(lower[i]) == host::Cp850Lower(c));
    const unsigned char small = host::Cp850Lower(c);
    if (small != c) Check(host::Cp850Upper(small) == c);
    if (c < 0x80) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      Check(host::Cp850Upper(c) == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
      if (!letter) Check(small == c);
    }
  }
  return 0;
}
