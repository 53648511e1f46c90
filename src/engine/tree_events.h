#pragma once

#include <string>
#include <string_view>

namespace tvx {

struct Run;

// Why a tree run did not enter a subdirectory.
enum class DirectoryLeftOut {
  Hidden,
  Excluded,
  LinkToDirectory,
  OnTheWayDown,    // an ancestor's device and inode: a bind mount
  TheDestination,  // the directive pair's own destination directory
  NoUniqueAlias,   // a host name the program's text cannot name, without an alias
};

// The words a record gives for why.
std::string_view DirectoryLeftOutText(DirectoryLeftOut why);

// What a tree run does with directories, told as it happens (host paths), so
// that a record of the run can be kept; each is its one place.
void NoteDirectoryCreated(Run& run, const std::string& dest);
void NoteDirectoryWouldCreate(Run& run, const std::string& dest);
void NoteDirectoryFailed(Run& run, const std::string& dest, std::string_view error);
void NoteDirectoryLeftOut(Run& run, const std::string& source, DirectoryLeftOut why);
// Whether the subdirectories that a listing of this source directory leaves
// out are to be told: only while a record is written, and once per run (the
// first time the directory is listed), whatever the specification.
bool TellsDirectoriesLeftOut(Run& run, const std::string& sourceDirectory);

}  // namespace tvx
