#pragma once

#include <cstdint>
#include <string_view>

namespace tvx {

struct Run;
struct FailureDetail;

enum CopyStatus : int16_t {
  CopyRefused = -1,
  CopyDone = 0,
  CopyInProgress = 1,
  CopyReplaced = -2,
};

inline constexpr int64_t kCopyBlockSize = 12000;

// Copies sourcePath to destPath in blocks, showing the percentage where the
// cursor stands, and gives the copy the source's stamp. replaceFlag "Y" or "O"
// allows an existing destination to be replaced. A failed copy (status
// CopyInProgress) tells why in failure, when one is given.
void CopyFileKeepStamp(Run& run, std::string_view sourcePath, std::string_view destPath,
                       std::string_view replaceFlag, int16_t& status,
                       FailureDetail* failure = nullptr);

struct FoundFile;

// The same for a file that the update pass found: its source is the host file
// that the directory search found, not looked up again. CopyFound
// (copy_outcome.h) gives its outcome as one value.
void CopyFileKeepStamp(Run& run, const FoundFile& found, std::string_view replaceFlag,
                       int16_t& status, FailureDetail* failure = nullptr);

}  // namespace tvx
