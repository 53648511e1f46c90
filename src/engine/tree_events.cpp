#include "engine/tree_events.h"

#include "engine/run.h"

namespace tvx {

std::string_view DirectoryLeftOutText(DirectoryLeftOut why) {
  switch (why) {
    case DirectoryLeftOut::Hidden:
      return "hidden";
    case DirectoryLeftOut::Excluded:
      return "excluded";
    case DirectoryLeftOut::LinkToDirectory:
      return "link to a directory";
    case DirectoryLeftOut::OnTheWayDown:
      return "already on the way down";
    case DirectoryLeftOut::TheDestination:
      return "the destination itself";
    case DirectoryLeftOut::NoUniqueAlias:
      return "no unique alias";
  }
  return "";
}

// The run keeps no record yet; these are where one is written.
void NoteDirectoryCreated(Run&, const std::string&) {}
void NoteDirectoryWouldCreate(Run&, const std::string&) {}
void NoteDirectoryFailed(Run&, const std::string&, std::string_view) {}
void NoteDirectoryLeftOut(Run&, const std::string&, DirectoryLeftOut) {}

}  // namespace tvx
