#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/channels.h"
#include "console/channels_impl.h"
#include "console/run_error.h"
#include "fileservices/failure_detail.h"

// Opening channels: by DOS name in the four modes (the name's rules, the
// sharing rule, each mode's host open, where an append starts), and the copy's
// opens: its source by host path, its temporary file in the destination
// directory held open.
namespace tvx {
namespace {

constexpr size_t kAppendTailLength = 128;
constexpr uint32_t kNewFileMode = 0666;

// Write access refused: the binary mode then tries with less. A running
// program's file refuses writing too.
bool Refused(int error) {
  // Success (0) and errors such as ENOENT give false, so OpenBinary tries again only when access
  // was the obstacle.
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

}  // namespace

// What is at the path that output, append or binary opens.
struct Channels::WriteTarget {
  // The defaults describe a path where nothing stands yet: the open will make a regular file that
  // its owner may write.
  bool exists = false;
  bool regular = true;
  bool ownerWritable = true;
};

bool Channels::Shared(const host::FileInfo& info, ChannelMode mode) const {
  for (const auto& channel : table_) {
    if (!channel || channel->identity != info.identity) continue;
    if (IsTextOutput(mode) || IsTextOutput(channel->mode)) return true;
  }
  return false;
}

void Channels::OpenChannel(std::string_view name, int channel, ChannelMode mode, Where where) {
  const std::string dosName = TrimTrailingBlanks(name);
  if (dosName.empty()) Fail(RunError::BadFileNameOrNumber, where);
  RequireFree(channel, where);

  if (mode == ChannelMode::Input) {
    // Opening for input changes nothing, so it takes the view's answer to the
    // existence test asked just before (the control card file's) instead of
    // looking again.
    const host::ResolvedPath& source = dos_.Query(dosName);
    RequireReachable(source, dosName, mode, where);
    host::FileInfo opened;
    OpenForInput(source, dosName, channel, opened, IfGone::Stops, where);
    return;
  }

  const host::ResolvedPath target = dos_.Resolve(dosName);
  RequireReachable(target, dosName, mode, where);
  const WriteTarget found = InspectWriteTarget(target, dosName, mode, where);
  auto record = std::make_unique<Channel>();
  record->dosName = dosName;
  record->hostPath = target.hostPath;
  record->mode = mode;
  record->regular = found.regular;
  if (const int error = OpenForWriting(found, *record); error != 0) {
    Fail(RunErrorForHostError(error, RunError::PathNotFound), where,
         Told("open", dosName, target.hostPath, error));
  }
  if (!found.exists) dos_.NoteCreated(target.hostDirectory, target.hostName);
  host::FileInfo info;
  if (system_.FileStat(record->fd, info) == 0) {
    record->identity = info.identity;
    record->regular = info.type == host::FileType::Regular;
  }
  const bool appendToText = mode == ChannelMode::Append && record->regular && info.size > 0;
  Slot(channel) = std::move(record);
  if (appendToText) PlaceAppendAtTextEnd(channel, info.size, where);
}

void Channels::RequireReachable(const host::ResolvedPath& resolved, const std::string& dosName,
                                ChannelMode mode, const Where& where) {
  switch (resolved.status) {
    case host::PathStatus::Found:
      return;
    case host::PathStatus::Missing:
      if (mode == ChannelMode::Input) {
        Fail(RunError::FileNotFound, where, Told("open", dosName, resolved.hostPath, ENOENT));
      }
      return;
    case host::PathStatus::NoPath:
    case host::PathStatus::NoDrive:
      // A drive letter that is not mapped fails as a missing path does.
      Fail(RunError::PathNotFound, where,
           ExplainPath(dos_, What("open", dosName), dosName, PathWanted::File));
    case host::PathStatus::BadName:
      Fail(RunError::BadFileName, where);
    case host::PathStatus::TooLong:
      Fail(RunError::BadFileName, where, TooLongForHost(What("open", dosName)));
  }
}

Channels::WriteTarget Channels::InspectWriteTarget(const host::ResolvedPath& target,
                                                   const std::string& dosName, ChannelMode mode,
                                                   const Where& where) {
  WriteTarget found;
  // RequireReachable has already stopped the other cases, so what returns here is a missing file,
  // described by the defaults.
  if (target.status != host::PathStatus::Found) return found;
  host::FileInfo info;
  if (const int error = system_.Stat(target.hostPath, info); error != 0) {
    // Gone since the view found it: made anew.
    if (error != ENOENT) {
      Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
           Told("open", dosName, target.hostPath, error));
    }
    return found;
  }
  found.exists = true;
  if (info.type == host::FileType::Directory) {
    Fail(RunError::PathFileAccessError, where, Told("open", dosName, target.hostPath, EISDIR));
  }
  // Must be settled before the open, since output truncates as it opens and would empty a file
  // that another channel still holds.
  if (Shared(info, mode)) {
    Fail(RunError::FileAlreadyOpen, where, {What("open", dosName), target.hostPath, kAlreadyOpen});
  }
  found.regular = info.type == host::FileType::Regular;
  // Root may write anything; a file whose owner may not write is read-only
  // all the same.
  found.ownerWritable = !found.regular || info.ownerWritable;
  // Binary is let through: OpenBinary then opens the file for reading only.
  if (IsTextOutput(mode) && !found.ownerWritable) {
    Fail(RunError::PathFileAccessError, where, Told("open", dosName, target.hostPath, EACCES));
  }
  return found;
}

int Channels::OpenForWriting(const WriteTarget& found, Channel& record) {
  // A FIFO or device must never hold the run up while it is opened.
  const unsigned special = found.regular ? 0u : unsigned{host::kOpenNonBlocking};
  switch (record.mode) {
    case ChannelMode::Input:  // OpenForInput's
      return 0;
    case ChannelMode::Output:
      record.canWrite = true;
      return system_.Open(record.hostPath,
                          host::kOpenWrite | host::kOpenCreate |
                              (found.regular ? unsigned{host::kOpenTruncate} : 0u) | special,
                          kNewFileMode, record.fd);
    case ChannelMode::Append:
      // Append needs read access as well, because PlaceAppendAtTextEnd reads the file's tail. A
      // FIFO or device has no tail and is opened for writing only.
      record.canRead = found.regular;
      record.canWrite = true;
      return system_.Open(record.hostPath,
                          (found.regular ? unsigned{host::kOpenRead} : 0u) | host::kOpenWrite |
                              host::kOpenCreate | special,
                          kNewFileMode, record.fd);
    case ChannelMode::Binary:
      return OpenBinary(found, special, record);
  }
  return 0;
}

int Channels::OpenBinary(const WriteTarget& found, unsigned special, Channel& record) {
  // Tries read and write, then write only, then read only, and canRead and canWrite record which
  // one held. Starting from EACCES sends a file its owner may not write straight to the last try.
  // A file that may be written but not read succeeds at the second.
  int error = EACCES;
  if (found.ownerWritable) {
    error = system_.Open(record.hostPath,
                         host::kOpenRead | host::kOpenWrite | host::kOpenCreate | special,
                         kNewFileMode, record.fd);
    record.canRead = record.canWrite = true;
    if (Refused(error)) {
      error = system_.Open(record.hostPath, host::kOpenWrite | host::kOpenCreate | special,
                           kNewFileMode, record.fd);
      record.canRead = false;
    }
  }
  // Reading alone makes sense only for a file that exists, so this try does not create one; for a
  // missing file the refusal is returned.
  if (Refused(error) && found.exists) {
    error = system_.Open(record.hostPath, host::kOpenRead | special, 0, record.fd);
    record.canRead = true;
    record.canWrite = false;
  }
  return error;
}

// Only the last 128 bytes are searched. For a file of 1000 bytes the tail starts at 872; a Ctrl-Z
// at index 100 of it cuts the file to 972 bytes, and new text begins there. A file of 50 bytes is
// searched whole, and an earlier Ctrl-Z outside the tail is not noticed.
void Channels::PlaceAppendAtTextEnd(int channel, int64_t size, const Where& where) {
  Channel& open = *Slot(channel);
  // New text goes over the first Ctrl-Z of the file's tail, and the file is
  // cut there so that no old bytes are left behind the new text.
  const int64_t tailLength = std::min<int64_t>(size, kAppendTailLength);
  std::string tail(static_cast<size_t>(tailLength), '\0');
  size_t have = 0;
  if (const int seekError = system_.Seek(open.fd, size - tailLength); seekError != 0) {
    FailClosing(channel, "open", seekError, where);
  }
  while (have < tail.size()) {
    size_t got = 0;
    if (const int readError = system_.Read(open.fd, tail.data() + have, tail.size() - have, got);
        readError != 0) {
      FailClosing(channel, "open", readError, where);
    }
    // The file may have become shorter since its size was taken; only the bytes really read are
    // searched below.
    if (got == 0) break;
    have += got;
  }
  int64_t end = size;
  const size_t ctrlZ = tail.substr(0, have).find(static_cast<char>(kCtrlZ));
  if (ctrlZ != std::string::npos) {
    end = size - tailLength + static_cast<int64_t>(ctrlZ);
    if (const int cutError = system_.Truncate(open.fd, end); cutError != 0) {
      FailClosing(channel, "open", cutError, where);
    }
  }
  // The descriptor stands where reading the tail stopped. After a cut that can lie past the new
  // end, and writing from there would leave a gap of zero bytes.
  if (const int seekError = system_.Seek(open.fd, end); seekError != 0) {
    FailClosing(channel, "open", seekError, where);
  }
  open.position = end;
}

int Channels::OpenSourceChannel(const host::ResolvedPath& source, int channel,
                                host::FileInfo& opened, Where where) {
  // Without a DOS name, a failure is told by the operation and the host path alone.
  return OpenForInput(source, {}, channel, opened, IfGone::Returned, where);
}

int Channels::OpenForInput(const host::ResolvedPath& source, const std::string& dosName,
                           int channel, host::FileInfo& opened, IfGone ifGone, const Where& where) {
  RequireFree(channel, where);
  if (source.info.type == host::FileType::Directory) {
    Fail(RunError::PathFileAccessError, where, Told("open", dosName, source.hostPath, EISDIR));
  }
  if (Shared(source.info, ChannelMode::Input)) {
    Fail(RunError::FileAlreadyOpen, where, {What("open", dosName), source.hostPath, kAlreadyOpen});
  }
  int fd = -1;
  if (const int error = system_.OpenForReading(source.hostPath, fd, opened); error != 0) {
    if (ifGone == IfGone::Returned && (error == ENOENT || error == ENOTDIR)) return error;
    Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
         Told("open", dosName, source.hostPath, error));
  }
  auto channelRecord = std::make_unique<Channel>();
  channelRecord->dosName = dosName;
  channelRecord->hostPath = source.hostPath;
  channelRecord->fd = fd;
  channelRecord->mode = ChannelMode::Input;
  channelRecord->canRead = true;
  channelRecord->regular = opened.type == host::FileType::Regular;
  channelRecord->identity = opened.identity;
  Slot(channel) = std::move(channelRecord);
  return 0;
}

