/*
 * Deletes in three passes: collect the matches, check each one, then unlink them. The search runs
 * to its end in its own scope, so it is gone before the directory changes. The view of the
 * directory is told of each removal.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/channels.h"
#include "console/channels_impl.h"
#include "console/run_error.h"
#include "fileservices/directory_search.h"

// Deleting the files that a name with wildcards matches.
namespace tvx {

void Channels::DeleteFile(std::string_view name, Where where) {
  const std::string dosName = TrimTrailingBlanks(name);
  if (dosName.empty()) Fail(RunError::BadFileNameOrNumber, where);
  std::vector<DirEntry> matches;
  {
    DirectorySearch search(dos_);
    int16_t status = search.First(dosName, 0);
    // Any other status ends the search, so a search that finds nothing leaves the list empty and
    // stops the run below.
    while (status == kSearchFound) {
      matches.push_back(search.entry());
      status = search.Next();
    }
  }
  if (matches.empty()) Fail(RunError::FileNotFound, where);
  // Every match is checked before any is deleted, so a refusal deletes nothing.
  for (const DirEntry& match : matches) {
    host::FileInfo info;
    if (const int error = system_.Stat(match.hostPath, info); error != 0) {
      Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
           Told("delete", dosName, match.hostPath, error));
    }
    for (const auto& channel : table_) {
      // Files are compared by identity, not by name, against every open channel.
      if (channel && channel->identity == info.identity) {
        Fail(RunError::FileAlreadyOpen, where,
             {What("delete", dosName), match.hostPath, kAlreadyOpen});
      }
    }
    // No host call has failed here, so EACCES is supplied for the detail.
    if (!info.ownerWritable || (match.attribute & kAttributeReadOnly) != 0) {
      Fail(RunError::PathFileAccessError, where, Told("delete", dosName, match.hostPath, EACCES));
    }
  }
  for (const DirEntry& match : matches) {
    // A failure here stops the run with the earlier matches already deleted.
    if (const int error = system_.Unlink(match.hostPath); error != 0) {
      Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
           Told("delete", dosName, match.hostPath, error));
    }
    std::string directory;
    std::string hostName;
    SplitHostPath(match.hostPath, directory, hostName);
    dos_.NoteRemoved(directory, hostName);
  }
}

}  // namespace tvx
