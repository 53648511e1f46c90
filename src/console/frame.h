#pragma once

#include <functional>
#include <optional>
#include <source_location>

#include "console/channels.h"
#include "console/run_ended.h"
#include "console/run_error.h"
#include "console/run_stop.h"
#include "console/screen.h"
#include "fileservices/failure_detail.h"
#include "host/dosview/dos_view.h"
#include "host/os/system.h"

namespace tvx {

// The program frame of one run: the screen, the channels and the ends of a
// run. Every end closes every channel, brings the screen up to date and throws
// RunEnded.
class Frame {
 public:
  Frame(host::System& system, host::DosView& dos);

  Screen& screen() { return screen_; }
  Channels& channels() { return channels_; }
  host::System& system() { return system_; }
  host::DosView& dos() { return dos_; }

  // Calls body, the run's top level: a RunStop that the screen or the channels
  // throw is carried out here, after body has unwound. The exit status of the
  // end, or nothing when body returned without ending the run.
  std::optional<int> Run(const std::function<void()>& body);

  // The normal end; also used by the stop messages, with exit status 1 for those
  // that report a failure.
  [[noreturn]] void EndRun(int exitStatus = 0);
  // The run-time error stop: message, place, exit status 255; then detail's
  // line on standard error.
  [[noreturn]] void ErrorStop(RunError error,
                              std::source_location where = std::source_location::current());
  [[noreturn]] void ErrorStop(RunError error, const FailureDetail& detail,
                              std::source_location where = std::source_location::current());
  // Writes the line of a failure to standard error, unless standard error is
  // the terminal that the screen is drawn on (the screen is never disturbed)
  // or there is nothing to tell.
  void ReportFailure(const FailureDetail& detail);
  // A warning, "tovrinax: " and text (UTF-8), on the same condition.
  void ReportWarning(std::string_view text);
  // A terminating signal: the cursor is parked at row 24, column 1; exit status
  // 128 + the signal's number.
  [[noreturn]] void EndBySignal(int signal);
  // Ends the run when a terminating signal has arrived.
  void CheckSignal();
  // Called once, with the exit status, on whichever end the run comes to (the
  // normal end, a stop, the run-time error stop, a signal), while the channels
  // are still open: the record file's last line. On the normal end a stop
  // that it throws is carried out instead; on the other ends it is dropped.
  void SetEndNotice(std::function<void(int exitStatus)> notice);

 private:
  // Carries out the end that a RunStop asks for.
  [[noreturn]] void Stop(const RunStop& stop);
  void WriteStandardError(const std::string& line);
  // Calls the end notice, if any is left, with the exit status; the stop it
  // threw, if it did.
  std::optional<RunStop> NoteEnd(int exitStatus);

  std::function<void(int)> endNotice_;

  host::System& system_;
  host::DosView& dos_;
  Screen screen_;
  Channels channels_;
};

}  // namespace tvx
