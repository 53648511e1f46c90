#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The names of the program's temporary files: ".NAME.N.tvx-tmp", a hidden
// name (the directory search never shows it) for the file NAME, N a decimal
// number. Where that would be longer than a host name may be (255 bytes),
// NAME in it is cut at a character boundary and followed by `~` and the
// 8 lower-case hexadecimal digits of the 32-bit FNV-1a hash of the whole
// NAME, so that it fits and still belongs to NAME alone. A run that was
// killed leaves such names behind; a later run that copies to NAME looks for
// them, so nothing else may ever be taken for one.
namespace host {

// The most bytes of one host name.
inline constexpr size_t kMostNameBytes = 255;

std::string TemporaryName(std::string_view forName, int number);

// The part of a temporary name before ".N.tvx-tmp": NAME, or a cut of it
// with its hash. Nothing for any other name.
std::optional<std::string_view> TemporaryNameFor(std::string_view name);

// Whether temporaryName is a temporary name for forName, in either form (any
// cut of forName followed by forName's hash).
bool IsTemporaryNameFor(std::string_view temporaryName, std::string_view forName);

// The 32-bit FNV-1a hash of a name.
uint32_t NameHash(std::string_view name);

// The key under which an index files a cut form (a part "CUT~HASH" given by
// TemporaryNameFor) besides the part itself, shared by every name of that
// hash; nothing for a part of no cut form. No host name holds it.
std::optional<std::string> CutFormKey(std::string_view part);
// The key under which the cut forms for forName are filed.
std::string CutFormKeyFor(std::string_view forName);

}  // namespace host
