#include "engine/update_pass.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/copies_ahead.h"
#include "engine/copy_outcome.h"
#include "engine/directory_pattern.h"
#include "engine/failed_copies.h"
#include "engine/file_stamp.h"
#include "engine/list_report.h"
#include "engine/record_file.h"
#include "engine/run.h"
#include "engine/temporary_file.h"
#include "engine/tree_walk.h"
#include "engine/update_decision.h"
#include "fileservices/date_serial.h"
#include "fileservices/failure_detail.h"
#include "fileservices/wildcard_match.h"
#include "host/dosview/host_path.h"

namespace tvx {
namespace {

constexpr int16_t kOrdinaryFiles = 0;

// The search's mask: hidden files too under /H.
int16_t SearchMask(const Run& run) {
  return run.options.hidden == "Y" ? kAttributeHidden : kOrdinaryFiles;
}

// The directory part of a specification (SUB\ of SUB\*.TXT).
std::string_view DirectoryPart(std::string_view spec) {
  const size_t cut = spec.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : spec.substr(0, cut + 1);
}

// The first pattern in force that the name matches; nullptr when none does.
// Directory patterns never match a file.
const std::string* Excluded(const Run& run, std::string_view name) {
  const std::string* excluded = nullptr;
  for (int i = 1; i <= run.exclusions.count; ++i) {
    const std::string& pattern = run.exclusions.patterns[static_cast<size_t>(i)];
    if (IsDirectoryPattern(pattern)) continue;
    int16_t match = 0;
    WildcardMatch(pattern, name, match);
    if (match != 0 && excluded == nullptr) excluded = &pattern;
  }
  return excluded;
}

std::string EntryName(const FileServices& files) {
  std::string name(12, ' ');
  int16_t length = 0;
  files.EntryName(name, length);
  name.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return name;
}

// The destination of a file found: destPath, or for a source found under its
// alias or folding alike with another the entry of the source's own host name
// in destPath's directory.
FileName DestinationName(const FoundFile& found) {
  if (!found.destByHostName) return FileName(found.destPath);
  return FileName(DirectoryPartOf(found.destPath), found.source.hostName, found.destMatch);
}

FileStamp StampOf(int16_t month, int16_t day, int16_t year, int16_t hour, int16_t minute,
                  int16_t second) {
  FileStamp stamp;
  DateSerial(month, day, year, stamp.dateSerial);
  stamp.seconds = SecondsOfDay(hour, minute, second);
  return stamp;
}

// What the search step found of the entry at hand.
void FindSource(const FileServices& files, FoundFile& found) {
  files.EntryHostFile(found.source);
  const bool foldsAlike = files.EntryFoldsAlike();
  found.destByHostName = files.EntryIsAlias() || foldsAlike;
  if (foldsAlike) found.destMatch = host::HostNameMatch::ExactOnly;
  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  files.EntryDate(month, day, year);
  files.EntryTime(hour, minute, second);
  found.sourceStamp = StampOf(month, day, year, hour, minute, second);
  if (AtRangeEnd(found.sourceStamp)) files.EntryHostTime(found.sourceHostTime);
  files.EntrySize(found.size);
}

// What the look-ups find of its destination.
void FindDestination(FileServices& files, FoundFile& found) {
  const FileName dest = DestinationName(found);
  found.destExists = files.FileExists(dest) != 0;
  const host::ResolvedPath& answer = files.Query(dest);
  found.destHostPath = answer.hostPath;
  found.destInfo = answer.info;
  if (!found.destExists) return;
  int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  files.GetFileDateTime(dest, month, day, year, hour, minute, second);
  found.destStamp = StampOf(month, day, year, hour, minute, second);
  if (AtRangeEnd(found.destStamp)) files.GetFileHostTime(dest, found.destHostTime);
}

// Back to a FoundFile's first state, its strings keeping what they have
// allocated: the search reuses one for every file it finds.
void ClearKeepingBuffers(FoundFile& found) {
  for (std::string* text :
       {&found.spec, &found.name, &found.sourcePath, &found.destPath, &found.destHostPath,
        &found.source.hostPath, &found.source.hostDirectory, &found.source.hostName}) {
    text->clear();
  }
  const FoundFile fresh;
  found.source.status = fresh.source.status;
  found.source.info = fresh.source.info;
  found.destByHostName = fresh.destByHostName;
  found.destMatch = fresh.destMatch;
  found.size = fresh.size;
  found.sourceStamp = fresh.sourceStamp;
  found.sourceHostTime = fresh.sourceHostTime;
  found.destExists = fresh.destExists;
  found.destInfo = fresh.destInfo;
  found.destStamp = fresh.destStamp;
  found.destHostTime = fresh.destHostTime;
}

}  // namespace

void FindFileInto(Run& run, std::string_view spec, std::string_view name, FoundFile& found) {
  ClearKeepingBuffers(found);
  found.spec.assign(spec);
  // The files found in the directory part of a specification (SUB\ of
  // SUB\*.TXT) are compared with and copied to the same subdirectory of the
  // destination directory.
  const std::string_view part = DirectoryPart(spec);
  found.sourcePath.assign(run.sourceDir).append(run.place.sourceNames).append(part).append(name);
  found.destPath.assign(run.destDir).append(run.place.destNames).append(part).append(name);
  found.name.assign(name);
  FindSource(run.files, found);
  // A destination directory that a tree run has still to make holds nothing;
  // a look-up by its path could meet a directory of a name that folds alike.
  if (!run.place.destMissing) {
    FindDestination(run.files, found);
  } else {
    // Where its copy goes: the source's host name, in the directory to be made.
    host::JoinHostPathInto(found.destHostPath, run.treeWalk->DestinationPath(),
                           found.source.hostName);
    // A list-only run sees there what it planned to copy there.
    const auto planned = run.plannedTree.copies.find(found.destHostPath);
    if (planned != run.plannedTree.copies.end()) {
      found.destExists = true;
      found.destInfo = planned->second.info;
      found.destStamp = planned->second.stamp;
      found.destHostTime = planned->second.hostTime;
    }
  }
}

FoundFile FindFile(Run& run, std::string_view spec, std::string name) {
  FoundFile found;
  FindFileInto(run, spec, name, found);
  return found;
}

namespace {

// A copy that failed, or that could not be tried (its directory could not be
// made): its list line and record object, and "  Copy failed" on the screen.
void ShowFailedCopy(Run& run, const UpdateDecision& decision, const FailureDetail& why) {
  CopyOutcome failed;
  failed.kind = CopyOutcome::Kind::Failed;
  failed.failure = why;
  ReportFile(run, decision, failed);
  RecordFile(run, decision, failed);
  run.progress.ShowCopyFailed();
}

// Whether the copy completed. A copy that failed is shown and reported; under
// /C the run then goes on, otherwise it ends here.
bool MakeCopy(Run& run, const UpdateDecision& decision) {
  const CopyOutcome outcome = CopyFound(run, decision.found, "Y");
  if (outcome.kind != CopyOutcome::Kind::Stopped) run.files.NoteCopied();
  // The list line is written once the copy's outcome is known; after a stop
  // (an error, a signal), which the frame then carries out, with the file
  // list file still open.
  if (outcome.kind == CopyOutcome::Kind::Failed) {
    ShowFailedCopy(run, decision, outcome.failure);
  } else {
    ReportFile(run, decision, outcome);
    RecordFile(run, decision, outcome);
  }
  if (outcome.kind == CopyOutcome::Kind::Stopped) outcome.ResumeStop();
  if (outcome.kind == CopyOutcome::Kind::Completed) return true;
  RecordFailedCopy(run, outcome.failure);
  // A failed copy must not look like a successful run to a calling script.
  if (!CarriesOn(run)) run.frame.EndRun(1);
  return false;
}

// What a list-only run can know of a copy in advance: a destination directory
// that this run may not write fails the copy as making its file there would:
// the run stops, or under /C goes on past it. Whether the copy may go ahead.
bool ForeseeCopy(Run& run, const UpdateDecision& decision) {
  const FoundFile& found = decision.found;
  std::string hostPath;
  const int error = run.files.MayCopyTo(DestinationName(found), hostPath);
  if (error == 0) return true;
  const FailureDetail why = HostFailure("copy to " + found.destPath, hostPath, error);
  if (CarriesOn(run)) {
    ShowFailedCopy(run, decision, why);
    RecordFailedCopy(run, why);
    return false;
  }
  CopyOutcome stopped;
  stopped.kind = CopyOutcome::Kind::Stopped;
  stopped.stop = std::make_exception_ptr(
      RunStop::ForError(RunErrorForHostError(error), TemporaryFile::MakingPlace(), why));
  ReportFile(run, decision, stopped);
  RecordFile(run, decision, stopped);
  stopped.ResumeStop();
}

void CopyDecided(Run& run, const UpdateDecision& decision) {
  const FoundFile& found = decision.found;
  // A tree run makes the destination directory just before the first copy
  // into it (a list-only run notes it as one it would make). One that cannot
  // be made has been reported, and under /C fails each copy into it.
  if (run.treeWalk != nullptr) {
    if (const FailureDetail* failed = run.treeWalk->MakeDestination()) {
      ShowFailedCopy(run, decision, *failed);
      return;
    }
  }
  run.progress.ShowCopying(found.size);
  // The search still holds the entry: nothing between its step and the copy
  // searches.
  if (run.options.listOnly == "Y") {
    if (!ForeseeCopy(run, decision)) return;
    // The line that a copy's percentage stands on ends as it would; only the
    // figures are left out.
    run.progress.StartPercentage(found.size);
    run.progress.EndPercentageLine();
    // Nothing is opened or written; the rest of the run sees the copy made.
    if (!run.place.destMissing) {
      run.files.PlanCopy(DestinationName(found));
    } else {
      run.plannedTree.copies[found.destHostPath] = {found.source.info, found.sourceStamp,
                                                    found.sourceHostTime};
    }
    ReportFile(run, decision);
    RecordFile(run, decision);
  } else if (!MakeCopy(run, decision)) {
    // Counted nowhere; "  Copy failed" stands till the next file is shown.
    return;
  }
  run.progress.ClearCopying();
  if (!found.destExists) ++run.counters.created;
  ++run.counters.updated;
  run.counters.bytesCopied += found.size;
  run.progress.AddCopiedName(found.name);
}

void SkipDecided(Run& run, const UpdateDecision& decision) {
  run.progress.ShowSkipping();
  ++run.counters.skipped;
  ReportFile(run, decision);
  RecordFile(run, decision);
}

// decision: reused from file to file.
void ConsiderFile(Run& run, std::string_view spec, UpdateDecision& decision) {
  std::string name = EntryName(run.files);
  if (run.exclusions.count > 0) {
    if (const std::string* pattern = Excluded(run, name)) {
      host::ResolvedPath source;
      run.files.EntryHostFile(source);
      RecordExcluded(run, name, source.hostPath, *pattern);
      return;
    }
  }

  run.progress.ShowDirectories(ShownSourceDir(run), ShownDestDir(run));
  run.progress.ShowFileName(name);
  FindFileInto(run, spec, name, decision.found);
  decision.disposition = DispositionOf(decision.found, run.options.all == "Y");
  if (decision.Copies()) {
    CopyDecided(run, decision);
  } else {
    SkipDecided(run, decision);
  }
}

// Holds the destination directory of the search from its start to its end, on
// every way out; where it cannot be opened, each copy holds it itself.
class HeldForTheSearch {
 public:
  HeldForTheSearch(Run& run, std::string_view spec)
      : held_(run.destinationDirectory), walked_(run.treeWalk != nullptr) {
    // A run that changes nothing has nothing to hold it for; a tree walk holds
    // each directory it searches itself.
    if (run.options.listOnly == "Y" || walked_) return;
    const host::ResolvedPath directory =
        run.dos.ResolveDirectory(run.destDir + std::string(DirectoryPart(spec)));
    if (directory.status == host::PathStatus::Found) held_.Open(run.system, directory.hostPath);
  }
  ~HeldForTheSearch() {
    if (!walked_) held_.Close();
  }
  HeldForTheSearch(const HeldForTheSearch&) = delete;
  HeldForTheSearch& operator=(const HeldForTheSearch&) = delete;