int Channels::OpenUnnamedHostFile(const host::HeldDirectory& directory, int channel,
                                  uint32_t permissions, Where where) {
  RequireFree(channel, where);
  int fd = -1;
  if (const int error = system_.OpenUnnamedAt(directory.descriptor(), permissions, fd);
      error != 0) {
    return error;
  }
  HoldTemporaryFile(channel, directory.path(), fd);
  return 0;
}

int Channels::OpenNewHostFile(const host::HeldDirectory& directory, const std::string& name,
                              int channel, uint32_t permissions, Where where) {
  RequireFree(channel, where);
  const std::string hostPath = host::JoinHostPath(directory.path(), name);
  int fd = -1;
  const int error =
      system_.OpenAt(directory.descriptor(), name,
                     host::kOpenRead | host::kOpenWrite | host::kOpenCreate | host::kOpenExclusive,
                     permissions, fd);
  if (error == EEXIST) return EEXIST;
  if (error != 0) Fail(RunErrorForHostError(error), where, Told("create", {}, hostPath, error));
  dos_.NoteCreated(directory.path(), name);
  HoldTemporaryFile(channel, hostPath, fd);
  return 0;
}

void Channels::HoldTemporaryFile(int channel, const std::string& hostPath, int fd) {
  // The caller has checked the number with RequireFree. From here the channel owns fd, which
  // closing or discarding it releases. The record's defaults fit a new file: regular, so blocks
  // seek, and at position 0.
  auto opened = std::make_unique<Channel>();
  opened->hostPath = hostPath;
  opened->fd = fd;
  opened->mode = ChannelMode::Binary;
  opened->canRead = opened->canWrite = true;
  // Nothing else reaches a file without a name, or one just made under a
  // fresh name, so the sharing rule needs no identity for it.
  Slot(channel) = std::move(opened);
}

}  // namespace tvx
