#pragma once

#include <string>
#include <string_view>

// How host names look to the program: their upper-case code page 850 form, and
// whether that form is an 8.3 name.
namespace host {

// The host name (UTF-8) in code page 850, upper-cased. Characters without a code
// page 850 form become kNoCp850Form, so such a name never equals a name the
// program asks for.
std::string FoldHostName(std::string_view hostName);
// The same into a string whose buffer is reused.
void FoldHostNameInto(std::string& folded, std::string_view hostName);

// Letters, digits, ! # $ % & ' ( ) - @ ^ _ { } ~ ` and bytes 128-255: what an
// 8.3 name may hold besides its dot (upper case only).
bool IsNameCharacter(unsigned char c);

// 1 to 8 name characters, optionally a dot and 1 to 3 extension characters, all
// of them letters, digits, ! # $ % & ' ( ) - @ ^ _ { } ~ ` or bytes 128-255.
// Expects the upper-case form: small letters do not count as name characters.
bool IsValid83Name(std::string_view name);

}  // namespace host
