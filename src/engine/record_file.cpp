/*
 * Turns the events of a run into lines of JSON and writes them to the record channel one at a
 * time. Each Record function returns without writing when no record is named or its channel is not
 * open; otherwise it fills an object, and LineOf makes the line. Objects for found files are built
 * by FileObject, shared by both FileLine overloads, which can also be used without a Run. Program
 * texts pass through Text and host paths through PutHostPath, because the two come in different
 * encodings. RecordStart has to run before RecordEnd, which measures the elapsed time from the
 * start it stored.
 */
#include "engine/record_file.h"

#include <nlohmann/json.hpp>

#include "console/run_stop.h"
#include "engine/record_text.h"
#include "engine/run.h"
#include "host/dosview/codepage.h"
#include "host/dosview/host_path.h"
#include "startup/output_file.h"

namespace tvx {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kRecordVersion = "1.0.0";

// A host path: as UTF-8, and where it is not valid UTF-8 its exact bytes too.
void PutHostPath(Json& object, const std::string& member, std::string_view bytes) {
  object[member] = ValidUtf8(bytes);
  // The replacement characters in the plain member lose the original bytes, so a reader needs this
  // second member to find the file. A name of the single byte 0xE9 gives U+FFFD there and "6Q=="
  // here.
  if (!IsValidUtf8(bytes)) object[member + "_base64"] = Base64(bytes);
}

// A text of the program (code page 850) as UTF-8.
std::string Text(std::string_view cp850) {
  return host::Cp850ToUtf8(cp850);
}

// The seconds are passed on beside the local time because Rfc3339 works out the UTC offset from
// the difference between the two.
std::string Stamp(host::System& system, int64_t seconds, int32_t nanoseconds) {
  return Rfc3339(system.ToLocalTime(seconds), seconds, nanoseconds);
}

// Missing and CopyFailed give an empty reason. They are listed by name instead of under a default,
// so a new disposition has to be considered here as well.
std::string_view ReasonOf(Disposition disposition) {
  switch (disposition) {
    case Disposition::CopiedNotThereBefore:
      return "not_there_before";
    case Disposition::CopiedNewerDate:
      return "newer_date";
    case Disposition::CopiedNewerTime:
      return "newer_time";
    case Disposition::CopiedSameAnyway:
      return "all";
    case Disposition::SkippedSameVersions:
      return "same_versions";
    case Disposition::SkippedDestinationNewer:
      return "destination_is_newer";
    case Disposition::Missing:
    case Disposition::CopyFailed:
      break;
  }
  return "";
}

// What ended a copy that did not complete.
std::string CopyError(const CopyOutcome& copy) {
  // A copy that failed without stopping the run carries its failure directly. A stopped one holds
  // an exception, whose details can be read only by throwing it again.
  if (copy.kind != CopyOutcome::Kind::Stopped) return RecordErrorText(copy.failure);
  try {
    // Thrown and caught within this function, so the stop does not escape while its text is being
    // made. The tests below go from the most specific cause to the bare error number, and whatever
    // is not a RunStop ends in the general text at the bottom.
    copy.ResumeStop();
  } catch (const RunStop& stop) {
    if (stop.kind == RunStop::Kind::Signal) return "ended by signal " + std::to_string(stop.signal);
    if (stop.kind == RunStop::Kind::InputEnded) return "standard input ended";
    if (!stop.detail.empty()) return RecordErrorText(stop.detail);
    return ErrorMessage(stop.error);
  } catch (...) {
  }
  return "the run stopped";
}

// The members come out in the order they are set here, since Json is the ordered kind; moving a
// line changes the record's layout.
Json FileObject(host::System& system, const UpdateDecision& decision, std::string_view action) {
  const FoundFile& found = decision.found;
  Json object;
  object["event"] = "file";
  object["spec"] = Text(found.spec);
  object["name"] = Text(found.name);
  PutHostPath(object, "source", found.source.hostPath);
  PutHostPath(object, "dest", found.destHostPath);
  object["action"] = action;
  object["reason"] = ReasonOf(decision.disposition);
  object["size"] = found.size;
  const host::FileInfo& source = found.source.info;
  object["source_mtime"] = Stamp(system, source.mtimeSeconds, source.mtimeNanoseconds);
  // A destination that was not there has no time to show. The member is still written, as null, so
  // that each file object has the same basic members.
  if (found.destInfo.type == host::FileType::Missing) {
    object["dest_mtime"] = nullptr;
  } else {
    object["dest_mtime"] =
        Stamp(system, found.destInfo.mtimeSeconds, found.destInfo.mtimeNanoseconds);
  }
  return object;
}

std::string LineOf(const Json& object) {
  // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
  // the added one is the only real one. The false leaves non-ASCII characters as UTF-8. With
  // replace, a stray invalid byte becomes U+FFFD where the library would otherwise throw.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Both tests are needed: a name can be given while the channel is not open, before it is opened or
// after it is closed.
bool RecordNamed(Run& run) {
  return !run.options.recordFileName.empty() && run.frame.channels().IsOpen(kRecordChannel);
}

void Write(Run& run, const Json& object) {
  if (RecordNamed(run)) run.frame.channels().WriteNow(kRecordChannel, LineOf(object));
}

}  // namespace

std::string RecordErrorText(const FailureDetail& detail) {
  std::string line = FailureLine(detail);
  constexpr std::string_view kPrefix = "tovrinax: ";
  // The prefix is dropped only at the very start, and then all trailing line ends, so "tovrinax:
  // text\r\n" becomes "text".
  if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool PassedOverRecord::Wants(const std::string& hostDirectory) {
  // Asking counts as telling: insert reports true the first time a directory is seen and false
  // afterwards, so a caller must act on the first yes. The record is tested first, so a directory
  // asked about while none is open is not used up.
  return RecordNamed(run_) && told_.insert(hostDirectory).second;
}

void PassedOverRecord::PassedOver(const std::string& hostDirectory, std::string_view hostName,
                                  PassedOverWhy why) {
  RecordPassedOver(run_, host::JoinHostPath(hostDirectory, std::string(hostName)),
                   PassedOverText(why));
}

// A decision not to copy is "skipped" in a list-only run too; listOnly matters only for a file
// that would be copied.
std::string FileLine(host::System& system, const UpdateDecision& decision, bool listOnly) {
  const std::string_view action =
      !decision.Copies() ? "skipped" : (listOnly ? "would_copy" : "copied");
  return LineOf(FileObject(system, decision, action));
}

std::string FileLine(host::System& system, const UpdateDecision& decision,
                     const CopyOutcome& copy) {
  // A completed copy was really made, hence false for listOnly. Any other outcome becomes
  // "copy_failed" and keeps the reason that the decision gives.
  if (copy.kind == CopyOutcome::Kind::Completed) return FileLine(system, decision, false);
  Json object = FileObject(system, decision, "copy_failed");
  object["error"] = ValidUtf8(CopyError(copy));
  return LineOf(object);
}

void RecordStart(Run& run) {
  // Set before the test for a record, so the start time is there even if no record is being
  // written yet.
  run.startedAt = run.system.MonotonicMilliseconds();
  if (!RecordNamed(run)) return;
  const host::LocalTime now = run.system.Now();
  Json object;
  object["event"] = "start";
  object["version"] = kRecordVersion;
  // The clock is read once and converted back to epoch seconds, so the time and its offset belong
  // to the same moment.
  object["time"] = Rfc3339(now, run.system.FromLocalTime(now));
  PutHostPath(object, "control_card", run.frame.channels().HostPath(1));
  Json options = Json::array();
  // Begins after the word that names the control file, which has its own member above. Empty words
  // are left out.
  for (size_t i = run.options.controlFileWord + 1; i < run.words.size(); ++i) {
    if (!run.words[i].empty()) options.push_back(ValidUtf8(Text(run.words[i])));
  }
  object["options"] = std::move(options);
  object["list_only"] = run.options.listOnly == "Y";
  Write(run, object);
}

void RecordFile(Run& run, const UpdateDecision& decision) {
  if (RecordNamed(run)) {
    run.frame.channels().WriteNow(kRecordChannel,
                                  FileLine(run.system, decision, run.options.listOnly == "Y"));
  }
}

void RecordFile(Run& run, const UpdateDecision& decision, const CopyOutcome& copy) {
  if (!RecordNamed(run)) return;
  const std::string line = FileLine(run.system, decision, copy);
  if (copy.kind != CopyOutcome::Kind::Stopped) {
    // Here a failure to write is allowed to reach the caller, unlike after a stopped copy.
    run.frame.channels().WriteNow(kRecordChannel, line);
    return;
  }
  try {
    // Only a RunStop is swallowed, which leaves the caller free to resume the copy's own stop.
    // Other exceptions still pass through.
    run.frame.channels().WriteNow(kRecordChannel, line);
  } catch (const RunStop&) {
  }
}

void RecordMissing(Run& run, std::string_view spec) {
  if (!RecordNamed(run)) return;
  Json object;
  object["event"] = "missing";
  object["spec"] = Text(spec);
  // Resolved at the time of the call, so these are the directories the run has set at that moment.
  PutHostPath(object, "source_dir", run.dos.ResolveDirectory(run.sourceDir).hostPath);
  PutHostPath(object, "dest_dir", run.dos.ResolveDirectory(run.destDir).hostPath);
  Write(run, object);
}

void RecordExcluded(Run& run, std::string_view name, std::string_view sourceHostPath,
                    std::string_view pattern) {
  if (!RecordNamed(run)) return;
  Json object;
  object["event"] = "excluded";
  object["name"] = Text(name);
  PutHostPath(object, "source", sourceHostPath);
  // Upper-cased while still in code page 850, as the function works on those bytes; Text converts
  // the result afterwards.
  object["pattern"] = Text(host::Cp850UpperCase(pattern));
  Write(run, object);
}

void RecordPassedOver(Run& run, std::string_view sourceHostPath, std::string_view why) {
  if (!RecordNamed(run)) return;
  Json object;
  object["event"] = "passed_over";
  PutHostPath(object, "source", sourceHostPath);
  object["why"] = why;
  Write(run, object);
}

void RecordDirectory(Run& run, std::string_view destHostPath, DirectoryAction action,
                     std::string_view error) {
  if (!RecordNamed(run)) return;
  Json object;
  object["event"] = "directory";
  PutHostPath(object, "dest", destHostPath);
  // The error text is used for Failed alone and ignored for the other two actions.
  switch (action) {
    case DirectoryAction::Created:
      object["action"] = "created";
      break;
    case DirectoryAction::WouldCreate:
      object["action"] = "would_create";
      break;
    case DirectoryAction::Failed:
      object["action"] = "failed";
      object["error"] = ValidUtf8(error);
      break;
  }
  Write(run, object);
}

void RecordEnd(Run& run, int exitStatus) {
  if (!RecordNamed(run)) return;
  const UpdateCounters& counters = run.counters;
  Json object;
  object["event"] = "end";
  // RunProgram looks for a pending signal once more after the Run is gone, so the process can
  // still exit with 128 plus a signal instead of this status.
  object["exit_status"] = exitStatus;
  object["files_created"] = counters.created;
  object["files_updated"] = counters.updated;
  object["files_skipped"] = counters.skipped;
  object["bytes_copied"] = counters.bytesCopied;
  object["copies_failed"] = run.failedCopies;
  // Unsigned milliseconds from RecordStart's reading; 1500 of them are written as 1.5 seconds.
  const uint64_t elapsed = run.system.MonotonicMilliseconds() - run.startedAt;
  object["seconds"] = static_cast<double>(elapsed) / 1000.0;
  Write(run, object);
}

}  // namespace tvx
