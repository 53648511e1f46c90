#pragma once

#include <string_view>

#include "console/frame.h"
#include "fileservices/file_services.h"
#include "startup/run_options.h"
#include "startup/word_splitter.h"

namespace tvx {

// Reads the command line text (already upper-cased a-z) into options; prints
// the help text or a stop message and ends the run where it must; opens the
// control card file on channel 1 and the file list file on channel 2.
void ParseCommandLine(std::string_view commandLine, RunOptions& options, WordArray& words,
                      Frame& frame, FileServices& files);

// Whether the command line asks for the version: its word loop reaches
// "--VERSION" before any other word that ends the run.
bool AsksForVersion(std::string_view commandLine);

// Prints "tovrinax " and the version as one line and ends the run.
[[noreturn]] void VersionAndEnd(Frame& frame);

}  // namespace tvx
