/*
 * Turns run-time errors into message texts and errno values into run-time errors. Several errno
 * values share one error, so the original cause cannot be told from the result.
 */
#include "console/run_error.h"

#include <cerrno>

namespace tvx {

const char* ErrorMessage(RunError error) {
  // There is no default case, so a compiler can warn when a new RunError has no message here.
  switch (error) {
    case RunError::IllegalFunctionCall:
      return "Illegal function call";
    case RunError::DeviceTimeout:
      return "Device timeout";
    case RunError::DeviceFault:
      return "Device fault";
    case RunError::OutOfPaper:
      return "Out of paper";
    case RunError::BadFileNameOrNumber:
      return "Bad file name or number";
    case RunError::FileNotFound:
      return "File not found";
    case RunError::BadFileMode:
      return "Bad file mode";
    case RunError::FileAlreadyOpen:
      return "File already open";
    case RunError::DeviceIoError:
      return "Device I/O error";
    case RunError::DiskFull:
      return "Disk full";
    case RunError::InputPastEndOfFile:
      return "Input past end of file";
    case RunError::BadFileName:
      return "Bad file name";
    case RunError::TooManyFiles:
      return "Too many files";
    case RunError::DeviceUnavailable:
      return "Device unavailable";
    case RunError::PermissionDenied:
      return "Permission denied";
    case RunError::DiskNotReady:
      return "Disk not ready";
    case RunError::DiskMediaError:
      return "Disk-media error";
    case RunError::PathFileAccessError:
      return "Path/File access error";
    case RunError::PathNotFound:
      return "Path not found";
  }
  // Reached by a number cast to RunError that matches no enumerator, such as 99.
  return "Unprintable error";
}

RunError RunErrorForHostError(int error, RunError missing) {
  switch (error) {
    case ENOENT:
      // `missing` matters for ENOENT alone; ENOTDIR gives PathNotFound whatever the caller passed.
      return missing;
    case ENOTDIR:
      return RunError::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
      return RunError::PathFileAccessError;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return RunError::PermissionDenied;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    // Not every host defines EDQUOT, hence the guard; a used-up quota counts as a full disk.
    case EDQUOT:
#endif
      return RunError::DiskFull;
    case EMFILE:
    case ENFILE:
      return RunError::TooManyFiles;
    case ENAMETOOLONG:
      return RunError::BadFileName;
    // Takes every errno value not listed above, and 0 as well, so call this only after a failure.
    default:
      return RunError::DeviceIoError;
  }
}

}  // namespace tvx
