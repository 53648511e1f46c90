#pragma once

#include <source_location>

#include "console/channels.h"
#include "console/run_ended.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "host/dos_view.h"
#include "host/system.h"

namespace tvx {

// The program frame of one run: the screen, the channels and the two ends of a
// run. Both ends close every channel, bring the screen up to date and throw
// RunEnded.
class Frame {
 public:
  Frame(host::System& system, host::DosView& dos);

  Screen& screen() { return screen_; }
  Channels& channels() { return channels_; }
  host::System& system() { return system_; }
  host::DosView& dos() { return dos_; }

  // The normal end; also used by the stop messages, with exit status 1 for those
  // that report a failure.
  [[noreturn]] void EndRun(int exitStatus = 0);
  // The run-time error stop: message, place, exit status 255.
  [[noreturn]] void ErrorStop(RunError error,
                              std::source_location where = std::source_location::current());
  // A terminating signal: the cursor is parked at row 24, column 1; exit status
  // 128 + the signal's number.
  [[noreturn]] void EndBySignal(int signal);
  // Ends the run when a terminating signal has arrived.
  void CheckSignal();

 private:
  host::System& system_;
  host::DosView& dos_;
  Screen screen_;
  Channels channels_;
};

}  // namespace tvx