 private:
  host::HeldDirectory& held_;
  bool walked_;
};

void ShowSummary(Run& run) {
  const UpdateCounters& c = run.counters;
  run.progress.ShowSummary(c.created, c.updated, c.skipped, c.bytesCopied);
}

}  // namespace

int64_t SearchFileSpec(Run& run, std::string_view specification) {
  const std::string spec(specification);
  const HeldForTheSearch held(run, spec);
  const std::string sourceDir = run.sourceDir + run.place.sourceNames;
  const std::string destDir = run.destDir + run.place.destNames + std::string(DirectoryPart(spec));
  // Begun once the search has read its directory, and ended before the
  // directory held for the search is let go.
  std::optional<CopiesAhead> ahead;
  bool moreFiles = true;
  int64_t found = 0;
  UpdateDecision decision;
  while (moreFiles) {
    run.frame.CheckSignal();
    run.frame.screen().Tick();
    int16_t status = 0;
    if (found == 0) {
      // Each file found is then looked for in that directory.
      run.files.LookAheadTo(destDir);
      run.files.FindFirst(sourceDir + spec, SearchMask(run), status);
      // The caller reports a specification that found nothing.
      if (status != 0) return 0;
      ahead.emplace(run, sourceDir + std::string(DirectoryPart(spec)));
    } else {
      run.files.FindNext(status);
      if (status != 0) moreFiles = false;
    }
    if (moreFiles) {
      ++found;
      ConsiderFile(run, spec, decision);
    }
    ShowSummary(run);
  }
  return found;
}

void ReportMissingSpec(Run& run, std::string_view spec) {
  run.progress.ShowDirectories(ShownSourceDir(run), ShownDestDir(run));
  ++run.missingCount;
  run.progress.AddMissingSpec(spec, run.missingCount);
  ReportMissing(run, spec);
  RecordMissing(run, spec);
  ShowSummary(run);
}

void UpdateFileSpec(Run& run, std::string_view spec) {
  if (SearchFileSpec(run, spec) == 0) ReportMissingSpec(run, spec);
}

}  // namespace tvx
