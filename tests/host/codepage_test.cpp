#include "host/dosview/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace host {
namespace {

std::string Byte(int c) {
  return std::string(1, static_cast<char>(c));
}

bool ValidWhole(std::string_view text) {
  Utf8Validator validator;
  validator.Feed(text);
  return validator.Valid();
}

TEST(CodepageTest, EveryByteHasADistinctUtf8FormThatComesBack) {
  std::set<std::string> forms;
  for (int c = 0; c < 256; ++c) {
    const std::string utf8 = Cp850ToUtf8(Byte(c));
    EXPECT_TRUE(ValidWhole(utf8)) << c;
    if (c != '?') {
      EXPECT_NE(utf8, "?") << c;
    }
    EXPECT_EQ(Utf8ToCp850(utf8), Byte(c)) << c;
    forms.insert(utf8);
  }
  EXPECT_EQ(forms.size(), 256u);
}

TEST(CodepageTest, KnownCharacters) {
  struct Case {
    int cp850;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, "A"},      {0x80, "\u00c7"},  // Ç
      {0x82, "\u00e9"},                    // é
      {0x9E, "\u00d7"},                    // ×
      {0x9F, "\u0192"},                    // ƒ
      {0xB0, "\u2591"},                    // light shade
      {0xD5, "\u0131"},                    // dotless i
      {0xE1, "\u00df"},                    // ß
      {0xE6, "\u00b5"},                    // µ
      {0xFF, "\u00a0"},                    // no-break space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp850ToUtf8(Byte(c.cp850)), c.utf8) << c.cp850;
    EXPECT_EQ(Utf8ToCp850(c.utf8), Byte(c.cp850)) << c.cp850;
  }
  EXPECT_EQ(Cp850ToUtf8("R\x82sum\x82.TXT"), "R\u00e9sum\u00e9.TXT");
}

// Byte 7Fh stands for what has no form in the code page: unlike "?" it is no
// wildcard.
TEST(CodepageTest, UnmappableAndInvalidInputBecomesByte7F) {
  struct Case {
    std::string utf8;
    std::string cp850;
  };
  const Case cases[] = {
      {"\u20ac", "\x7f"},  // euro sign: not in the code page
      {"a\u4e2db",
       "a\x7f"
       "b"},                                         // CJK
      {"\U0001F600", "\x7f"},                        // outside the basic plane
      {"\xff", "\x7f"},                              // never valid
      {"x\xc3", "x\x7f"},                            // cut short at the end
      {"\xc3(", "\x7f("},                            // continuation missing
      {"\xc0\xaf", "\x7f\x7f"},                      // overlong
      {"\xed\xa0\x80", "\x7f\x7f\x7f"},              // surrogate
      {"\xf4\x90\x80\x80", std::string(4, '\x7f')},  // beyond U+10FFFF
      {"\x80z", "\x7fz"},                            // stray continuation byte
      {"?*", "?*"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp850(c.utf8), c.cp850) << testing::PrintToString(c.utf8);
  }
}

TEST(CodepageTest, Byte7FGoesToTheHostAsItsGlyph) {
  EXPECT_EQ(std::string(1, kNoCp850Form), "\x7f");
  EXPECT_EQ(Cp850ToUtf8("\x7f"), "\u2302");
  EXPECT_EQ(Cp850ToUtf8("caf\x7f.TXT\x7e"), "caf\u2302.TXT~");
  // Both the glyph and the DEL character read back as the byte.
  EXPECT_EQ(Utf8ToCp850("\u2302"), "\x7f");
  EXPECT_EQ(Utf8ToCp850("\x7f"), "\x7f");
}

