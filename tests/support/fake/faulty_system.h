#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/os/system.h"
#include "support/fake/forwarding_system.h"

namespace host {

// A host that hands every call on to another one and notes the file operations
// the program makes, in order; any of them can be made to fail at its n-th
// call with a given error. A failed call does nothing (a failed Close still
// closes, as close(2) does).
class FaultySystem : public ForwardingSystem {
 public:
  enum class Call {
    Stat,
    Lstat,
    ListDirectory,
    OpenDirectory,
    StatAt,
    LstatAt,
    Open,
    Read,
    Write,
    Seek,
    FileStat,
    Truncate,
    Close,
    Duplicate,
    Lock,
    Unlink,
    Rename,
    SetPermissions,
    SetOwner,
    SetModificationTime,
    SetModificationTimeByPath,
    CopyRange,
    OpenForReading,
    OpenAt,
    UnlinkAt,
    RenameAt,
    OpenUnnamedAt,
    LinkUnnamedAt,
    MakeDirectoryAt,
    OpenDirectoryAt,
    RenameNewAt,
  };
  static constexpr size_t kCallKinds = static_cast<size_t>(Call::RenameNewAt) + 1;
  static std::string_view NameOf(Call call);

  explicit FaultySystem(System& inner) : ForwardingSystem(inner) {}

  // The file operations called so far.
  const std::vector<Call>& calls() const { return calls_; }
  // The nth call of the operation, counted from the first noted one (1 for
  // the first), fails with error; one such fault at a time.
  void FailCall(Call call, int nth, int error);
  bool faultHit() const { return hit_; }

  int Stat(const std::string& path, FileInfo& info) override;
  int Lstat(const std::string& path, FileInfo& info) override;
  int ListDirectory(const std::string& path, NameList& names) override;
  int ListDirectoryTyped(const std::string& path, NameList& names,
                         std::vector<ListedType>& types) override;
  int ListHeldDirectory(int directory, NameList& names, std::vector<ListedType>& types) override;
  // Noted and failed as ListDirectory; reading on is handed on as it is.
  int OpenListing(const std::string& path, int& listing) override;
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
  int MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) override;
  int OpenDirectoryAt(int directory, const std::string& name, int& fd) override;

 private:
  // Notes the call; the error it is to fail with, or 0.
  int Noted(Call call);

  std::vector<Call> calls_;
  std::vector<int> counts_ = std::vector<int>(kCallKinds, 0);
  Call failing_ = Call::Stat;
  int failingNth_ = 0;  // 0: no fault
  int failingError_ = 0;
  bool hit_ = false;
};

}  // namespace host
