#pragma once

#include <string_view>

#include "console/frame.h"
#include "fileservices/file_services.h"
#include "startup/run_options.h"

namespace tvx {

// Opens an output file on a channel (0: only prepares it) under the overwrite
// policy of options.overwriteMode, asking the user when it is empty.
void OpenOutputFile(std::string_view name, int channel, std::string_view appendAllowed,
                    const RunOptions& options, Frame& frame, FileServices& files);

}  // namespace tvx
