#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/os/system.h"

namespace host {

namespace fake {
struct Place;
struct Node;
}  // namespace fake

// An in-memory host for tests: a file tree rooted at "/", scripted keys, a
// settable clock (local time is UTC), captured standard output, fault injection,
// and a record of what the program created, renamed and removed. Paths are
// normalised by their text: "a/../b" is "b" whether or not "a" exists. The
// owner's permission bits count as for an ordinary user who owns every entry
// (the real host as root ignores them): read to read a file or list a
// directory, write to write a file or to make, remove or rename entries in a
// directory. Links are only those that AddLink makes, and directories have no
// search bit. A directory handle (OpenDirectory) stays on the directory it was
// opened on: the *At calls find their names there, whatever its path leads to
// since.
class FakeSystem : public System {
 public:
  FakeSystem();
  ~FakeSystem() override;

  // Building the tree. Parent directories are created as needed.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const std::string& contents, int64_t mtimeSeconds = 0,
               uint32_t permissions = 0644);
  // A FIFO-like entry (FileType::Other) with no reader: reading gives end of
  // file at once; opening it for writing fails with ENXIO.
  void AddSpecial(const std::string& path);
  void SetPermissionsOf(const std::string& path, uint32_t permissions);
  void SetModificationTimeOf(const std::string& path, int64_t seconds, int32_t nanoseconds = 0);
  // Unreadable whatever the bits say, as if someone else owned it; files and
  // directories.
  void SetUnreadable(const std::string& path, bool unreadable = true);
  void SetOwnerOf(const std::string& path, uint32_t owner, uint32_t group);
  // A symbolic link to target (absolute, or relative to the link's
  // directory) that belongs to owner. Stat, opens, listings and every
  // component of a path follow it; Lstat, unlink and rename do not.
  void AddLink(const std::string& path, const std::string& target, uint32_t owner);
  // The file tells less disk space than its size, as a file with holes does.
  void MarkSparse(const std::string& path);

  // Inspecting it.
  bool Exists(const std::string& path) const;
  std::string Contents(const std::string& path) const;
  FileInfo InfoOf(const std::string& path) const;
  std::vector<std::string> Names(const std::string& directory) const;  // directory order
  // Every entry under the root, parents before their children, in directory
  // order: its absolute path, what a stat says and (for a file) its bytes.
  void VisitTree(const std::function<void(const std::string& path, const FileInfo& info,
                                          const std::string& contents)>& visit) const;

  // What the program did, in order.
  std::vector<std::string> created;
  std::vector<std::string> removed;
  std::vector<std::string> renamed;  // "from -> to"
  // Every change made to the entries of a directory (making, linking,
  // renaming, removing), as the call reached them: through a directory handle
  // (relative) or by a path from the root or the working directory.
  struct Change {
    std::string call;       // "Open", "OpenAt", "UnlinkAt", ...
    bool relative = false;  // made through a directory handle
    std::string path;       // where: the handle's path and the name, or the path
  };
  std::vector<Change> changes;
  int listDirectoryCalls = 0;
  int openCalls = 0;
  int statCalls = 0;               // Stat, Lstat, StatAt and LstatAt
  int OpenFileCount() const;       // file descriptors not yet closed
  int OpenDirectoryCount() const;  // directory handles and listings not yet closed

  // Surroundings.
  void SetCurrentDirectory(const std::string& path);
  void SetEnvironment(const std::string& name, const std::string& value);
  void SetNow(const LocalTime& time);  // also the stamp of files the program creates or writes
  void AdvanceMilliseconds(uint64_t milliseconds);
  void SetUmask(uint32_t mask);
  void SetProcessorCount(int count);
  // Directories at or below path count as on a slow file system; the entries
  // there at the time are on a device of their own.
  void SetSlowFileSystem(const std::string& path);
  // Who the program runs as (1000, group 1000, unprivileged at first); what it
  // makes belongs to that user and group. Only a privileged process gives a
  // file away; any other may give its own files one of its groups.
  void SetIdentity(uint32_t user, uint32_t group, std::vector<uint32_t> otherGroups = {},
                   bool privileged = false);
  void SetStdinTerminal(bool terminal);
  // A terminal on standard output is 80 by 25 unless a test sets its size.
  void SetStdoutTerminal(bool terminal);
  void SetStdoutTerminalSize(int columns, int rows);
  // Keys are read one byte at a time; once they are used up ReadKeyByte gives
  // None, or End after EndKeys().
  void QueueKeys(const std::string& bytes);
  void EndKeys();
  const std::string& StdoutBytes() const;
  void ClearStdout();
  // Standard error as written; whether it is the terminal of standard output
  // (not at first).
  const std::string& StderrBytes() const;
  void ClearStderr();
  void SetStderrSharesStdoutTerminal(bool shares);
  void RaiseSignal(int signal);

