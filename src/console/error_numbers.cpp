/*
 * Maps errno values to the same numbers that RunErrorForHostError gives as RunError values, so
 * change both together; ENOSPC gives 61 here and DiskFull there.
 */
#include "console/error_numbers.h"

#include <cerrno>

namespace tvx {

int ErrorNumberForHostError(int error, int missing) {
  switch (error) {
    case ENOENT:
      return missing;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
      return 75;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return 70;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 61;
    case EMFILE:
    case ENFILE:
      return 67;
    case ENAMETOOLONG:
      return 64;
    default:
      return 57;
  }
}

}  // namespace tvx
