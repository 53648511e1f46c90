#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/os/file_identity.h"

// The host's files and directories, by host path (UTF-8 bytes) and by
// descriptor. Every call that can fail returns 0 or an errno value; nothing
// here throws.
namespace host {

enum class FileType { Missing, Regular, Directory, Other };

struct FileInfo {
  FileType type = FileType::Missing;
  bool ownerWritable = false;  // owner's write permission bit
  bool readable = false;       // this process may open it for reading
  uint32_t permissions = 0;    // the permission bits (mode & 07777)
  uint32_t owner = 0;          // user and group ids
  uint32_t group = 0;
  int64_t size = 0;
  int64_t allocatedBytes = -1;  // disk space taken, -1 when unknown; less than size when sparse
  int64_t mtimeSeconds = 0;     // seconds since the epoch
  int32_t mtimeNanoseconds = 0;
  int64_t ctimeSeconds = 0;  // the last change of its contents or its entry
  int32_t ctimeNanoseconds = 0;
  FileIdentity identity;
};

// Open flags; combine with |.
enum OpenFlags : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenCreate = 1u << 2,
  kOpenExclusive = 1u << 3,  // with kOpenCreate: fail with EEXIST when the name exists
  kOpenTruncate = 1u << 4,
  kOpenNonBlocking = 1u << 5,  // never wait on a FIFO or device when opening
  kOpenNoFollow = 1u << 6,     // a symbolic link as the last component fails (ELOOP)
};

// What a listing tells of an entry without a stat: the type that its
// directory entry carries, which some file systems leave unknown. A link is
// a link, whatever it leads to.
enum class ListedType : uint8_t { Unknown, Directory, Link, NoDirectory };

// For SetOwner: the id is left as it is.
inline constexpr uint32_t kUnchangedId = 0xFFFFFFFFu;

// The names of a directory kept in one block of characters, so that a big
// directory costs its names' bytes and four more per name.
class NameList {
 public:
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  void push_back(std::string_view name) {
    bytes_ += name;
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(from, ends_[i] - from);
  }
  void shrink_to_fit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

// Only StatAt, LstatAt and ListHeldDirectory, and the calls that make a new
// file from a descriptor held (OpenAt, FileStat, Lock, CopyRange, Read, Write,
// SetOwner, SetModificationTime, Duplicate, Close, UnlinkAt, OpenUnnamedAt,
// OpenDirectory, ListDirectory), may be called from a thread other than the
// one that runs the program, and they may be called while that one makes any
// other call. On another thread they let nothing go to make room.
// What holds descriptors for the program's own purposes (directories held
// open for looking names up) and can let them go: a host about to fail a call
// for want of descriptors (EMFILE, ENFILE) has every holder let go first and
// tries once more. Only calls that open by path or copy a descriptor ask, so
// a holder's descriptor is never let go under a call made relative to it; a
// descriptor that must stay (a directory that decides where writes go) is
// held by no DescriptorHolder.
class DescriptorHolder {
 public:
  // Lets every descriptor it holds go; whether there was any.
  virtual bool LetGo() = 0;

 protected:
  ~DescriptorHolder() = default;
};

class Files {
 public:
  virtual ~Files() = default;

