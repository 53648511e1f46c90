#pragma once

#include <exception>
#include <string_view>

#include "fileservices/failure_detail.h"

namespace tvx {

struct Run;
struct FoundFile;

// How the copy of a file found ended.
struct CopyOutcome {
  enum class Kind {
    Completed,  // the destination holds the source's bytes and stamp
    Refused,    // the destination exists and was not to be replaced
    Failed,     // the destination is as it was; failure tells why
    Stopped,    // the run stopped during the copy: an error, a signal
  };
  Kind kind = Kind::Completed;
  FailureDetail failure;    // Failed
  std::exception_ptr stop;  // Stopped: the stop under way

  // Stopped: the stop goes on, to the frame, which carries it out once the
  // update pass has unwound.
  [[noreturn]] void ResumeStop() const { std::rethrow_exception(stop); }
};

// Copies a file found to its destination, replaceFlag "Y" or "O" allowing an
// existing one to be replaced. A stop during the copy comes back as Stopped,
// with nothing of the copy left: the caller reports the file, then resumes it.
[[nodiscard]] CopyOutcome CopyFound(Run& run, const FoundFile& found, std::string_view replaceFlag);

}  // namespace tvx
