#pragma once

#include "fileservices/failure_detail.h"

namespace tvx {

struct Run;

// Whether a copy that fails leaves the run going on (/C): the failure is
// reported and the run goes on with the next file, to end with status 2.
bool CarriesOn(const Run& run);

// A copy that failed (or what a copy needed and could not have, such as a
// directory to be searched or made): its line on standard error, and one more
// failed copy for the run's exit status. The caller has shown it on the screen
// and in the file list file; without /C it then ends the run.
void RecordFailedCopy(Run& run, const FailureDetail& why);

// The exit status of a run that reached its end: 2 when a copy failed.
int EndStatus(const Run& run);

}  // namespace tvx
