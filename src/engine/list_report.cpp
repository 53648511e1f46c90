/*
 * Builds the text of the file list's lines and writes them to the run's list channel. Every line
 * is laid out by one helper, so a listed file, a failed copy and a specification without files
 * share the same columns. The functions that return a string touch no run; the reporting ones take
 * the columns from the run, and do nothing when it names no list file.
 */
#include "engine/list_report.h"

#include "console/picture.h"
#include "console/run_stop.h"
#include "engine/run.h"

namespace tvx {
namespace {

constexpr int kListChannel = 2;

constexpr std::string_view kNormalLine =
    "\\           \\ \\                   \\ \\                   \\ \\                    \\";
// The numbers follow the order of the values in Line: source date and seconds, then destination
// date and seconds. Seconds since midnight stay below 86,400, so six digits hold them.
constexpr std::string_view kFullLine =
    "\\           \\ \\                   \\ \\                   \\ \\                    \\"
    " (S)D=###,### T=###,###  (D)D=###,### T=###,###";

std::string Line(const ListColumns& columns, std::string_view name, Disposition disposition,
                 const FileStamp& source, const FileStamp& dest) {
  const std::string_view text = DispositionText(disposition);
  if (!columns.full) {
    return FormatPicture(kNormalLine, {name, columns.sourceDir, columns.destDir, text});
  }
  return FormatPicture(kFullLine,
                       {name, columns.sourceDir, columns.destDir, text, int64_t{source.dateSerial},
                        int64_t{source.seconds}, int64_t{dest.dateSerial}, int64_t{dest.seconds}});
}

// ListColumns holds views, not copies, so the result is used within the call and not kept.
ListColumns ColumnsOf(const Run& run) {
  return {ShownSourceDir(run), ShownDestDir(run), run.options.full == "Y"};
}

bool ListFileNamed(const Run& run) {
  return !run.options.listFileName.empty();
}

void Write(Run& run, const std::string& line) {
  run.frame.channels().WriteLine(kListChannel, line);
}

}  // namespace

std::string ListLine(const ListColumns& columns, const UpdateDecision& decision) {
  const FoundFile& found = decision.found;
  return Line(columns, found.name, decision.disposition, found.sourceStamp, found.destStamp);
}

std::string ListLine(const ListColumns& columns, const UpdateDecision& decision,
                     const CopyOutcome& copy) {
  // Any other kind, a stopped copy included, replaces the decision's disposition but still shows
  // the stamps that were compared.
  if (copy.kind == CopyOutcome::Kind::Completed) return ListLine(columns, decision);
  const FoundFile& found = decision.found;
  return Line(columns, found.name, Disposition::CopyFailed, found.sourceStamp, found.destStamp);
}

std::string MissingLine(const ListColumns& columns, std::string_view spec) {
  // No file means no stamps: under /FULL all four numbers are zero.
  return Line(columns, spec, Disposition::Missing, FileStamp{}, FileStamp{});
}

void ReportFile(Run& run, const UpdateDecision& decision) {
  if (ListFileNamed(run)) Write(run, ListLine(ColumnsOf(run), decision));
}

void ReportFile(Run& run, const UpdateDecision& decision, const CopyOutcome& copy) {
  if (!ListFileNamed(run)) return;
  const std::string line = ListLine(ColumnsOf(run), decision, copy);
  if (copy.kind != CopyOutcome::Kind::Stopped) {
    Write(run, line);
    return;
  }
  // Only RunStop is swallowed here. After a completed or failed copy, the write above lets it
  // through.
  try {
    Write(run, line);
  } catch (const RunStop&) {
  }
}

void ReportMissing(Run& run, std::string_view spec) {
  if (ListFileNamed(run)) Write(run, MissingLine(ColumnsOf(run), spec));
}

}  // namespace tvx
