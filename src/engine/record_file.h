#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/copy_outcome.h"
#include "engine/update_decision.h"
#include "fileservices/passed_over.h"

// The record file (/J): a line of JSON for each event of the run, written to
// the file as soon as the event is decided. Every writer does nothing when the
// run names no record file. The line builders (the ...Line functions) look at
// nothing but what they are given and the host's clock for local time.
namespace tvx {

struct Run;

// Tells the record of the entries of searched directories that no search
// returns, once per directory: the run's file services tell it while a record
// is written.
class PassedOverRecord : public PassedOverEntries {
 public:
  explicit PassedOverRecord(Run& run) : run_(run) {}
  bool Wants(const std::string& hostDirectory) override;
  void PassedOver(const std::string& hostDirectory, std::string_view hostName,
                  PassedOverWhy why) override;

 private:
  Run& run_;
  std::unordered_set<std::string> told_;
};

enum class DirectoryAction { Created, WouldCreate, Failed };

// The file object of a file found: no copy tried (skipped, or a copy that a
// list-only run only planned) ...
std::string FileLine(host::System& system, const UpdateDecision& decision, bool listOnly);
// ... and a copy decided on, once it is over: copied, or copy_failed with its error.
std::string FileLine(host::System& system, const UpdateDecision& decision, const CopyOutcome& copy);

// The record's lines, written on the record file's channel when it is open.
// The start: the time, the control card file, the option words.
void RecordStart(Run& run);
void RecordFile(Run& run, const UpdateDecision& decision);
// After a stopped copy the stop must stand: a failure to write the line is
// not reported over it.
void RecordFile(Run& run, const UpdateDecision& decision, const CopyOutcome& copy);
void RecordMissing(Run& run, std::string_view spec);
// A file found that an exclusion pattern (code page 850) left out.
void RecordExcluded(Run& run, std::string_view name, std::string_view sourceHostPath,
                    std::string_view pattern);
// why: the record's words for it (PassedOverText of the search,
// DirectoryLeftOutText of a tree run).
void RecordPassedOver(Run& run, std::string_view sourceHostPath, std::string_view why);
// error: what failed and why (UTF-8), for Failed.
void RecordDirectory(Run& run, std::string_view destHostPath, DirectoryAction action,
                     std::string_view error = {});
// What failed and why, as the standard error line tells it (without
// "tovrinax: " and the line end): the error member of the record's objects.
std::string RecordErrorText(const FailureDetail& detail);
// The last line: the exit status, the counters and the run's wall time.
void RecordEnd(Run& run, int exitStatus);

}  // namespace tvx
