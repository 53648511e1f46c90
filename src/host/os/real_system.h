#pragma once

#include <memory>

#include "host/os/owned_descriptor.h"
#include "host/os/system.h"

namespace host {

// The POSIX host. Construction installs the handlers of SIGINT, SIGTERM and
// SIGHUP (they only note the signal); the terminal is put into raw mode on the
// first key read and restored on destruction, at exit and on a fatal signal.
// Missing standard descriptors are opened on /dev/null, so that no file the
// program opens can take their place. Standard output is buffered in the
// process and reaches the descriptor at 64 KiB, on FlushStdout, before a wait
// for a key and on destruction.
class RealSystem : public System {
 public:
  RealSystem();
  ~RealSystem() override;
  RealSystem(const RealSystem&) = delete;
  RealSystem& operator=(const RealSystem&) = delete;

  // The host's last work before the process exits: the files that renames
  // replaced are let go of, standard output is flushed, the terminal and the
  // previous handlers are restored with the terminating signals held back, so
  // that none can end the process from here on. The number of a terminating
  // signal that arrived before or during this, or 0. Destruction then does
  // nothing more.
  int Finish();

  // Files.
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
  int Close(int fd) override;  // on any thread: the background closer closes through it
  void CloseAside(int fd) override;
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
  int MayWriteIn(const std::string& directory) override;
  int MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) override;
  int OpenDirectoryAt(int directory, const std::string& name, int& fd) override;
  bool OnSlowFileSystem(const std::string& directory) override;

  // Process.
  std::string CurrentDirectory() override;
  std::optional<std::string> Environment(const std::string& name) override;
  uint32_t Umask() override;
  uint32_t EffectiveUser() override;
  int ProcessorCount() override;
  std::thread NewThread(std::function<void()> work) override;
  int PendingSignal() override;

  // Clock.
  LocalTime Now() override;
  LocalTime ToLocalTime(int64_t seconds) override;
  int64_t FromLocalTime(const LocalTime& time) override;
  uint64_t MonotonicMilliseconds() override;
  void SleepMilliseconds(int milliseconds) override;

  // Terminal.
  bool StdinIsTerminal() override;
  bool StdoutIsTerminal() override;
  TerminalSize StdoutTerminalSize() override;
  void WriteStdout(std::string_view bytes) override;
  void FlushStdout() override;
  bool StderrSharesStdoutTerminal() override;
  void WriteStderr(std::string_view bytes) override;
  KeyRead ReadKeyByte(unsigned char& byte) override;
  void WaitForKey(int milliseconds) override;

 private:
  // The file of that name held for the closer, or none.
  OwnedDescriptor HoldReplaced(int directory, const std::string& name);
  int RenameHolding(int directory, const std::string& from, const std::string& to,
                    OwnedDescriptor replaced);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
