#pragma once

#include "engine/run.h"

namespace tvx {

// The program's main procedure: start-up, the control card file's line loop,
// the end of the run. It ends only by throwing RunEnded.
[[noreturn]] void RunUpdate(Run& run);

}  // namespace tvx
