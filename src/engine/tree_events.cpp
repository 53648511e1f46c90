#include "engine/tree_events.h"

#include "engine/run.h"

namespace tvx {

std::string_view PassedOverWhy(PassedOver why) {
  switch (why) {
    case PassedOver::Hidden:
      return "hidden";
    case PassedOver::Excluded:
      return "excluded";
    case PassedOver::LinkToDirectory:
      return "link to a directory";
    case PassedOver::OnTheWayDown:
      return "already on the way down";
    case PassedOver::TheDestination:
      return "the destination itself";
    case PassedOver::NoHostForm:
      return "no unique alias";
  }
  return "";
}

// The run keeps no record yet; these are where one is written.
void NoteDirectoryCreated(Run&, const std::string&) {}
void NoteDirectoryWouldCreate(Run&, const std::string&) {}
void NoteDirectoryFailed(Run&, const std::string&, std::string_view) {}
void NotePassedOver(Run&, const std::string&, PassedOver) {}

}  // namespace tvx
