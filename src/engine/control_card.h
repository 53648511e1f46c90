#pragma once

#include <string>
#include <string_view>

#include "engine/run.h"

namespace tvx {

// The program's main procedure: start-up, the control card file's line loop,
// the end of the run. It never returns: every way out ends the run.
[[noreturn]] void RunUpdate(Run& run);

// A control card line as the interpreter reads it: upper case, trailing
// blanks removed.
std::string NormaliseLine(std::string_view line);
// The directory of a -F, -S, -T or -D line as the run keeps it: ended by "\"
// (or the "/" it ends with).
std::string DirectoryOfLine(std::string_view line);

}  // namespace tvx
