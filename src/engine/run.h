#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "console/frame.h"
#include "engine/file_stamp.h"
#include "engine/progress_screen.h"
#include "fileservices/file_services.h"
#include "fileservices/passed_over.h"
#include "host/concurrency/copy_ahead.h"
#include "host/dosview/dos_view.h"
#include "host/os/held_directory.h"
#include "host/os/system.h"
#include "startup/run_options.h"
#include "startup/word_splitter.h"

namespace tvx {

struct ExclusionList {
  std::array<std::string, 11> patterns;  // 1 to 10 used
  int16_t count = 0;
};

// Counters never wrap on this host: they are 64-bit.
struct UpdateCounters {
  int64_t created = 0;
  int64_t updated = 0;
  int64_t skipped = 0;
  int64_t bytesCopied = 0;
};

class TreeWalk;

// What a list-only tree run would have made in destination directories that
// it would make (host paths), which the walks of later specifications see as
// a real run sees what it made. Empty in every other run.
struct PlannedTree {
  struct Copy {
    host::FileInfo info;
    FileStamp stamp;
    HostTime hostTime;
  };
  std::unordered_set<std::string> directories;
  std::unordered_map<std::string, Copy> copies;
};

// Where a tree run's search stands below the directive's directories: the
// subdirectories' host names (code page 850), each ended by "\", as the view
// finds them in the source and in the destination, and the directories as the
// screen rows and the file list file show them. Empty outside a tree run.
struct TreePlace {
  std::string sourceNames;
  std::string destNames;
  std::string sourceShown;
  std::string destShown;
  // The destination directory of the search is not made yet (in a list-only
  // run: would be made): every file of it is missing there.
  bool destMissing = false;
};

// One run's object graph, created by main (or a test) and passed by reference.
struct Run {
  Run(host::System& system, std::string commandLine);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  host::System& system;
  host::DosView dos;
  FileServices files;
  Frame frame;
  std::string commandLine;  // code page 850, a-z upper-cased

  RunOptions options;
  WordArray words;
  std::string sourceDir;
  std::string destDir;
  ExclusionList exclusions;
  UpdateCounters counters;
  // The destination directory of the search under way (with the
  // specification's directory part), held open while it lasts: every copy it
  // makes goes there.
  host::HeldDirectory destinationDirectory;
  TreePlace place;
  // The tree walk under way (held by it, only while it lasts), which makes the
  // destination directories it has not made yet.
  TreeWalk* treeWalk = nullptr;
  // The new files being made ahead for the search under way, into
  // destinationDirectory (copies_ahead.h); nullptr when none are.
  host::CopyAhead* copyAhead = nullptr;
  PlannedTree plannedTree;
  int64_t missingCount = 0;
  uint64_t startedAt = 0;  // MonotonicMilliseconds when the run began: the record's seconds
  // While a record is written: what the searches pass over goes into it.
  std::unique_ptr<PassedOverEntries> passedOverRecord;
  // While a record is written: the source directories whose subdirectories
  // left out it has told, so that each is told once per run.
  std::unordered_set<std::string> leftOutTold;
  // Copies that failed and that the run went on past (/C, failed_copies.h).
  int64_t failedCopies = 0;
  ProgressScreen progress;
};

// The directories of the file at hand as the screen rows and the file list
// file show them.
inline std::string_view ShownSourceDir(const Run& run) {
  return run.treeWalk != nullptr ? std::string_view(run.place.sourceShown) : run.sourceDir;
}
inline std::string_view ShownDestDir(const Run& run) {
  return run.treeWalk != nullptr ? std::string_view(run.place.destShown) : run.destDir;
}

// Runs the program on a command line; returns the exit status.
int RunProgram(host::System& system, std::string commandLine);

// The exit status of a run that ended with status when a terminating signal
// (0: none) is found pending just before the process exits: 128 + the signal,
// unless the run already ended by a signal. A script must never read success
// from a run that a signal interrupted.
int StatusWithSignal(int status, int signal);

}  // namespace tvx
