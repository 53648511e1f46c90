/*
 * Fixes two mappings: from a run-time error to its number and message, and from a host errno value
 * to a run-time error. Both are checked row by row against tables, followed by the inputs that
 * fall outside them: a number with no message of its own, and ENOENT, whose result depends on the
 * caller.
 */
#include "console/run_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tvxtest {
namespace {

using tvx::RunError;

TEST(RunErrorTest, NumbersAndMessages) {
  // The number is checked beside the text, so renumbering an error fails here even if its message
  // stays right.
  const struct {
    RunError error;
    int number;
    const char* text;
  } table[] = {
      {RunError::IllegalFunctionCall, 5, "Illegal function call"},
      {RunError::DeviceTimeout, 24, "Device timeout"},
      {RunError::DeviceFault, 25, "Device fault"},
      {RunError::OutOfPaper, 27, "Out of paper"},
      {RunError::BadFileNameOrNumber, 52, "Bad file name or number"},
      {RunError::FileNotFound, 53, "File not found"},
      {RunError::BadFileMode, 54, "Bad file mode"},
      {RunError::FileAlreadyOpen, 55, "File already open"},
      {RunError::DeviceIoError, 57, "Device I/O error"},
      {RunError::DiskFull, 61, "Disk full"},
      {RunError::InputPastEndOfFile, 62, "Input past end of file"},
      {RunError::BadFileName, 64, "Bad file name"},
      {RunError::TooManyFiles, 67, "Too many files"},
      {RunError::DeviceUnavailable, 68, "Device unavailable"},
      {RunError::PermissionDenied, 70, "Permission denied"},
      {RunError::DiskNotReady, 71, "Disk not ready"},
      {RunError::DiskMediaError, 72, "Disk-media error"},
      {RunError::PathFileAccessError, 75, "Path/File access error"},
      {RunError::PathNotFound, 76, "Path not found"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(static_cast<int>(row.error), row.number);
    EXPECT_STREQ(tvx::ErrorMessage(row.error), row.text);
  }
  // A value without a message gets a fixed text instead of a null pointer.
  EXPECT_STREQ(tvx::ErrorMessage(static_cast<RunError>(99)), "Unprintable error");
}

TEST(RunErrorTest, HostErrors) {
  // Several host errors share one result, such as ENOSPC and EFBIG for a full disk, so the mapping
  // cannot be turned round.
  const struct {
    int host;
    RunError error;
  } table[] = {
      {ENOTDIR, RunError::PathNotFound},      {EACCES, RunError::PathFileAccessError},
      {EPERM, RunError::PathFileAccessError}, {EISDIR, RunError::PathFileAccessError},
      {ENXIO, RunError::PathFileAccessError}, {EROFS, RunError::PermissionDenied},
      {EBUSY, RunError::PermissionDenied},    {ETXTBSY, RunError::PermissionDenied},
      {ENOSPC, RunError::DiskFull},           {EFBIG, RunError::DiskFull},
      {EMFILE, RunError::TooManyFiles},       {ENFILE, RunError::TooManyFiles},
      {ENAMETOOLONG, RunError::BadFileName},  {EIO, RunError::DeviceIoError},
      {EINVAL, RunError::DeviceIoError},
  };
  for (const auto& row : table) {
    EXPECT_EQ(tvx::RunErrorForHostError(row.host), row.error) << row.host;
    // The second argument counts only for a missing entry. Passing FileNotFound with any of these
    // errors must not change the result.
    EXPECT_EQ(tvx::RunErrorForHostError(row.host, RunError::FileNotFound), row.error) << row.host;
  }
  // A missing entry is what the caller wanted: the file, or the path to it.
  EXPECT_EQ(tvx::RunErrorForHostError(ENOENT), RunError::PathNotFound);
  EXPECT_EQ(tvx::RunErrorForHostError(ENOENT, RunError::FileNotFound), RunError::FileNotFound);
}

}  // namespace
}  // namespace tvxtest
