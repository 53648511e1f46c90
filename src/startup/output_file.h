#pragma once

#include <string_view>

#include "console/frame.h"
#include "fileservices/file_services.h"
#include "startup/run_options.h"

namespace tvx {

// The channel of the record file (/J).
inline constexpr int kRecordChannel = 3;

// Opens an output file on a channel (0: only prepares it) under the overwrite
// policy of options.overwriteMode, asking the user when it is empty.
void OpenOutputFile(std::string_view name, int channel, std::string_view appendAllowed,
                    const RunOptions& options, Frame& frame, FileServices& files);

// Opens the record file on kRecordChannel, made or emptied whatever the file
// list policy. A name that cannot be made, or that is the file list file or
// the control card file, ends the run with status 1 and its line on standard
// error.
void OpenRecordFile(std::string_view name, Frame& frame, FileServices& files);

}  // namespace tvx
