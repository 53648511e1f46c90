#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/frame.h"
#include "engine/progress_screen.h"
#include "fileservices/file_services.h"
#include "host/dos_view.h"
#include "host/system.h"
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

struct FileStamp {
  int32_t dateSerial = 0;
  int32_t seconds = 0;
};

struct FileCandidate {
  std::string name;
  std::string sourcePath;
  std::string destPath;
  // The source as the directory search found it on the host, taken for a file
  // that is copied: the copy opens it from there instead of looking sourcePath
  // up again.
  host::ResolvedPath source;
  // A source found under its alias is compared with and copied to the entry
  // of its own host name in the directory of destPath, never to one found by
  // the alias.
  bool destByHostName = false;
  FileStamp sourceStamp;
  FileStamp destStamp;
  // Taken only for a stamp that reads as an end of the DOS range (AtRangeEnd),
  // which is all the comparison needs them for; otherwise left as they were.
  HostTime sourceHostTime;
  HostTime destHostTime;
  int64_t size = 0;
  std::string destExists = "N";
  std::string newer = "N";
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
  FileCandidate candidate;
  std::string currentSpec;  // the file specification being searched
  int64_t missingCount = 0;
  ProgressScreen progress;
};

// Runs the program on a command line; returns the exit status.
int RunProgram(host::System& system, std::string commandLine);

// The exit status of a run that ended with status when a terminating signal
// (0: none) is found pending just before the process exits: 128 + the signal,
// unless the run already ended by a signal. A script must never read success
// from a run that a signal interrupted.
int StatusWithSignal(int status, int signal);

}  // namespace tvx
