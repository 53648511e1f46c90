#pragma once

#include <string_view>

namespace tvx {

// An exclusion word that ends in "\" or "/" names subdirectories of a tree
// run, never files.
bool IsDirectoryPattern(std::string_view word);

// Whether a directory pattern (with its separator) matches a subdirectory's
// whole host name (UTF-8), with "*" and "?", without regard to case.
bool DirectoryPatternMatches(std::string_view pattern, std::string_view hostName);

}  // namespace tvx
