#include "engine/update_pass.h"

#include <string>

#include "console/run_stop.h"
#include "engine/file_copy.h"
#include "engine/file_stamp.h"
#include "engine/list_report.h"
#include "engine/run.h"
#include "engine/temporary_file.h"
#include "fileservices/date_serial.h"
#include "fileservices/failure_detail.h"
#include "fileservices/wildcard_match.h"

namespace tvx {
namespace {

constexpr int16_t kOrdinaryFiles = 0;

// The directory part of a specification (SUB\ of SUB\*.TXT): the files found
// there are compared with and copied to the same subdirectory of the
// destination directory.
std::string_view DirectoryPart(std::string_view spec) {
  const size_t cut = spec.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : spec.substr(0, cut + 1);
}

bool ListFileNamed(const Run& run) {
  return !run.options.listFileName.empty();
}

bool Excluded(const Run& run, std::string_view name) {
  bool excluded = false;
  // Every pattern in force is tried; one match is enough.
  for (int i = 1; i <= run.exclusions.count; ++i) {
    int16_t match = 0;
    WildcardMatch(run.exclusions.patterns[static_cast<size_t>(i)], name, match);
    if (match != 0) excluded = true;
  }
  return excluded;
}

// The destination of the file at hand: destPath, or for a source found under
// its alias the entry of the source's own host name in destPath's directory.
FileName DestinationName(const Run& run) {
  const FileCandidate& candidate = run.candidate;
  if (!candidate.destByHostName) return FileName(candidate.destPath);
  return FileName(DirectoryPartOf(candidate.destPath), run.files.EntryHostName());
}

FileStamp DestinationStamp(Run& run, const FileName& dest) {
  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  run.files.GetFileDate(dest, month, day, year);
  run.files.GetFileTime(dest, hour, minute, second);
  FileStamp stamp;
  DateSerial(month, day, year, stamp.dateSerial);
  stamp.seconds = SecondsOfDay(hour, minute, second);
  return stamp;
}

// The list line of a copy that a stop (an error, a signal) ended; that stop
// must stand, so a failure to write the line is not reported over it.
void ListCopyStopped(Run& run) {
  if (!ListFileNamed(run)) return;
  try {
    WriteListEntry(run, Disposition::CopyFailed);
  } catch (const RunStop&) {
  }
}

void MakeCopy(Run& run) {
  int16_t status = CopyDone;
  FailureDetail failure;
  try {
    CopyFileKeepStamp(run, run.candidate, "Y", status, &failure);
  } catch (const RunStop&) {
    // The frame carries out the stop (an error, a signal) once this has
    // unwound, with the file list file still open.
    ListCopyStopped(run);
    throw;
  }
  run.files.NoteCopied();
  if (status == CopyInProgress) {
    if (ListFileNamed(run)) WriteListEntry(run, Disposition::CopyFailed);
    run.progress.ShowCopyFailed();
    run.frame.ReportFailure(failure);
    // A failed copy must not look like a successful run to a calling script.
    run.frame.EndRun(1);
  }
}

// What a list-only run can know of a copy in advance: a destination directory
// that this run may not write stops it as making the copy's file there would.
void ForeseeCopy(Run& run) {
  std::string hostPath;
  const int error = run.files.MayCopyTo(DestinationName(run), hostPath);
  if (error == 0) return;
  ListCopyStopped(run);
  throw RunStop::ForError(RunErrorForHostError(error), TemporaryFile::MakingPlace(),
                          HostFailure("copy to " + run.candidate.destPath, hostPath, error));
}

// The list line is written once the copy's outcome is known.
void CopyCandidate(Run& run, Disposition disposition) {
  FileCandidate& candidate = run.candidate;
  run.counters.bytesCopied += candidate.size;
  run.progress.ShowCopying(candidate.size);
  // The search still holds the entry: nothing between its step and the copy
  // searches.
  if (run.options.listOnly == "Y") {
    ForeseeCopy(run);
    // The line that a copy's percentage stands on ends as it would; only the
    // figures are left out.
    run.progress.StartPercentage(candidate.size);
    run.progress.EndPercentageLine();
    // Nothing is opened or written; the rest of the run sees the copy made.
    run.files.PlanCopy(DestinationName(run));
  } else {
    run.files.EntryHostFile(candidate.source);
    MakeCopy(run);
  }
  if (ListFileNamed(run)) WriteListEntry(run, disposition);
  run.progress.ClearCopying();
  ++run.counters.updated;
  run.progress.AddCopiedName(candidate.name);
}

void SkipCandidate(Run& run, StampOrder order) {
  run.progress.ShowSkipping();
  ++run.counters.skipped;
  if (ListFileNamed(run)) {
    WriteListEntry(run, order == StampOrder::Same ? Disposition::SkippedSameVersions
                                                  : Disposition::SkippedDestinationNewer);
  }
}

void ConsiderFile(Run& run) {
  FileServices& files = run.files;
  std::string name(12, ' ');
  int16_t length = 0;
  files.EntryName(name, length);
  name.resize(length > 0 ? static_cast<size_t>(length) : 0);
  if (run.exclusions.count > 0 && Excluded(run, name)) return;

  run.progress.ShowFileName(name);
  FileCandidate& candidate = run.candidate;
  candidate.name = name;
  // Built in place, so that the paths' buffers serve every file of the pass.
  const std::string_view part = DirectoryPart(run.currentSpec);
  candidate.sourcePath.assign(run.sourceDir).append(part).append(name);
  candidate.destPath.assign(run.destDir).append(part).append(name);
  candidate.destByHostName = files.EntryIsAlias();
  const FileName dest = DestinationName(run);

  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  files.EntryDate(month, day, year);
  DateSerial(month, day, year, candidate.sourceStamp.dateSerial);
  files.EntryTime(hour, minute, second);
  candidate.sourceStamp.seconds = SecondsOfDay(hour, minute, second);
  if (AtRangeEnd(candidate.sourceStamp)) files.EntryHostTime(candidate.sourceHostTime);
  files.EntrySize(candidate.size);

  candidate.newer = "N";
  candidate.destExists = files.FileExists(dest) != 0 ? "Y" : "N";

  StampOrder order = StampOrder::DestinationOlderDate;
  Disposition disposition = Disposition::CopiedNotThereBefore;
  if (candidate.destExists == "N") {
    candidate.destStamp = FileStamp{};
    candidate.newer = "Y";
    ++run.counters.created;
  } else {
    candidate.destStamp = DestinationStamp(run, dest);
    if (AtRangeEnd(candidate.destStamp)) {
      files.GetFileHostTime(dest, candidate.destHostTime);
    }
    order = CompareStamps(candidate.sourceStamp, candidate.destStamp, candidate.sourceHostTime,
                          candidate.destHostTime);
    if (order == StampOrder::DestinationOlderDate) {
      candidate.newer = "Y";
      disposition = Disposition::CopiedNewerDate;
    } else if (order == StampOrder::DestinationOlderTime) {
      candidate.newer = "Y";
      disposition = Disposition::CopiedNewerTime;
    }
  }
  if (candidate.newer == "Y") {
    CopyCandidate(run, disposition);
  } else if (run.options.all == "Y") {
    CopyCandidate(run, Disposition::CopiedSameAnyway);
  } else {
    SkipCandidate(run, order);
  }
}

void ShowSummary(Run& run) {
  const UpdateCounters& c = run.counters;
  run.progress.ShowSummary(c.created, c.updated, c.skipped, c.bytesCopied);
}

}  // namespace

void UpdateFileSpec(Run& run, std::string_view spec) {
  run.currentSpec = std::string(spec);
  bool moreFiles = true;
  int64_t found = 0;
  while (moreFiles) {
    run.frame.CheckSignal();
    run.frame.screen().Tick();
    int16_t status = 0;
    if (found == 0) {
      run.candidate.sourceStamp = FileStamp{};
      run.candidate.destStamp = FileStamp{};
      // Each file found is then looked for in that directory.
      run.files.LookAheadTo(run.destDir + std::string(DirectoryPart(run.currentSpec)));
      run.files.FindFirst(run.sourceDir + run.currentSpec, kOrdinaryFiles, status);
      if (status != 0) {
        ++run.missingCount;
        run.progress.AddMissingSpec(run.currentSpec, run.missingCount);
        if (ListFileNamed(run)) WriteListEntry(run, Disposition::Missing);
        moreFiles = false;
      }
    } else {
      run.files.FindNext(status);
      if (status != 0) moreFiles = false;
    }
    if (moreFiles) {
      ++found;
      ConsiderFile(run);
    }
    ShowSummary(run);
  }
}

}  // namespace tvx
