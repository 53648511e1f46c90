#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/os/real_system.h"
#include "host/os/real_system_impl.h"

// Files made without a name (O_TMPFILE) and named when complete (linkat).
namespace host {

namespace {

#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Asks linkat to name the file "/": EEXIST tells that the file was reached,
// ENOENT that this way is closed (an old kernel without the privilege for a
// bare descriptor, or no /proc). Nothing is ever created.
bool LinkReaches(int fd, bool byDescriptor) {
  const int result =
      byDescriptor ? linkat(fd, "", AT_FDCWD, "/", AT_EMPTY_PATH)
                   : linkat(AT_FDCWD, ProcPathOf(fd).c_str(), AT_FDCWD, "/", AT_SYMLINK_FOLLOW);
  return result != 0 && errno == EEXIST;
}
#endif

}  // namespace

int RealSystem::OpenUnnamedAt(int directory, uint32_t permissions, int& fd) {
  fd = -1;
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
  using LinkWay = Impl::LinkWay;
  if (impl_->linkWay == LinkWay::None) return EOPNOTSUPP;
  const int opened = impl_->RetryMakingRoom([&] {
    return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                  static_cast<mode_t>(permissions & 07777));
  });
  if (opened < 0) return errno;
  if (impl_->linkWay == LinkWay::Unknown) {
    impl_->linkWay = LinkReaches(opened, true)    ? LinkWay::Descriptor
                     : LinkReaches(opened, false) ? LinkWay::Proc
                                                  : LinkWay::None;
    if (impl_->linkWay == LinkWay::None) {
      close(opened);
      return EOPNOTSUPP;
    }
  }
  fd = opened;
  return 0;
#else
  (void)directory;
  (void)permissions;
  return EOPNOTSUPP;
#endif
}

int RealSystem::LinkUnnamedAt(int fd, int directory, const std::string& name) {
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
  int error;
  uint64_t closedBefore;
  do {
    closedBefore = impl_->closer->Closed();
    const int result =
        impl_->linkWay == Impl::LinkWay::Descriptor
            ? linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH)
            : linkat(AT_FDCWD, ProcPathOf(fd).c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
    error = result == 0 ? 0 : errno;
  } while (impl_->RoomAfterReleasing(error, closedBefore));
  return error;
#else
  (void)fd;
  (void)directory;
  (void)name;
  return EOPNOTSUPP;
#endif
}

}  // namespace host
