#pragma once

#include <string_view>

namespace tvx {

enum class Disposition {
  CopiedNotThereBefore,
  CopiedNewerDate,
  CopiedNewerTime,
  CopiedSameAnyway,
  SkippedSameVersions,
  SkippedDestinationNewer,
  Missing,
  // A copy that failed, or during which the run stopped or was interrupted:
  // the file list file never says a file was copied when it was not.
  CopyFailed,
};

// The text of a disposition, as the file list file writes it (before cutting).
constexpr std::string_view DispositionText(Disposition d) {
  switch (d) {
    case Disposition::CopiedNotThereBefore:
      return "Copied:  Not there before";
    case Disposition::CopiedNewerDate:
      return "Copied:  Newer date";
    case Disposition::CopiedNewerTime:
      return "Copied:  Newer time";
    case Disposition::CopiedSameAnyway:
      return "Copied:  Same anyway";
    case Disposition::SkippedSameVersions:
      return "Skipped: Same versions";
    case Disposition::SkippedDestinationNewer:
      return "Skipped: Destination is newer";
    case Disposition::Missing:
      return "Missing";
    case Disposition::CopyFailed:
      return "Copy failed";
  }
  return "";
}

}  // namespace tvx
