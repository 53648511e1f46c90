/*
 * Turns what a tree walk does with directories into entries of the run's record, passing each on
 * to RecordDirectory or RecordPassedOver. The walk asks TellsDirectoriesLeftOut once per listing
 * and notes left-out subdirectories only if it said true.
 */
#include "engine/tree_events.h"

#include "engine/record_file.h"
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
  // Reached only by a value that is none of the enumerators.
  return "";
}

void NoteDirectoryCreated(Run& run, const std::string& dest) {
  RecordDirectory(run, dest, DirectoryAction::Created);
}

void NoteDirectoryWouldCreate(Run& run, const std::string& dest) {
  RecordDirectory(run, dest, DirectoryAction::WouldCreate);
}

void NoteDirectoryFailed(Run& run, const std::string& dest, std::string_view error) {
  RecordDirectory(run, dest, DirectoryAction::Failed, error);
}

bool TellsDirectoriesLeftOut(Run& run, const std::string& sourceDirectory) {
  // The null test comes first, so a directory is not marked as told while no record is written;
  // insert then yields true only for a path not yet in the set.
  return run.passedOverRecord != nullptr && run.leftOutTold.insert(sourceDirectory).second;
}

void NoteDirectoryLeftOut(Run& run, const std::string& source, DirectoryLeftOut why) {
  RecordPassedOver(run, source, DirectoryLeftOutText(why));
}

}  // namespace tvx
