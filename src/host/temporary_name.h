#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names of the program's temporary files: ".NAME.N.tvx-tmp", a hidden
// name (the directory search never shows it) for the file NAME, N a decimal
// number. A run that was killed leaves such names behind; a later run that
// copies to NAME looks for them, so nothing else may ever be taken for one.
namespace host {

std::string TemporaryName(std::string_view forName, int number);

// The NAME that a temporary name is for; nothing for any other name.
std::optional<std::string_view> TemporaryNameFor(std::string_view name);

}  // namespace host
