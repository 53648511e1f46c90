#pragma once

#include <string>
#include <string_view>

namespace tvx {

// The screen can only quote a control card line that went wrong; these say on
// standard error what it was probably meant to be.

// Why a file specification of 13 or more characters is invalid input: too
// long, and what its look suggests was meant (a comment, a directive, more
// than one name). spec is the normalised line's specification.
std::string InvalidInputReason(std::string_view spec);

// Whether a file specification begins as a directive does: "-E *.BAK" is
// most likely a mistyped -X.
bool LooksLikeADirective(std::string_view spec);

}  // namespace tvx