// What the program writes to a stream or a file never holds a control byte
// of a name or a card line: each is the glyph the screen shows for it, while
// the tab, and every byte Cp850ToUtf8 maps, stay as they are.
TEST(CodepageTest, PrintableFormWritesControlBytesAsTheirGlyphs) {
  EXPECT_EQ(Cp850ToUtf8Printable("a\x1b]2;PWNED\x07\x08\r\n\tb\x82\x7f"),
            "a\u2190]2;PWNED\u2022\u25D8\u266A\u25D9\tb\u00E9\u2302");
  EXPECT_EQ(Cp850ToUtf8Printable("\x01\x1f"), "\u263A\u25BC");
  // Thirty-one distinct glyphs, none of them a control character.
  std::set<std::string_view> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = ControlGlyph(static_cast<unsigned char>(byte));
    EXPECT_EQ(glyph.empty(), byte == 0 || byte >= 0x20) << byte;
    if (!glyph.empty()) {
      EXPECT_GE(static_cast<unsigned char>(glyph[0]), 0xC2) << byte;
    }
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 32u);
}

TEST(CodepageTest, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII\r\n", true},
      {std::string("a\0b", 3), true},
      {"caf\u00e9 \u2591 \U0001F600", true},
      {"caf\xe9", false},  // a code page byte
      // The first and last code points of each length, and the gap of the surrogates.
      {"\xc2\x80", true},
      {"\xdf\xbf", true},
      {"\xe0\xa0\x80", true},
      {"\xed\x9f\xbf", true},
      {"\xee\x80\x80", true},
      {"\xef\xbf\xbf", true},
      {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\xed\xa0\x80", false},
      {"\xed\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", false},
      // Overlong forms.
      {"\xc0\x80", false},
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x8f\xbf\xbf", false},
      // Cut short, at the end and before another character.
      {"\xc3", false},
      {"\xe2\x96", false},
      {"\xf0\x9f\x98", false},
      {"\xe2\x96\x91\xe2", false},
      {"\xc3(", false},
      {"\xe2(\x91", false},
      // Bytes that start nothing.
      {"\x80", false},
      {"a\xbfz", false},
      {"\xfe", false},
      {"\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidWhole(c.text), c.valid) << testing::PrintToString(c.text);
    // The answer is the same wherever the text is split, and byte by byte.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      Utf8Validator validator;
      validator.Feed(std::string_view(c.text).substr(0, cut));
      validator.Feed(std::string_view(c.text).substr(cut));
      EXPECT_EQ(validator.Valid(), c.valid) << testing::PrintToString(c.text) << " cut at " << cut;
    }
    Utf8Validator bytewise;
    for (char byte : c.text) bytewise.Feed(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.Valid(), c.valid) << testing::PrintToString(c.text) << " byte by byte";
  }
}

// The UTF-8 form of a code point below U+10000.
std::string Encode(int c) {
  const auto byte = [](int b) { return static_cast<char>(b); };
  if (c < 0x80) return std::string(1, byte(c));
  if (c < 0x800) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
  return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
}

TEST(CodepageTest, Utf8ValidatorOverManyPieces) {
  // Every character below U+10000 once, after an odd-length prefix so that
  // sequences straddle the pieces, fed in pieces of 7 bytes.
  std::string text = "x";
  for (int c = 0x80; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) text += Encode(c);
  }
  text += "\U0010FFFF";
  const auto fedInPieces = [](std::string_view whole) {
    Utf8Validator validator;
    for (size_t at = 0; at < whole.size(); at += 7) validator.Feed(whole.substr(at, 7));
    return validator.Valid();
  };
  EXPECT_TRUE(fedInPieces(text));
  // One stray byte anywhere spoils the whole text; a sequence cut off at its end too.
  for (size_t at : {size_t{1}, size_t{2}, text.size() / 2, text.size() - 1}) {
    std::string spoiled = text;
    spoiled.insert(at, 1, '\x80');
    EXPECT_FALSE(fedInPieces(spoiled)) << at;
  }
  EXPECT_FALSE(fedInPieces(text.substr(0, text.size() - 1)));
}

