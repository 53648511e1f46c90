#pragma once

#include <string>
#include <string_view>

#include "host/dosview/dos_view.h"

namespace tvx {

// What a line on standard error tells about a failure that the screen can only
// name: what failed, on which host path, and why. An empty what means there is
// nothing to tell beyond the screen's text.
struct FailureDetail {
  std::string what;      // code page 850: "copy to D:\DOCS\A.TXT", "open LIST.TXT"
  std::string hostPath;  // empty when no host path is concerned (an unmapped drive)
  std::string reason;    // "No space left on device", "drive D: is not mapped (TOVRINAX_DRIVES)"

  bool empty() const { return what.empty(); }
};

// The line: "tovrinax: " + what + ": " + host path + ": " + reason, ended by LF,
// in UTF-8; control characters are written as "?".
std::string FailureLine(const FailureDetail& detail);

// Any other line for standard error: "tovrinax: " + text (UTF-8), ended by LF;
// control characters are written as "?".
std::string StandardErrorLine(std::string_view text);

// A path too long for the host (host::kLongestHostPath), which is a bad name.
FailureDetail TooLongForHost(std::string what);

// A failure of a host call on a host path.
FailureDetail HostFailure(std::string what, std::string hostPath, int error);

enum class PathWanted { File, Directory };

// Why a DOS path does not lead to a file (readable, regular) or a directory of
// that name: the unmapped drive, or the first host path on the way that is
// missing, not a directory or refused. Asked only once a path has failed.
FailureDetail ExplainPath(host::DosView& dos, std::string what, std::string_view dosPath,
                          PathWanted wanted);

}  // namespace tvx
