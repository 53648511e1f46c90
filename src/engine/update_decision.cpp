/*
 * Turns what the look-ups found of a file and its destination into a disposition, which Copies
 * then reads as copy or skip.
 */
#include "engine/update_decision.h"

#include <utility>

namespace tvx {

Disposition DispositionOf(const FoundFile& found, bool all) {
  // Tested first: a missing destination's stamp is zero, no real date to compare.
  if (!found.destExists) return Disposition::CopiedNotThereBefore;
  switch (
      CompareStamps(found.sourceStamp, found.destStamp, found.sourceHostTime, found.destHostTime)) {
    case StampOrder::DestinationOlderDate:
      return Disposition::CopiedNewerDate;
    case StampOrder::DestinationOlderTime:
      return Disposition::CopiedNewerTime;
    case StampOrder::Same:
      return all ? Disposition::CopiedSameAnyway : Disposition::SkippedSameVersions;
    case StampOrder::DestinationNewer:
      break;
  }
  return all ? Disposition::CopiedSameAnyway : Disposition::SkippedDestinationNewer;
}

// Any disposition not listed here counts as a copy.
bool UpdateDecision::Copies() const {
  return disposition != Disposition::SkippedSameVersions &&
         disposition != Disposition::SkippedDestinationNewer;
}

UpdateDecision DecideUpdate(FoundFile found, bool all) {
  // Must be worked out before found is moved from.
  const Disposition disposition = DispositionOf(found, all);
  return {std::move(found), disposition};
}

}  // namespace tvx