// Each small letter of the code page against its capital, named by their
// Unicode forms so the table is checked against the conversion, not itself.
TEST(CodepageTest, UpperAndLowerCaseOfEveryLetterPair) {
  const char* pairs[][2] = {
      {"\u00fc", "\u00dc"}, {"\u00e9", "\u00c9"}, {"\u00e2", "\u00c2"}, {"\u00e4", "\u00c4"},
      {"\u00e0", "\u00c0"}, {"\u00e5", "\u00c5"}, {"\u00e7", "\u00c7"}, {"\u00ea", "\u00ca"},
      {"\u00eb", "\u00cb"}, {"\u00e8", "\u00c8"}, {"\u00ef", "\u00cf"}, {"\u00ee", "\u00ce"},
      {"\u00ec", "\u00cc"}, {"\u00e6", "\u00c6"}, {"\u00f4", "\u00d4"}, {"\u00f6", "\u00d6"},
      {"\u00f2", "\u00d2"}, {"\u00fb", "\u00db"}, {"\u00f9", "\u00d9"}, {"\u00f8", "\u00d8"},
      {"\u00e1", "\u00c1"}, {"\u00ed", "\u00cd"}, {"\u00f3", "\u00d3"}, {"\u00fa", "\u00da"},
      {"\u00f1", "\u00d1"}, {"\u00e3", "\u00c3"}, {"\u00f0", "\u00d0"}, {"\u00f5", "\u00d5"},
      {"\u00fe", "\u00de"}, {"\u00fd", "\u00dd"},
  };
  std::set<int> smalls;
  for (const auto& pair : pairs) {
    const std::string small = Utf8ToCp850(pair[0]);
    const std::string capital = Utf8ToCp850(pair[1]);
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(capital.size(), 1u);
    const auto s = static_cast<unsigned char>(small[0]);
    const auto c = static_cast<unsigned char>(capital[0]);
    EXPECT_EQ(Cp850Upper(s), c) << pair[0];
    EXPECT_EQ(Cp850Upper(c), c) << pair[1];
    EXPECT_EQ(Cp850Lower(c), s) << pair[1];
    EXPECT_EQ(Cp850Lower(s), s) << pair[0];
    smalls.insert(s);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    EXPECT_EQ(Cp850Upper(static_cast<unsigned char>(c)), c - 'a' + 'A');
    EXPECT_EQ(Cp850Lower(static_cast<unsigned char>(c - 'a' + 'A')), c);
  }
  // Small letters without a capital of their own take the plain one, one way only.
  const char* toPlain[][2] = {{"\u00ff", "Y"}, {"\u00aa", "A"}, {"\u00ba", "O"}, {"\u0131", "I"}};
  for (const auto& pair : toPlain) {
    const auto s = static_cast<unsigned char>(Utf8ToCp850(pair[0])[0]);
    EXPECT_EQ(Cp850Upper(s), static_cast<unsigned char>(pair[1][0])) << pair[0];
    smalls.insert(s);
  }
  EXPECT_EQ(Cp850Lower('Y'), 'y');
  EXPECT_EQ(Cp850Lower('I'), 'i');
  // Everything else stays, ß and µ among them.
  for (int c = 0; c < 256; ++c) {
    if (c >= 'a' && c <= 'z') continue;
    if (smalls.count(c)) continue;
    EXPECT_EQ(Cp850Upper(static_cast<unsigned char>(c)), c) << c;
  }
  EXPECT_EQ(Cp850UpperCase(Utf8ToCp850("stra\u00dfe \u00b5m caf\u00e9.txt")),
            Utf8ToCp850("STRA\u00dfE \u00b5M CAF\u00c9.TXT"));
  EXPECT_EQ(Cp850LowerCase(Utf8ToCp850("CAF\u00c9-\u00c6.TXT")),
            Utf8ToCp850("caf\u00e9-\u00e6.txt"));
}

}  // namespace
}  // namespace host
