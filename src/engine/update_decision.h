#pragma once

#include <cstdint>
#include <string>

#include "engine/disposition.h"
#include "engine/file_stamp.h"
#include "fileservices/file_services.h"
#include "host/dosview/dos_view.h"
#include "host/os/system.h"

namespace tvx {

// What the directory search found of one file and what the look-ups found of
// its destination: everything the update pass decides on, and everything a
// report of the file tells. (A field added here is also cleared by
// ClearKeepingBuffers, update_pass.cpp.)
struct FoundFile {
  std::string spec;  // the specification whose search found it
  std::string name;  // the 8.3 name or alias that the screen and the list show
  // DOS paths, as the copy's messages name them.
  std::string sourcePath;
  std::string destPath;
  // The source as the search step found it on the host, with its stat: a copy
  // opens it from there instead of looking sourcePath up again.
  host::ResolvedPath source;
  // A source found under its alias is compared with and copied to the entry
  // of its own host name in the directory of destPath, never to one found by
  // the alias. A source whose host name folds alike with another entry of its
  // directory is compared with and copied to the entry of exactly its host
  // name (ExactOnly), so that two such sources never meet one destination.
  bool destByHostName = false;
  host::HostNameMatch destMatch = host::HostNameMatch::ExactFirst;
  int64_t size = 0;
  FileStamp sourceStamp;
  // Taken only for a stamp that reads as an end of the DOS range (AtRangeEnd),
  // which is all the comparison needs them for; zero otherwise.
  HostTime sourceHostTime;
  bool destExists = false;   // a file that could be read
  std::string destHostPath;  // where it is on the host, or where a new file goes
  host::FileInfo destInfo;   // its stat as the look-up found it (type Missing: none)
  FileStamp destStamp;       // zero when it does not exist
  HostTime destHostTime;
};

// What the update pass decided about a file found.
struct UpdateDecision {
  FoundFile found;
  // One of the Copied or Skipped dispositions: what is done, and why.
  Disposition disposition = Disposition::SkippedSameVersions;

  bool Copies() const;
};

// The decision about a file found; all is /ALL, which copies a file even when
// its destination is not older. Looks at nothing but what it is given.
UpdateDecision DecideUpdate(FoundFile found, bool all);
// The same decision's disposition alone.
Disposition DispositionOf(const FoundFile& found, bool all);

}  // namespace tvx
