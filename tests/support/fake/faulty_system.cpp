/*
 * Passes calls on to another System while logging and counting them by kind, and makes one chosen
 * call fail. A test arms the fault with a kind, a number and an error; each wrapper then asks
 * Noted first, and a nonzero answer goes straight back to the program without the call reaching
 * the host behind. Close is the exception and is passed on in either case. Wrappers with a
 * descriptor or count to hand back reset it before asking, so a failed call leaves no stale value
 * there.
 */
#include "support/fake/faulty_system.h"

namespace host {

// The table is indexed by the value of Call, so its order must match the enum's: a new kind needs
// its name at the same position in both. The views point to string literals and stay valid.
std::string_view FaultySystem::NameOf(Call call) {
  static constexpr std::string_view kNames[] = {
      "Stat",
      "Lstat",
      "ListDirectory",
      "OpenDirectory",
      "StatAt",
      "LstatAt",
      "Open",
      "Read",
      "Write",
      "Seek",
      "FileStat",
      "Truncate",
      "Close",
      "Duplicate",
      "Lock",
      "Unlink",
      "Rename",
      "SetPermissions",
      "SetOwner",
      "SetModificationTime",
      "SetModificationTimeByPath",
      "CopyRange",
      "OpenForReading",
      "OpenAt",
      "UnlinkAt",
      "RenameAt",
      "OpenUnnamedAt",
      "LinkUnnamedAt",
      "MakeDirectoryAt",
      "OpenDirectoryAt",
      "RenameNewAt",
  };
  return kNames[static_cast<size_t>(call)];
}

// Arms a single fault in place of any earlier one; nth 0 disarms it. The counts are not reset
// here, so nth includes calls already made: after three reads, nth 5 fails the second read from
// now, and nth 2 fails none.
void FaultySystem::FailCall(Call call, int nth, int error) {
  failing_ = call;
  failingNth_ = nth;
  failingError_ = error;
  hit_ = false;
}

// Logs the call before deciding, so the failed call is in the log and the counts too. Returns 0
// when the call should go ahead.
int FaultySystem::Noted(Call call) {
  calls_.push_back(call);
  // Counted before the comparison, so the first call of a kind is number 1.
  const int count = ++counts_[static_cast<size_t>(call)];
  // Only an exact match fails: with nth 2 the first call passes, the second fails and a retry as
  // the third passes again.
  if (failingNth_ == 0 || call != failing_ || count != failingNth_) return 0;
  hit_ = true;
  return failingError_;
}

// On the injected error info is left as the caller had it; this holds for the other stat calls
// too.
int FaultySystem::Stat(const std::string& path, FileInfo& info) {
  if (const int error = Noted(Call::Stat)) return error;
  return ForwardingSystem::Stat(path, info);
}

int FaultySystem::Lstat(const std::string& path, FileInfo& info) {
  if (const int error = Noted(Call::Lstat)) return error;
  return ForwardingSystem::Lstat(path, info);
}

int FaultySystem::ListDirectory(const std::string& path, NameList& names) {
  if (const int error = Noted(Call::ListDirectory)) return error;
  return ForwardingSystem::ListDirectory(path, names);
}

// Counted as ListDirectory, like the held and the piecewise listing, so one fault covers every way
// of starting a listing. A ListDirectory followed by an OpenListing makes the latter number 2.
int FaultySystem::ListDirectoryTyped(const std::string& path, NameList& names,
                                     std::vector<ListedType>& types) {
  if (const int error = Noted(Call::ListDirectory)) return error;
  return ForwardingSystem::ListDirectoryTyped(path, names, types);
}

int FaultySystem::ListHeldDirectory(int directory, NameList& names,
                                    std::vector<ListedType>& types) {
  if (const int error = Noted(Call::ListDirectory)) return error;
  return ForwardingSystem::ListHeldDirectory(directory, names, types);
}

// Only the opening is counted as a listing here, however many reads follow it.
int FaultySystem::OpenListing(const std::string& path, int& listing) {
  listing = -1;
  if (const int error = Noted(Call::ListDirectory)) return error;
  return ForwardingSystem::OpenListing(path, listing);
}

int FaultySystem::OpenDirectory(const std::string& path, int& fd) {
  fd = -1;
  if (const int error = Noted(Call::OpenDirectory)) return error;
  return ForwardingSystem::OpenDirectory(path, fd);
}

int FaultySystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  if (const int error = Noted(Call::StatAt)) return error;
  return ForwardingSystem::StatAt(directory, name, info);
}

int FaultySystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  if (const int error = Noted(Call::LstatAt)) return error;
  return ForwardingSystem::LstatAt(directory, name, info);
}

// On the injected error nothing is opened, created or truncated, whatever the flags ask for.
int FaultySystem::Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) {
  fd = -1;
  if (const int error = Noted(Call::Open)) return error;
  return ForwardingSystem::Open(path, flags, createMode, fd);
}

// The position of the file does not move on an injected error, so a retry reads the same bytes.
int FaultySystem::Read(int fd, void* buffer, size_t count, size_t& got) {
  got = 0;
  if (const int error = Noted(Call::Read)) return error;
  return ForwardingSystem::Read(fd, buffer, count, got);
}

// An injected failure is a whole one: written is 0 and no bytes reach the file. It never stands
// for a partial write.
int FaultySystem::Write(int fd, const void* buffer, size_t count, size_t& written) {
  written = 0;
  if (const int error = Noted(Call::Write)) return error;
  return ForwardingSystem::Write(fd, buffer, count, written);
}

