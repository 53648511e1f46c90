#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/frame.h"
#include "engine/progress_screen.h"
#include "fileservices/file_services.h"
#include "host/dos_view.h"
#include "host/held_directory.h"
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
  int64_t missingCount = 0;
  // Copies that failed and that the run went on past (/C, failed_copies.h).
  int64_t failedCopies = 0;
  ProgressScreen progress;
};

// Runs the program on a command line; returns the exit status.
int RunProgram(host::System& system, std::string commandLine);

}  // namespace tvx
