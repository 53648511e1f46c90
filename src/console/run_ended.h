#pragma once

// Thrown by the ends of the run (EndRun, ErrorStop, a signal) once every channel
// is closed; main catches it and exits with the status. Nothing else in the
// program's own logic throws.
namespace tvx {

struct RunEnded {
  int exitStatus = 0;
};

}  // namespace tvx