int FaultySystem::Seek(int fd, int64_t position) {
  if (const int error = Noted(Call::Seek)) return error;
  return ForwardingSystem::Seek(fd, position);
}

// A kind of its own, so a fault set on Stat does not touch a stat through a descriptor.
int FaultySystem::FileStat(int fd, FileInfo& info) {
  if (const int error = Noted(Call::FileStat)) return error;
  return ForwardingSystem::FileStat(fd, info);
}

int FaultySystem::Truncate(int fd, int64_t length) {
  if (const int error = Noted(Call::Truncate)) return error;
  return ForwardingSystem::Truncate(fd, length);
}

// The descriptor is closed even when the call is to fail, so the program must not close it again
// and none leaks. The injected error wins over the result of the real close.
int FaultySystem::Close(int fd) {
  const int error = Noted(Call::Close);
  const int closed = ForwardingSystem::Close(fd);
  return error != 0 ? error : closed;
}

// On failure the original descriptor stays open and is still the caller's to close.
int FaultySystem::Duplicate(int fd, int& copy) {
  copy = -1;
  if (const int error = Noted(Call::Duplicate)) return error;
  return ForwardingSystem::Duplicate(fd, copy);
}

int FaultySystem::Lock(int fd) {
  if (const int error = Noted(Call::Lock)) return error;
  return ForwardingSystem::Lock(fd);
}

int FaultySystem::Unlink(const std::string& path) {
  if (const int error = Noted(Call::Unlink)) return error;
  return ForwardingSystem::Unlink(path);
}

// An injected failure leaves both names as they were.
int FaultySystem::Rename(const std::string& from, const std::string& to) {
  if (const int error = Noted(Call::Rename)) return error;
  return ForwardingSystem::Rename(from, to);
}

int FaultySystem::SetPermissions(int fd, uint32_t permissions) {
  if (const int error = Noted(Call::SetPermissions)) return error;
  return ForwardingSystem::SetPermissions(fd, permissions);
}

int FaultySystem::SetOwner(int fd, uint32_t owner, uint32_t group) {
  if (const int error = Noted(Call::SetOwner)) return error;
  return ForwardingSystem::SetOwner(fd, owner, group);
}

int FaultySystem::SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) {
  if (const int error = Noted(Call::SetModificationTime)) return error;
  return ForwardingSystem::SetModificationTime(fd, seconds, nanoseconds);
}

// Counted apart from the call by descriptor: a test that wants both ways of setting the time to
// fail has to run once for each.
int FaultySystem::SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                            int32_t nanoseconds) {
  if (const int error = Noted(Call::SetModificationTimeByPath)) return error;
  return ForwardingSystem::SetModificationTimeByPath(path, seconds, nanoseconds);
}

// With copied at 0 and neither file touched, the caller can carry on by reading and writing from
// the same positions.
int FaultySystem::CopyRange(int in, int out, size_t count, size_t& copied) {
  copied = 0;
  if (const int error = Noted(Call::CopyRange)) return error;
  return ForwardingSystem::CopyRange(in, out, count, copied);
}

// Has its own count, so a fault on Open or OpenAt does not reach files opened this way.
int FaultySystem::OpenForReading(const std::string& path, int& fd, FileInfo& info) {
  fd = -1;
  if (const int error = Noted(Call::OpenForReading)) return error;
  return ForwardingSystem::OpenForReading(path, fd, info);
}

int FaultySystem::OpenAt(int directory, const std::string& name, unsigned flags,
                         uint32_t createMode, int& fd) {
  fd = -1;
  if (const int error = Noted(Call::OpenAt)) return error;
  return ForwardingSystem::OpenAt(directory, name, flags, createMode, fd);
}

int FaultySystem::UnlinkAt(int directory, const std::string& name) {
  if (const int error = Noted(Call::UnlinkAt)) return error;
  return ForwardingSystem::UnlinkAt(directory, name);
}

// Counted apart from RenameAt, so a test can fail the rename that must not replace a file without
// failing the one that may.
int FaultySystem::RenameNewAt(int directory, const std::string& from, const std::string& to) {
  if (const int error = Noted(Call::RenameNewAt)) return error;
  return ForwardingSystem::RenameNewAt(directory, from, to);
}

int FaultySystem::RenameAt(int directory, const std::string& from, const std::string& to,
                           Freeing replaced) {
  if (const int error = Noted(Call::RenameAt)) return error;
  return ForwardingSystem::RenameAt(directory, from, to, replaced);
}

int FaultySystem::OpenUnnamedAt(int directory, uint32_t permissions, int& fd) {
  fd = -1;
  if (const int error = Noted(Call::OpenUnnamedAt)) return error;
  return ForwardingSystem::OpenUnnamedAt(directory, permissions, fd);
}

// On an injected failure the file stays unnamed and fd stays open; closing it is still up to the
// caller.
int FaultySystem::LinkUnnamedAt(int fd, int directory, const std::string& name) {
  if (const int error = Noted(Call::LinkUnnamedAt)) return error;
  return ForwardingSystem::LinkUnnamedAt(fd, directory, name);
}

int FaultySystem::MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) {
  if (const int error = Noted(Call::MakeDirectoryAt)) return error;
  return ForwardingSystem::MakeDirectoryAt(directory, name, permissions);
}

// Separate from OpenDirectory, so a test can let the first directory open by path and fail a step
// down from it.
int FaultySystem::OpenDirectoryAt(int directory, const std::string& name, int& fd) {
  fd = -1;
  if (const int error = Noted(Call::OpenDirectoryAt)) return error;
  return ForwardingSystem::OpenDirectoryAt(directory, name, fd);
}

}  // namespace host
