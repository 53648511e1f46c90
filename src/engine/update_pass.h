#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/update_decision.h"

namespace tvx {

struct Run;

// Searches the source directory for the specification and copies or skips every
// file found that no exclusion names.
void UpdateFileSpec(Run& run, std::string_view spec);

// The same in the directory where the run's place (a tree walk's) is: the
// number of files found. Nothing is reported when none is.
int64_t SearchFileSpec(Run& run, std::string_view spec);
// The line of a specification that matched no file, on the screen and in the
// file list file, with the run's directories.
void ReportMissingSpec(Run& run, std::string_view spec);

// What the entry that the search of spec last found is (name: as the screen
// shows it), and what the look-ups find of its destination.
FoundFile FindFile(Run& run, std::string_view spec, std::string name);
// The same into found, whose strings keep their buffers from the last file.
void FindFileInto(Run& run, std::string_view spec, std::string_view name, FoundFile& found);

}  // namespace tvx
