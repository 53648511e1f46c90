#include "engine/failed_copies.h"

#include "engine/run.h"

namespace tvx {

bool CarriesOn(const Run& run) {
  return run.options.carryOn == "Y";
}

void RecordFailedCopy(Run& run, const FailureDetail& why) {
  run.frame.ReportFailure(why);
  ++run.failedCopies;
}

int EndStatus(const Run& run) {
  // A run that left files behind must not look like one that did its job.
  return run.failedCopies > 0 ? 2 : 0;
}

}  // namespace tvx
