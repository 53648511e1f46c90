#pragma once

#include <string_view>

namespace tvx {

struct Run;

// Searches the source directory for the specification and copies or skips every
// file found that no exclusion names.
void UpdateFileSpec(Run& run, std::string_view spec);

}  // namespace tvx
