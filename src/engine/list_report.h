#pragma once

#include <string>
#include <string_view>

#include "engine/copy_outcome.h"
#include "engine/disposition.h"
#include "engine/update_decision.h"

namespace tvx {

struct Run;

// What every line of a run's file list shares: the directories in force (DOS
// text, cut to their columns) and whether the compared stamps follow (/FULL).
struct ListColumns {
  std::string_view sourceDir;
  std::string_view destDir;
  bool full = false;
};

// The file list line of a file found that no copy was tried for: a skip, or a
// copy that a list-only run only planned.
std::string ListLine(const ListColumns& columns, const UpdateDecision& decision);
// The line of a file once the copy decided on is over: its decision's, or
// "Copy failed" when the copy did not complete; the file list never says a
// file was copied when it was not.
std::string ListLine(const ListColumns& columns, const UpdateDecision& decision,
                     const CopyOutcome& copy);
// The line of a specification that found nothing.
std::string MissingLine(const ListColumns& columns, std::string_view spec);

// The same lines written on channel 2, when the run names a file list file.
void ReportFile(Run& run, const UpdateDecision& decision);
// After a stopped copy the stop must stand: a failure to write the line is
// not reported over it.
void ReportFile(Run& run, const UpdateDecision& decision, const CopyOutcome& copy);
void ReportMissing(Run& run, std::string_view spec);

}  // namespace tvx
