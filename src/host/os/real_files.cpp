/*
 * Carries out the host's file and directory operations as thin layers over POSIX calls: a failure
 * comes back as an errno value, results through reference parameters. Opens by path and writes go
 * through RetryMakingRoom, so that a full disk or descriptor table first costs the program what it
 * holds for its own purposes. Batch listings live in impl_->listings between OpenListing and
 * CloseListing. The renames that may replace a file can hold it open across the call and pass it
 * to the closer, which then makes the last close.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>
#include <string>
#include <utility>

#include "host/os/real_system.h"
#include "host/os/real_system_impl.h"

// Files and directories of the POSIX host, by path and by descriptor.
namespace host {

// An O_PATH descriptor needs no read permission on the directory. It serves as the base of the *At
// calls but cannot itself be read, which is why ListHeldDirectory opens "." through it.
int RealSystem::OpenDirectory(const std::string& path, int& fd) {
  fd = -1;
#ifdef O_PATH
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  const int opened = impl_->RetryMakingRoom([&] { return open(path.c_str(), flags); });
  if (opened < 0) return errno;
  fd = opened;
  return 0;
}

// The kernel takes the process's umask off these permissions: 0777 under a umask of 022 makes a
// directory of 0755.
int RealSystem::MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) {
  return mkdirat(directory, name.c_str(), static_cast<mode_t>(permissions & 07777)) == 0 ? 0
                                                                                         : errno;
}

// O_NOFOLLOW with O_DIRECTORY makes a symbolic link of that name an error instead of leading out
// of the tree being walked.
int RealSystem::OpenDirectoryAt(int directory, const std::string& name, int& fd) {
  fd = -1;
  // Opened for reading where it may be, so that its owner can be set through
  // it; a directory this process may not read is still held, by its path.
  int opened = impl_->RetryMakingRoom([&] {
    return openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
#ifdef O_PATH
  // errno is still the open's own here, since RetryMakingRoom puts it back after trying to make
  // room.
  if (opened < 0 && errno == EACCES) {
    opened = impl_->RetryMakingRoom([&] {
      return openat(directory, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
  }
#endif
  if (opened < 0) return errno;
  fd = opened;
  return 0;
}

// On success the stream owns the descriptor, and closedir closes both. On failure nothing stays
// open and directory must not be used.
int RealSystem::Impl::OpenDirectoryStream(const std::string& path, DIR*& directory) {
  const int fd =
      RetryMakingRoom([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return errno;
  directory = fdopendir(fd);
  if (!directory) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    return error;
  }
  return 0;
}

namespace {

ListedType TypeOfEntry(const struct dirent& entry) {
#ifdef DT_UNKNOWN
  // Some file systems do not fill in d_type and give DT_UNKNOWN, so Unknown is an ordinary answer.
  // A link is told apart because it may lead to a directory; files, FIFOs, sockets and devices all
  // become NoDirectory.
  switch (entry.d_type) {
    case DT_UNKNOWN:
      return ListedType::Unknown;
    case DT_DIR:
      return ListedType::Directory;
    case DT_LNK:
      return ListedType::Link;
    default:
      return ListedType::NoDirectory;
  }
#else
  (void)entry;
  return ListedType::Unknown;
#endif
}

// Reads a directory stream to its end and closes it.
int ReadStream(DIR* directory, NameList& names, std::vector<ListedType>* types) {
  names.clear();
  if (types) types->clear();
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells which. It is
    // cleared before every call because the work on the previous entry may have set it.
    errno = 0;
    struct dirent* entry = readdir(directory);
    if (!entry) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names.push_back(name);
    // Pushed in step with names, so types[i] belongs to the i-th name.
    if (types) types->push_back(TypeOfEntry(*entry));
  }
  closedir(directory);
  if (error != 0) {
    // A listing cut short by an error is dropped whole, so that a partial one cannot pass for the
    // full directory.
    names.clear();
    if (types) types->clear();
  }
  return error;
}

}  // namespace

int RealSystem::Impl::ReadWholeDirectory(const std::string& path, NameList& names,
                                         std::vector<ListedType>* types) {
  names.clear();
  if (types) types->clear();
  DIR* directory = nullptr;
  if (const int error = OpenDirectoryStream(path, directory); error != 0) return error;
  return ReadStream(directory, names, types);
}

int RealSystem::ListDirectory(const std::string& path, NameList& names) {
  return impl_->ReadWholeDirectory(path, names, nullptr);
}

int RealSystem::ListDirectoryTyped(const std::string& path, NameList& names,
                                   std::vector<ListedType>& types) {
  return impl_->ReadWholeDirectory(path, names, &types);
}

int RealSystem::ListHeldDirectory(int directory, NameList& names, std::vector<ListedType>& types) {
  names.clear();
  types.clear();
  // Opening "." gives a descriptor with a read position of its own, which closedir can close while
  // the caller's stays open and unmoved.
  const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = fdopendir(fd);
  if (!stream) {
    const int error = errno;
    close(fd);
    return error;
  }
  return ReadStream(stream, names, &types);
}

int RealSystem::OpenListing(const std::string& path, int& listing) {
  listing = -1;
  DIR* directory = nullptr;
  if (const int error = impl_->OpenDirectoryStream(path, directory); error != 0) return error;
  const int fd = dirfd(directory);
  // The map owns the stream from here on, keyed by the descriptor it reads. The number is
  // therefore to be given up through CloseListing; Close would take the descriptor from under the
  // stream.
  impl_->listings[fd].reset(directory);
  listing = fd;
  return 0;
}

// Appends to names without clearing them. Returning 0 with fewer than most new names means the
// end: 250 entries read with most at 100 come as 100, 100 and 50. On an error the names already
// appended stay.
int RealSystem::ReadListing(int listing, NameList& names, size_t most) {
  auto it = impl_->listings.find(listing);
  if (it == impl_->listings.end()) return EBADF;
  for (size_t read = 0; read < most;) {
    errno = 0;
    struct dirent* entry = readdir(it->second.get());
    // At the end errno is still the 0 set above, so this one return serves both the end and a
    // failure.
    if (!entry) return errno;
    const char* name = entry->d_name;
    // Skipped before the count goes up, so "." and ".." do not use up the batch.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names.push_back(name);
    ++read;
  }
  return 0;
}

// The next ReadListing starts again at the first entry, and sees the directory as it is by then.
int RealSystem::RewindListing(int listing) {
  auto it = impl_->listings.find(listing);
  if (it == impl_->listings.end()) return EBADF;
  rewinddir(it->second.get());
  return 0;
}

// Erasing runs CloseStream on the stream; a number that is not in the map is ignored.
void RealSystem::CloseListing(int listing) {
  impl_->listings.erase(listing);
}

namespace {

// open(2)'s flags for the host's.
int OpenMode(unsigned flags) {
  int mode = 0;
  if ((flags & kOpenRead) && (flags & kOpenWrite)) {
    mode = O_RDWR;
  } else if (flags & kOpenWrite) {
    mode = O_WRONLY;
  } else if (flags & kOpenRead) {
    mode = O_RDONLY;
  } else {
    // Neither reading nor writing was asked for; OpenAt turns this into EINVAL before any system
    // call.
    return -1;
  }
  // O_CLOEXEC keeps the descriptor out of programs the process starts, and O_NOCTTY keeps an
  // opened terminal device from becoming its controlling terminal.
  mode |= O_CLOEXEC | O_NOCTTY;
  if (flags & kOpenCreate) mode |= O_CREAT;
  // O_EXCL without O_CREAT is undefined for ordinary files, so kOpenExclusive alone has no effect.
  if ((flags & kOpenCreate) && (flags & kOpenExclusive)) mode |= O_EXCL;
  if (flags & kOpenTruncate) mode |= O_TRUNC;
  if (flags & kOpenNonBlocking) mode |= O_NONBLOCK;
  if (flags & kOpenNoFollow) mode |= O_NOFOLLOW;
  return mode;
}

}  // namespace

int RealSystem::Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) {
  return OpenAt(AT_FDCWD, path, flags, createMode, fd);
}

int RealSystem::OpenAt(int directory, const std::string& name, unsigned flags, uint32_t createMode,
                       int& fd) {
  fd = -1;
  const int mode = OpenMode(flags);
  if (mode < 0) return EINVAL;
  const int opened = impl_->RetryMakingRoom([&] {
    return openat(directory, name.c_str(), mode, static_cast<mode_t>(createMode & 07777));
  });
  if (opened < 0) return errno;
  // Non-blocking was only for the open itself; reads and writes wait as usual.
  if (flags & kOpenNonBlocking) {
    const int status = fcntl(opened, F_GETFL);
    // O_NONBLOCK is cleared by writing back the other status flags unchanged. If that fails the
    // descriptor is closed and fd stays -1.
    if (status == -1 || fcntl(opened, F_SETFL, status & ~O_NONBLOCK) == -1) {
      const int error = errno;
      close(opened);
      return error;
    }
  }
  fd = opened;
  return 0;
}

// One read, which may give fewer bytes than count. Success with got at 0 means the end of the file
// when count is not 0.
int RealSystem::Read(int fd, void* buffer, size_t count, size_t& got) {
  got = 0;
  const ssize_t n = RetryInterrupted([&] { return read(fd, buffer, count); });
  if (n < 0) return errno;
  got = static_cast<size_t>(n);
  return 0;
}

// Goes on until all is written or a call fails, and written then tells how far it came. For 10
// bytes where 6 go out and the disk is full, the remaining 4 are tried again if the closer frees
// room; otherwise the result is ENOSPC with written at 6.
int RealSystem::Write(int fd, const void* buffer, size_t count, size_t& written) {
  written = 0;
  const char* bytes = static_cast<const char*>(buffer);
  while (written < count) {
    const ssize_t n =
        impl_->RetryMakingRoom([&] { return write(fd, bytes + written, count - written); });
    if (n < 0) return errno;
    // Without this a write that takes nothing would keep the loop turning for ever.
    if (n == 0) return EIO;
    written += static_cast<size_t>(n);
  }
  return 0;
}

int RealSystem::Seek(int fd, int64_t position) {
  if (lseek(fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(-1)) return errno;
  return 0;
}

int RealSystem::Truncate(int fd, int64_t length) {
  const int result = RetryInterrupted([&] { return ftruncate(fd, static_cast<off_t>(length)); });
  return result == 0 ? 0 : errno;
}

int RealSystem::Close(int fd) {
  // The descriptor is released even when close reports EINTR; retrying could
  // close a descriptor opened meanwhile.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

// Ownership passes to the closer, so the caller must not use or close fd afterwards.
void RealSystem::CloseAside(int fd) {
  impl_->closer->Close(OwnedDescriptor(*this, fd));
}

// The copy shares the file position with the original, so a Seek on either moves both. It is -1 on
// failure.
int RealSystem::Duplicate(int fd, int& copy) {
  copy = impl_->RetryMakingRoom([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
  return copy < 0 ? errno : 0;
}

// Does not wait: a lock held elsewhere gives EWOULDBLOCK at once. The lock belongs to the open
// file, so copies from Duplicate share it, and it lasts until the last of them is closed.
int RealSystem::Lock(int fd) {
  const int result = RetryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); });
  if (result == 0) return 0;
  return errno == EAGAIN ? EWOULDBLOCK : errno;
}

int RealSystem::Unlink(const std::string& path) {
  return UnlinkAt(AT_FDCWD, path);
}

// With flags of 0 a directory is refused, and a symbolic link is removed itself, not its target.
int RealSystem::UnlinkAt(int directory, const std::string& name) {
  return unlinkat(directory, name.c_str(), 0) == 0 ? 0 : errno;
}

int RealSystem::Rename(const std::string& from, const std::string& to) {
  // Not on a network file system, where a file replaced while it is open is
  // kept under a hidden name until then.
  OwnedDescriptor replaced = HoldReplaced(AT_FDCWD, to);
  if (replaced.IsOpen() && FileOnSlowFileSystem(replaced.get())) replaced.Reset();
  return RenameHolding(AT_FDCWD, from, to, std::move(replaced));
}

// While the descriptor is open, the file keeps its blocks after the rename takes its name away.
// O_NOFOLLOW holds a symbolic link itself, as that is what a rename replaces.
OwnedDescriptor RealSystem::HoldReplaced(int directory, const std::string& name) {
  // A path descriptor: no open of the file itself, no access needed.
#ifdef O_PATH
  return OwnedDescriptor(*this, ::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
#else
  (void)directory;
  (void)name;
  return OwnedDescriptor();
#endif
}

// Unlike Rename, this does not look at the file system: the caller decides through replaced.
int RealSystem::RenameAt(int directory, const std::string& from, const std::string& to,
                         Freeing replaced) {
  return RenameHolding(
      directory, from, to,
      replaced == Freeing::Aside ? HoldReplaced(directory, to) : OwnedDescriptor());
}

// Fails with EEXIST when the new name is taken, checked by the kernel in one step with the rename.
// Nothing is replaced, so nothing is held.
int RealSystem::RenameNewAt(int directory, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  int error;
  uint64_t closedBefore;
  do {
    closedBefore = impl_->closer->Closed();
    error = renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0
                ? 0
                : errno;
  } while (impl_->RoomAfterReleasing(error, closedBefore));
  return error;
#else
  (void)directory;
  (void)from;
  (void)to;
  return ENOSYS;
#endif
}

int RealSystem::RenameHolding(int directory, const std::string& from, const std::string& to,
                              OwnedDescriptor replaced) {
  // The file that the rename replaces, when held, has its last close, which
  // frees its blocks, made by the closer.
  int error;
  uint64_t closedBefore;
  do {
    // Read before each attempt, so that room the closer frees between the failure and the question
    // below still counts. Success ends the loop too, as 0 is none of the errors RoomAfterReleasing
    // acts on.
    closedBefore = impl_->closer->Closed();
    error = renameat(directory, from.c_str(), directory, to.c_str()) == 0 ? 0 : errno;
  } while (impl_->RoomAfterReleasing(error, closedBefore));
  if (error == 0 && replaced.IsOpen()) impl_->closer->Close(std::move(replaced));
  return error;
}

// The umask plays no part here, unlike when a file is created.
int RealSystem::SetPermissions(int fd, uint32_t permissions) {
  return fchmod(fd, static_cast<mode_t>(permissions & 07777)) == 0 ? 0 : errno;
}

// A change of owner may clear the set-user-ID and set-group-ID bits, so permissions that include
// them have to be set after it.
int RealSystem::SetOwner(int fd, uint32_t owner, uint32_t group) {
  return fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : errno;
}

int RealSystem::SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  return futimens(fd, times) == 0 ? 0 : errno;
}

int RealSystem::SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                          int32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  // With flags of 0 a symbolic link is followed and its target gets the stamp.
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

// Null offsets make the kernel use and advance both descriptors' own positions. copied may be less
// than count, so a full copy takes repeated calls; success with 0 copied means the input had no
// more to give.
int RealSystem::CopyRange(int in, int out, size_t count, size_t& copied) {
  copied = 0;
#ifdef __linux__
  const ssize_t n =
      impl_->RetryMakingRoom([&] { return copy_file_range(in, nullptr, out, nullptr, count, 0); });
  if (n < 0) return errno;
  copied = static_cast<size_t>(n);
  return 0;
#else
  (void)in;
  (void)out;
  (void)count;
  return ENOSYS;
#endif
}

int RealSystem::OpenForReading(const std::string& path, int& fd, FileInfo& info) {
  info = FileInfo();
  fd = -1;
  // Never waits on a FIFO or device put in the file's place; for a regular
  // file, the only kind the caller reads, non-blocking changes nothing.
  const int opened = impl_->RetryMakingRoom(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (opened < 0) return errno;
  fd = opened;
  struct stat st;
  // Asked of the descriptor, not the path, so info describes the file that was opened even if
  // another has taken its name since.
  if (fstat(fd, &st) != 0) {
    const int statError = errno;
    close(fd);
    fd = -1;
    return statError;
  }
  FillInfo(st, info);
  info.readable = true;
  return 0;
}

}  // namespace host
