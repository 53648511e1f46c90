#pragma once

namespace tvx {

// The run-time errors that end a run through the error stop. The value of each
// is its DOS error number, which is what the stop line's message stands for.
enum class RunError : int {
  IllegalFunctionCall = 5,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The stop line's message for an error; "Unprintable error" for a value that
// names none.
const char* ErrorMessage(RunError error);

// The run-time error for a failed host call (an errno value). ENOENT gives
// `missing`: FileNotFound where the file itself is wanted, PathNotFound for a
// path.
RunError RunErrorForHostError(int error, RunError missing = RunError::PathNotFound);

}  // namespace tvx
