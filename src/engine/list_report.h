#pragma once

#include "engine/disposition.h"

namespace tvx {

struct Run;

// Writes one file list line for the candidate (or, for Missing, the current
// specification) on channel 2.
void WriteListEntry(Run& run, Disposition disposition);

}  // namespace tvx
