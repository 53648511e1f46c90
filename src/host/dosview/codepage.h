#pragma once

#include <array>
#include <string>
#include <string_view>

// Texts inside the program are code page 850 bytes; the host speaks UTF-8.
namespace host {

// What a character with no code page 850 form (or a byte that is not valid
// UTF-8) becomes: no wildcard and no 8.3 name character, so that a name
// holding it matches nothing. It goes back to the host as U+2302, the PC's
// glyph for it.
constexpr char kNoCp850Form = '\x7F';

// Code page 850 to UTF-8; every byte has a form.
std::string Cp850ToUtf8(std::string_view text);
// The PC's glyph for a control byte (01h-1Fh), in UTF-8, as its screen shows
// it: 01h is U+263A, 1Bh U+2190, 1Fh U+25BC. Empty for any other byte.
std::string_view ControlGlyph(unsigned char byte);
// Code page 850 text as the program prints it to a stream or writes it to a
// file: Cp850ToUtf8, with the control bytes 01h-1Fh other than the tab written
// as their glyphs, so that no text from a file or a name can reach a terminal
// as an escape sequence or a line end.
std::string Cp850ToUtf8Printable(std::string_view text);
// UTF-8 to code page 850; a character with no code page 850 form, or a byte
// that is not valid UTF-8, becomes kNoCp850Form.
std::string Utf8ToCp850(std::string_view text);
// One character of UTF-8 text at text[at] (at < text.size()) in code page 850:
// how many bytes it takes (1 for a byte that is not valid UTF-8), and its byte
// there, kNoCp850Form when it has none.
size_t Utf8CharToCp850(std::string_view text, size_t at, unsigned char& cp850);

// Whether a text fed in pieces is, as a whole, valid UTF-8 by the rule that
// Utf8ToCp850 applies. A sequence may be split between pieces; only its
// unfinished part is kept, so a text of any length costs four bytes here.
class Utf8Validator {
 public:
  void Feed(std::string_view piece);
  // A sequence left unfinished at the end makes the text invalid.
  bool Valid() const { return !failed_ && carried_ == 0; }

 private:
  bool failed_ = false;
  std::array<char, 4> carry_{};
  size_t carried_ = 0;
};

// Upper case in code page 850: a-z and the accented small letters become their
// capitals; ÿ becomes Y, ª A and º O. Other bytes stay.
unsigned char Cp850Upper(unsigned char c);
std::string Cp850UpperCase(std::string_view text);
// The reverse of Cp850Upper for letters that have a small form.
unsigned char Cp850Lower(unsigned char c);
std::string Cp850LowerCase(std::string_view text);

}  // namespace host
