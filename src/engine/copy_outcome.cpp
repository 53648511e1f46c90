/*
 * Turns a copy's status number, or the stop that cut it short, into one CopyOutcome.
 */
#include "engine/copy_outcome.h"

#include "console/run_stop.h"
#include "engine/file_copy.h"

namespace tvx {

CopyOutcome CopyFound(Run& run, const FoundFile& found, std::string_view replaceFlag) {
  CopyOutcome outcome;
  // An empty source can leave this value untouched, so it must start as done.
  int16_t status = CopyDone;
  try {
    CopyFileKeepStamp(run, found, replaceFlag, status, &outcome.failure);
  } catch (const RunStop&) {
    outcome.kind = CopyOutcome::Kind::Stopped;
    outcome.stop = std::current_exception();
    return outcome;
  }
  // CopyReplaced falls through as Completed.
  if (status == CopyInProgress) outcome.kind = CopyOutcome::Kind::Failed;
  if (status == CopyRefused) outcome.kind = CopyOutcome::Kind::Refused;
  return outcome;
}

}  // namespace tvx
