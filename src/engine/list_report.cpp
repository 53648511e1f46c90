/*
 * Formats one line of the file list from the run's current candidate, directories and disposition
 * text, and writes it to the list channel. The full option selects a longer picture that adds the
 * date serial and seconds of both stamps.
 */
#include "engine/list_report.h"

#include <string>

#include "console/picture.h"
#include "engine/run.h"

namespace tvx {
namespace {

constexpr int kListChannel = 2;

constexpr std::string_view kNormalLine =
    "\\           \\ \\                   \\ \\                   \\ \\                    \\";
// Starts with the same four text fields as the normal line, so the values given to either picture
// must keep that order, source numbers before destination numbers.
constexpr std::string_view kFullLine =
    "\\           \\ \\                   \\ \\                   \\ \\                    \\"
    " (S)D=###,### T=###,###  (D)D=###,### T=###,###";

}  // namespace

void WriteListEntry(Run& run, Disposition disposition) {
  const FileCandidate& candidate = run.candidate;
  const std::string_view name =
      disposition == Disposition::Missing ? run.currentSpec : candidate.name;
  const std::string_view text = DispositionText(disposition);
  std::string line;
  if (run.options.full == "Y") {
    line = FormatPicture(
        kFullLine,
        {name, run.sourceDir, run.destDir, text, int64_t{candidate.sourceStamp.dateSerial},
         int64_t{candidate.sourceStamp.seconds}, int64_t{candidate.destStamp.dateSerial},
         int64_t{candidate.destStamp.seconds}});
  } else {
    line = FormatPicture(kNormalLine, {name, run.sourceDir, run.destDir, text});
  }
  run.frame.channels().WriteLine(kListChannel, line);
}

}  // namespace tvx
