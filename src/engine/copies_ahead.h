#pragma once

#include <string_view>

#include "host/concurrency/copy_ahead.h"

namespace tvx {

struct Run;

// The new files of one search made ahead (host/concurrency/copy_ahead.h),
// from its start to its end on every way out: where the destination directory
// held for it lies on a file system on which every request waits (a network or
// FUSE one) and more than one thread is allowed. A stop discards what was made
// ahead and not put in place.
class CopiesAhead {
 public:
  // sourceDirectory: the DOS directory searched.
  CopiesAhead(Run& run, std::string_view sourceDirectory);
  ~CopiesAhead();
  CopiesAhead(const CopiesAhead&) = delete;
  CopiesAhead& operator=(const CopiesAhead&) = delete;

 private:
  Run& run_;
  host::CopyAhead ahead_;
};

}  // namespace tvx
