#pragma once

namespace tvx {

// The run-time error number for a failed host call (an errno value). ENOENT
// gives `missing`: 53 where the file itself is wanted, 76 for a path.
int ErrorNumberForHostError(int error, int missing = 76);

}  // namespace tvx
