#include "engine/copies_ahead.h"

#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/temporary_file.h"

namespace tvx {

CopiesAhead::CopiesAhead(Run& run, std::string_view sourceDirectory)
    : run_(run), ahead_(run.system) {
  // A list-only run makes nothing; a tree run's directory still to be made
  // has nothing held for it yet.
  if (run.options.listOnly == "Y" || run.place.destMissing || run.copyAhead != nullptr) return;
  const host::HeldDirectory& destination = run.destinationDirectory;
  // On a local disk a copy costs little more than the wake-ups of threads
  // making it ahead would.
  if (!destination.IsOpen() || !destination.OnSlowFileSystem()) return;
  const int workers = host::CopyAhead::WorkersFor(run.system);
  if (workers < 1) return;
  // Files made ahead under temporary names may be left by a killed run for
  // a file that it then made itself, or that is never copied: every
  // temporary name there that nobody holds locked goes, not only those of the
  // files a run copies.
  std::vector<std::string> names;
  if (run.dos.NamesWithTemporaries(destination.path(), names) == 0) {
    TemporaryFile abandoned(run.system, run.dos, run.frame.channels());
    for (const std::string& name : names) abandoned.RemoveAbandoned(destination, name);
  }
  const host::ResolvedPath source = run.dos.ResolveDirectory(std::string(sourceDirectory));
  if (source.status != host::PathStatus::Found) return;
  if (ahead_.Begin(source.hostPath, destination.descriptor(), destination.path(), workers))
    run.copyAhead = &ahead_;
}

CopiesAhead::~CopiesAhead() {
  if (run_.copyAhead == &ahead_) run_.copyAhead = nullptr;
  ahead_.End();
}

}  // namespace tvx
