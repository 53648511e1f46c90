#pragma once

#include "engine/run.h"

namespace tvx {

// The program's main procedure: start-up, the control card file's line loop,
// the end of the run. It never returns: every way out ends the run.
[[noreturn]] void RunUpdate(Run& run);

}  // namespace tvx
