#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/os/real_system.h"
#include "host/os/real_system_impl.h"

// What the POSIX host tells about an entry: its kind, size, stamp, identity and
// whether this process may read it.
namespace host {

namespace {

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  return FileType::Other;
}

// Read permission judged from the bits, for a descriptor not open for reading.
bool BitsAllowReading(const struct stat& st) {
  const uid_t user = geteuid();
  if (user == 0) return true;
  if (st.st_uid == user) return (st.st_mode & S_IRUSR) != 0;
  if (st.st_gid == getegid()) return (st.st_mode & S_IRGRP) != 0;
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
      if (groups[static_cast<size_t>(i)] == st.st_gid) return (st.st_mode & S_IRGRP) != 0;
    }
  }
  return (st.st_mode & S_IROTH) != 0;
}

// What faccessat would answer about reading, asked of the kernel only when the
// owner's own read bit does not settle it: the owner's bit is all the kernel
// looks at for its owner, ACLs or not.
bool MayRead(uid_t user, int directory, const char* name, const struct stat& st) {
  if (st.st_uid == user && (st.st_mode & S_IRUSR) != 0) return true;
  return faccessat(directory, name, R_OK, AT_EACCESS) == 0;
}

}  // namespace

void FillInfo(const struct stat& st, FileInfo& info) {
  info.type = TypeOf(st.st_mode);
  info.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.group = static_cast<uint32_t>(st.st_gid);
  info.size = static_cast<int64_t>(st.st_size);
  info.allocatedBytes = static_cast<int64_t>(st.st_blocks) * 512;
  info.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.mtimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  info.ctimeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  info.ctimeNanoseconds = static_cast<int32_t>(st.st_ctim.tv_nsec);
  info.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int RealSystem::Stat(const std::string& path, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  FillInfo(st, info);
  info.readable = MayRead(impl_->effectiveUser, AT_FDCWD, path.c_str(), st);
  return 0;
}

int RealSystem::Lstat(const std::string& path, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  FillInfo(st, info);
  info.readable = !S_ISLNK(st.st_mode) && MayRead(impl_->effectiveUser, AT_FDCWD, path.c_str(), st);
  return 0;
}

int RealSystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, 0) != 0) return errno;
  FillInfo(st, info);
  info.readable = MayRead(impl_->effectiveUser, directory, name.c_str(), st);
  return 0;
}

int RealSystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  FillInfo(st, info);
  info.readable =
      !S_ISLNK(st.st_mode) && MayRead(impl_->effectiveUser, directory, name.c_str(), st);
  return 0;
}

int RealSystem::MayWriteIn(const std::string& directory) {
  return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int RealSystem::FileStat(int fd, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  FillInfo(st, info);
  const int status = fcntl(fd, F_GETFL);
  const bool openForReading = status != -1 && (status & O_ACCMODE) != O_WRONLY;
  info.readable = openForReading || BitsAllowReading(st);
  return 0;
}

}  // namespace host
