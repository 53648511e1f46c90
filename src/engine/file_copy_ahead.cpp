#include <algorithm>
#include <cstdint>

#include "engine/file_copy.h"
#include "engine/file_copy_impl.h"

// A copy that takes over the new file made ahead for it: only one made from
// the very source the copy opened, with what the copy itself would give it.
namespace tvx {
namespace {

// As the kernel copy goes: a look at the keyboard and the signals between
// two stretches.
constexpr int64_t kShownStretch = int64_t{16} << 20;

bool SameSource(const host::FileInfo& made, const host::FileInfo& opened) {
  return made.identity == opened.identity && made.size == opened.size &&
         made.mtimeSeconds == opened.mtimeSeconds &&
         made.mtimeNanoseconds == opened.mtimeNanoseconds &&
         made.ctimeSeconds == opened.ctimeSeconds &&
         made.ctimeNanoseconds == opened.ctimeNanoseconds;
}

}  // namespace

bool FileCopy::TakePrepared(const host::FileInfo& opened, const host::FileInfo& replaced) {
  host::CopyAhead* ahead = run_.copyAhead;
  // Only new files are made ahead, and only in the directory the search
  // holds.
  if (ahead == nullptr || replaced.type != host::FileType::Missing ||
      dest_.status == host::PathStatus::Found || directory_ != &run_.destinationDirectory) {
    return false;
  }
  host::PreparedFile file;
  if (!ahead->Take(finalName_, file)) return false;
  // The bits CreateTemporary gives a new file.
  const uint32_t permissions = opened.permissions & kPermissionBits & ~system_.Umask();
  if (!SameSource(file.source, opened) || file.permissions != permissions) {
    ahead->Discard(file);
    return false;
  }
  permissions_ = permissions;
  permissionsLater_ = false;
  temp_.RemoveAbandoned(*directory_, finalName_);
  temp_.Adopt(*directory_, finalName_, file.fd, file.tempName, file.made);
  return true;
}

void FileCopy::ShowPrepared(int64_t size) {
  for (int64_t shown = 0; shown < size;) {
    CheckSignal();
    const int64_t stretch = std::min(size - shown, kShownStretch);
    ShowBlockEnds(shown, shown + stretch, size);
    shown += stretch;
  }
}

}  // namespace tvx
