#pragma once

// Thrown by the ends of the run (EndRun, ErrorStop, a signal) once every channel
// is closed; Frame::Run catches it and gives the status to main. Besides
// RunStop, which asks the frame for one of these ends, nothing else in the
// program's own logic throws.
namespace tvx {

struct RunEnded {
  int exitStatus = 0;
};

}  // namespace tvx
