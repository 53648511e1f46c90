#pragma once

#include <source_location>

#include "console/run_error.h"
#include "fileservices/failure_detail.h"

namespace tvx {

// How the screen or the channels end the run. They hold no frame: they throw
// this, and the frame around the run's body (Frame::Run) carries out that end
// once the body has unwound.
struct RunStop {
  enum class Kind {
    Error,       // the run-time error stop, for error at where
    InputEnded,  // a key was read at the end of a redirected standard input
    Signal,      // a terminating signal arrived while a key was read
  };
  Kind kind = Kind::Error;
  RunError error = RunError::DeviceIoError;
  std::source_location where;
  int signal = 0;
  // Error: what failed on the host and why, for standard error; empty when
  // the stop line says all there is.
  FailureDetail detail;

  static RunStop ForError(RunError error, const std::source_location& where,
                          FailureDetail detail = {}) {
    return {Kind::Error, error, where, 0, std::move(detail)};
  }
  static RunStop ForInputEnd() { return {Kind::InputEnded, RunError::DeviceIoError, {}, 0, {}}; }
  static RunStop ForSignal(int signal) {
    return {Kind::Signal, RunError::DeviceIoError, {}, signal, {}};
  }
};

}  // namespace tvx