  // Stat follows links; Lstat does not.
  virtual int Stat(const std::string& path, FileInfo& info) = 0;
  virtual int Lstat(const std::string& path, FileInfo& info) = 0;
  // The names of a directory in the directory's own order, without "." and "..".
  virtual int ListDirectory(const std::string& path, NameList& names) = 0;
  // The same, with what each entry's directory entry tells of its type
  // (types[i] for names[i]).
  virtual int ListDirectoryTyped(const std::string& path, NameList& names,
                                 std::vector<ListedType>& types) = 0;
  // The same of a directory held open (OpenDirectory). It may be called from
  // any thread, as StatAt and LstatAt may; it fails, rather than ask the
  // holders to let go, when descriptors run short.
  virtual int ListHeldDirectory(int directory, NameList& names, std::vector<ListedType>& types) = 0;
  // The same a batch at a time, for a directory too big to hold all its names:
  // ReadListing appends up to most names (fewer only at the end, none when
  // the end was reached before); RewindListing starts
  // again from the first. A name made or removed while the directory is being
  // read may or may not be among those read.
  virtual int OpenListing(const std::string& path, int& listing) = 0;
  virtual int ReadListing(int listing, NameList& names, size_t most) = 0;
  virtual int RewindListing(int listing) = 0;
  virtual void CloseListing(int listing) = 0;
  // A directory held open so that the names in it are reached without walking
  // its path again; Close lets it go. Needs no read permission on the directory.
  virtual int OpenDirectory(const std::string& path, int& fd) = 0;
  // Stat and Lstat of a name inside a directory held open.
  virtual int StatAt(int directory, const std::string& name, FileInfo& info) = 0;
  virtual int LstatAt(int directory, const std::string& name, FileInfo& info) = 0;
  virtual int Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) = 0;
  virtual int Read(int fd, void* buffer, size_t count, size_t& got) = 0;
  // Read may return fewer bytes than asked (got 0 at the end). Write writes all
  // count bytes or fails; on failure written tells how many went out before it.
  virtual int Write(int fd, const void* buffer, size_t count, size_t& written) = 0;
  virtual int Seek(int fd, int64_t position) = 0;
  virtual int FileStat(int fd, FileInfo& info) = 0;
  virtual int Truncate(int fd, int64_t length) = 0;
  virtual int Close(int fd) = 0;
  // Closes fd soon, on another thread where the host has one, its answer
  // unheard: for a file whose close is a round trip (a network or FUSE file
  // system) and no longer tells anything.
  virtual void CloseAside(int fd) = 0;
  // A second descriptor of the same open file; what holds for one (position,
  // lock) holds for both, and the file stays open until both are closed.
  virtual int Duplicate(int fd, int& copy) = 0;
  // An exclusive lock on the open file (flock), without waiting: EWOULDBLOCK
  // while another open of the file holds one; another error when the file
  // system gives no locks. It goes with the last descriptor of that open.
  virtual int Lock(int fd) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // Replaces to when it exists. The replaced file may be let go of (its
  // blocks freed) on another thread after the call returns.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int SetPermissions(int fd, uint32_t permissions) = 0;
  // Gives the file another owner or group (kUnchangedId keeps one); EPERM when
  // this process may not. It may clear the set-user-ID and set-group-ID bits.
  virtual int SetOwner(int fd, uint32_t owner, uint32_t group) = 0;
  // Sets the modification time; the access time is left as it is.
  virtual int SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) = 0;
  virtual int SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                        int32_t nanoseconds) = 0;
  // Lets the kernel copy up to count bytes from in to out at their positions.
  // ENOSYS, EXDEV, EINVAL or EOPNOTSUPP mean the caller must copy by hand.
  virtual int CopyRange(int in, int out, size_t count, size_t& copied) = 0;
  // Opens a file for reading and tells what the descriptor holds, in one call:
  // info.readable is true. It never waits on a FIFO or device, and is meant
  // for regular files: what is not one may be left non-blocking.
  virtual int OpenForReading(const std::string& path, int& fd, FileInfo& info) = 0;
  // Changes made inside a directory held open (OpenDirectory), by the name of
  // one of its entries: wherever the directory's path leads by now, they are
  // made in the directory that was opened.
  virtual int OpenAt(int directory, const std::string& name, unsigned flags, uint32_t createMode,
                     int& fd) = 0;
  virtual int UnlinkAt(int directory, const std::string& name) = 0;
  // Replaces to when it exists, as Rename does. Aside: the file replaced is
  // freed off the calling thread (its last close, which frees its blocks,
  // made by another), worth it on a local file system; Here: no look at it.
  enum class Freeing { Here, Aside };
  virtual int RenameAt(int directory, const std::string& from, const std::string& to,
                       Freeing replaced) = 0;
  // Gives from the name to only where no entry has it, in one step: EEXIST
  // when one has, which is kept. EINVAL (or ENOSYS) where the file system
  // cannot rename so; the caller then looks first and renames.
  virtual int RenameNewAt(int directory, const std::string& from, const std::string& to) = 0;
  // A new file without a name in the directory, open for reading and writing,
  // with the permission bits masked by the umask. It vanishes when closed
  // unless LinkUnnamedAt names it. Any error means the host cannot make one
  // there (EOPNOTSUPP, EISDIR, EINVAL, ENOENT on old systems).
  virtual int OpenUnnamedAt(int directory, uint32_t permissions, int& fd) = 0;
  // Gives a file from OpenUnnamedAt its name in a directory held open; EEXIST
  // when the name exists, which is never replaced.
  virtual int LinkUnnamedAt(int fd, int directory, const std::string& name) = 0;
  // A new directory in a directory held open, with the permission bits masked
  // by the umask; EEXIST when the name exists, which is left as it is.
  virtual int MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) = 0;
  // Holds the directory of that name inside a directory held open, as
  // OpenDirectory does; a symbolic link there is never followed (ELOOP), and
  // what is not a directory gives ENOTDIR.
  virtual int OpenDirectoryAt(int directory, const std::string& name, int& fd) = 0;

  // 0 when this process, by its effective user and group IDs, may make and
  // remove entries in a directory (faccessat with W_OK | X_OK and
  // AT_EACCESS); otherwise the error that making one there meets (EACCES,
  // EROFS, ENOENT). Root may write in any directory of a writable file system.
  virtual int MayWriteIn(const std::string& directory) = 0;

  // A holder that is asked to let go before a call fails for want of
  // descriptors, until it is removed. Only calls of the thread that runs the
  // program ask.
  virtual void AddDescriptorHolder(DescriptorHolder* holder) = 0;
  virtual void RemoveDescriptorHolder(DescriptorHolder* holder) = 0;
  // Whether the directory lies on a file system where a stat waits on a
  // network or on another process (NFS, SMB, FUSE and the like).
  virtual bool OnSlowFileSystem(const std::string& directory) = 0;
};

}  // namespace host