  // Faults: the next operations of a kind fail with an errno value. Stat covers
  // Stat and Lstat (not FileStat); Read and Write also cover CopyRange; SetTime
  // covers both ways of setting the time; Open covers OpenAt, OpenForReading
  // and OpenUnnamedAt; Unlink and Rename cover their At forms. A failed Close still frees the
  // descriptor.
  enum class Op {
    Open,
    Read,
    Write,
    Close,
    Unlink,
    Rename,
    Stat,
    ListDirectory,
    SetTime,
    Link,
    MakeDirectory,
  };
  void FailNext(Op op, int error, int times = 1);
  // Total bytes that files may hold; a write past it writes what fits and then
  // fails with ENOSPC (written says how much went in). Negative: no limit.
  void SetDiskCapacity(int64_t bytes);
  // CopyRange gives ENOSYS unless enabled.
  void EnableCopyRange(bool enabled);
  // OpenUnnamedAt gives EOPNOTSUPP when disabled (enabled at first).
  void EnableUnnamedFiles(bool enabled);
  // Lock gives ENOLCK when disabled, as some network file systems do (enabled
  // at first).
  void EnableLocks(bool enabled);
  // A rename or the link of an unnamed file stamps the file with the clock's
  // time, as some FUSE file systems do (off at first).
  void StampOnRename(bool enabled);
  // Listings tell no entry's type (ListedType::Unknown), as some file systems
  // do not (off at first: each entry's own type).
  void ListTypesUnknown(bool unknown);
  // Descriptors, directory handles and listings together are at most this
  // many: one more fails with EMFILE once the holders have let go (negative,
  // as at first: no limit).
  void SetDescriptorLimit(int most);

  int Stat(const std::string& path, FileInfo& info) override;
  int Lstat(const std::string& path, FileInfo& info) override;
  int ListDirectory(const std::string& path, NameList& names) override;
  int ListDirectoryTyped(const std::string& path, NameList& names,
                         std::vector<ListedType>& types) override;
  int ListHeldDirectory(int directory, NameList& names, std::vector<ListedType>& types) override;
  int OpenListing(const std::string& path, int& listing) override;
  int ReadListing(int listing, NameList& names, size_t most) override;
  int RewindListing(int listing) override;
  void CloseListing(int listing) override;
  int OpenDirectory(const std::string& path, int& fd) override;
  int StatAt(int directory, const std::string& name, FileInfo& info) override;
  int LstatAt(int directory, const std::string& name, FileInfo& info) override;
  int Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) override;
  int Read(int fd, void* buffer, size_t count, size_t& got) override;
  int Write(int fd, const void* buffer, size_t count, size_t& written) override;
  int Seek(int fd, int64_t position) override;
  int FileStat(int fd, FileInfo& info) override;
  int Truncate(int fd, int64_t length) override;
  int Close(int fd) override;
  void CloseAside(int fd) override { Close(fd); }
  int Duplicate(int fd, int& copy) override;
  int Lock(int fd) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SetPermissions(int fd, uint32_t permissions) override;
  int SetOwner(int fd, uint32_t owner, uint32_t group) override;
  int SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) override;
  int SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                int32_t nanoseconds) override;
  int CopyRange(int in, int out, size_t count, size_t& copied) override;
  int OpenForReading(const std::string& path, int& fd, FileInfo& info) override;
  int OpenAt(int directory, const std::string& name, unsigned flags, uint32_t createMode,
             int& fd) override;
  int UnlinkAt(int directory, const std::string& name) override;
  int RenameAt(int directory, const std::string& from, const std::string& to,
               Freeing replaced) override;
  int RenameNewAt(int directory, const std::string& from, const std::string& to) override;
  int OpenUnnamedAt(int directory, uint32_t permissions, int& fd) override;
  int LinkUnnamedAt(int fd, int directory, const std::string& name) override;
  void AddDescriptorHolder(DescriptorHolder* holder) override;
  void RemoveDescriptorHolder(DescriptorHolder* holder) override;
  // As the owner's write bit of the directory says.
  int MayWriteIn(const std::string& directory) override;
  int MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) override;
  int OpenDirectoryAt(int directory, const std::string& name, int& fd) override;

  // Not safe for several threads at once: wrap it in a SerializedSystem
  // (support/serialized_system.h) to let the look-ahead's threads at it. It
  // has one processor unless told otherwise, so by default nothing looks
  // ahead.
  int ProcessorCount() override;
  bool OnSlowFileSystem(const std::string& directory) override;
  std::thread NewThread(std::function<void()> work) override;

  std::string CurrentDirectory() override;
  std::optional<std::string> Environment(const std::string& name) override;
  uint32_t Umask() override;
  uint32_t EffectiveUser() override;

  LocalTime Now() override;
  LocalTime ToLocalTime(int64_t seconds) override;
  int64_t FromLocalTime(const LocalTime& time) override;
  uint64_t MonotonicMilliseconds() override;
  void SleepMilliseconds(int milliseconds) override;

  bool StdinIsTerminal() override;
  bool StdoutIsTerminal() override;
  TerminalSize StdoutTerminalSize() override;
  void WriteStdout(std::string_view bytes) override;
  void FlushStdout() override;
  bool StderrSharesStdoutTerminal() override;
  void WriteStderr(std::string_view bytes) override;
  KeyRead ReadKeyByte(unsigned char& byte) override;
  void WaitForKey(int milliseconds) override;
  int PendingSignal() override;

 private:
  // The parts of the calls by path and by directory handle that are the same.
  int OpenPlace(const fake::Place& place, unsigned flags, uint32_t createMode, int& fd);
  // Failed as Op::Stat; lookup finds the entry; a link itself is never readable.
  int StatPlace(FileInfo& info, bool linkItself, const std::function<int(fake::Place&)>& lookup);
  int RemoveEntry(const fake::Place& place);
  int MoveEntry(const fake::Place& source, const fake::Place& target);
  // A rename within one directory held open; replace: whether a file of the
  // new name may be replaced (else EEXIST). change names it in the record.
  int RenameWithin(int directory, const std::string& from, const std::string& to, bool replace,
                   const char* change);
  // What listings tell of the entries of a directory.
  void ListTypesOf(const fake::Node& directory, std::vector<ListedType>& types) const;

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
