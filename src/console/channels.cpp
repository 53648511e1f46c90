#include "console/channels.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "console/run_error.h"
#include "console/run_stop.h"
#include "fileservices/directory_search.h"
#include "host/codepage.h"

namespace tvx {
namespace {

constexpr size_t kTextBufferSize = 512;
constexpr size_t kScanPieceSize = 65536;
constexpr size_t kAppendTailLength = 128;
constexpr unsigned char kCtrlZ = 26;
constexpr uint32_t kNewFileMode = 0666;
constexpr const char* kAlreadyOpen = "already open in this run";

// Write access refused: the binary mode then tries with less. A running
// program's file refuses writing too.
bool Refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

bool IsTextOutput(ChannelMode mode) {
  return mode == ChannelMode::Output || mode == ChannelMode::Append;
}

std::string TrimTrailingBlanks(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  return std::string(name.substr(0, end));
}

// What a failure on a channel tells: the operation and the DOS name (or the
// operation alone for a file the program reached by its host path).
std::string What(std::string_view operation, std::string_view dosName) {
  std::string what(operation);
  if (!dosName.empty()) {
    what += ' ';
    what += dosName;
  }
  return what;
}

FailureDetail Told(std::string_view operation, std::string_view dosName,
                   const std::string& hostPath, int error) {
  return HostFailure(What(operation, dosName), hostPath, error);
}

void SplitHostPath(const std::string& path, std::string& directory, std::string& name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory = std::string(1, '.');
    name = path;
    return;
  }
  // The root keeps its slash.
  directory = path.substr(0, slash == 0 ? 1 : slash);
  name = path.substr(slash + 1);
}

}  // namespace

struct Channels::Channel {
  std::string dosName;  // as opened; empty for a file opened by its host path
  std::string hostPath;
  int fd = -1;
  ChannelMode mode = ChannelMode::Input;
  bool canRead = false;
  bool canWrite = false;
  bool regular = true;  // a regular file: seekable, with a length
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t position = 0;  // of the next byte read or written
  // Input: the bytes read ahead, of which next is the first not yet taken.
  // Output and append: the text not yet written, which ends at position.
  std::string buffer;
  size_t next = 0;
  bool atEnd = false;  // input: the end of the file or a Ctrl-Z was met
};

Channels::Channels(host::System& system, host::DosView& dos) : system_(system), dos_(dos) {}

Channels::~Channels() {
  // Only reached when a run is torn down without ending (tests); the host
  // descriptors are not left open.
  for (auto& channel : table_) {
    if (channel) system_.Close(channel->fd);
  }
}

void Channels::Fail(RunError error, const Where& where, FailureDetail detail) {
  throw RunStop::ForError(error, where, std::move(detail));
}

void Channels::FailOn(const Channel& channel, std::string_view operation, int error,
                      const Where& where) {
  Fail(RunErrorForHostError(error), where,
       Told(operation, channel.dosName, channel.hostPath, error));
}

void Channels::FailClosing(int channel, std::string_view operation, int error, const Where& where) {
  FailureDetail detail = Told(operation, Slot(channel)->dosName, Slot(channel)->hostPath, error);
  system_.Close(Slot(channel)->fd);
  Slot(channel).reset();
  Fail(RunErrorForHostError(error), where, std::move(detail));
}

Channels::Channel& Channels::Require(int channel, const Where& where) {
  if (channel < 1 || channel > kLastChannel || !Slot(channel))
    Fail(RunError::BadFileNameOrNumber, where);
  return *Slot(channel);
}

bool Channels::Shared(const host::FileInfo& info, ChannelMode mode) const {
  for (const auto& channel : table_) {
    if (!channel || channel->device != info.device || channel->inode != info.inode) continue;
    if (IsTextOutput(mode) || IsTextOutput(channel->mode)) return true;
  }
  return false;
}

void Channels::OpenChannel(std::string_view name, int channel, ChannelMode mode, Where where) {
  if (channel < 1 || channel > kLastChannel) Fail(RunError::BadFileNameOrNumber, where);
  const std::string dosName = TrimTrailingBlanks(name);
  if (dosName.empty()) Fail(RunError::BadFileNameOrNumber, where);
  if (Slot(channel)) Fail(RunError::FileAlreadyOpen, where);

  // Opening for input changes nothing, so it takes the view's answer to the
  // existence test asked just before (the control card file's) instead of
  // looking again.
  host::ResolvedPath forChange;
  const host::ResolvedPath& resolved =
      mode == ChannelMode::Input ? dos_.Query(dosName) : (forChange = dos_.Resolve(dosName));
  switch (resolved.status) {
    case host::PathStatus::Found:
      break;
    case host::PathStatus::Missing:
      if (mode == ChannelMode::Input) {
        Fail(RunError::FileNotFound, where, Told("open", dosName, resolved.hostPath, ENOENT));
      }
      break;
    case host::PathStatus::NoPath:
    case host::PathStatus::NoDrive:
      // A drive letter that is not mapped fails as a missing path does.
      Fail(RunError::PathNotFound, where,
           ExplainPath(dos_, What("open", dosName), dosName, PathWanted::File));
    case host::PathStatus::BadName:
      Fail(RunError::BadFileName, where);
  }

  if (mode == ChannelMode::Input) {
    host::FileInfo opened;
    OpenForInput(resolved, dosName, channel, opened, IfGone::Stops, where);
    return;
  }

  bool exists = resolved.status == host::PathStatus::Found;
  bool regular = true;
  bool ownerWritable = true;
  if (exists) {
    host::FileInfo info;
    if (const int error = system_.Stat(resolved.hostPath, info); error != 0) {
      if (error != ENOENT) {
        Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
             Told("open", dosName, resolved.hostPath, error));
      }
      exists = false;
    } else {
      if (info.type == host::FileType::Directory) {
        Fail(RunError::PathFileAccessError, where,
             Told("open", dosName, resolved.hostPath, EISDIR));
      }
      if (Shared(info, mode)) {
        Fail(RunError::FileAlreadyOpen, where,
             {What("open", dosName), resolved.hostPath, kAlreadyOpen});
      }
      regular = info.type == host::FileType::Regular;
      // Root may write anything; a file whose owner may not write is read-only
      // all the same.
      ownerWritable = !regular || info.ownerWritable;
    }
  }
  if (IsTextOutput(mode) && !ownerWritable) {
    Fail(RunError::PathFileAccessError, where, Told("open", dosName, resolved.hostPath, EACCES));
  }

  // A FIFO or device must never hold the run up while it is opened.
  const unsigned special = regular ? 0u : unsigned{host::kOpenNonBlocking};
  int fd = -1;
  int error = 0;
  bool canRead = false;
  bool canWrite = false;
  switch (mode) {
    case ChannelMode::Input:  // opened above
      break;
    case ChannelMode::Output:
      error = system_.Open(resolved.hostPath,
                           host::kOpenWrite | host::kOpenCreate |
                               (regular ? unsigned{host::kOpenTruncate} : 0u) | special,
                           kNewFileMode, fd);
      canWrite = true;
      break;
    case ChannelMode::Append:
      error = system_.Open(resolved.hostPath,
                           (regular ? unsigned{host::kOpenRead} : 0u) | host::kOpenWrite |
                               host::kOpenCreate | special,
                           kNewFileMode, fd);
      canRead = regular;
      canWrite = true;
      break;
    case ChannelMode::Binary: {
      error = EACCES;
      if (ownerWritable) {
        error = system_.Open(resolved.hostPath,
                             host::kOpenRead | host::kOpenWrite | host::kOpenCreate | special,
                             kNewFileMode, fd);
        canRead = canWrite = true;
        if (Refused(error)) {
          error = system_.Open(resolved.hostPath, host::kOpenWrite | host::kOpenCreate | special,
                               kNewFileMode, fd);
          canRead = false;
        }
      }
      if (Refused(error) && exists) {
        error = system_.Open(resolved.hostPath, host::kOpenRead | special, 0, fd);
        canRead = true;
        canWrite = false;
      }
      break;
    }
  }
  if (error != 0) {
    Fail(RunErrorForHostError(error, RunError::PathNotFound), where,
         Told("open", dosName, resolved.hostPath, error));
  }
  if (!exists) dos_.NoteCreated(resolved.hostDirectory, resolved.hostName);

  auto opened = std::make_unique<Channel>();
  opened->dosName = dosName;
  opened->hostPath = resolved.hostPath;
  opened->fd = fd;
  opened->mode = mode;
  opened->canRead = canRead;
  opened->canWrite = canWrite;
  opened->regular = regular;
  host::FileInfo info;
  if (system_.FileStat(fd, info) == 0) {
    opened->device = info.device;
    opened->inode = info.inode;
    opened->regular = info.type == host::FileType::Regular;
  }
  Slot(channel) = std::move(opened);
  Channel& open = *Slot(channel);

  if (mode == ChannelMode::Append && open.regular && info.size > 0) {
    // New text goes over the first Ctrl-Z of the file's tail, and the file is
    // cut there so that no old bytes are left behind the new text.
    const int64_t tailLength = std::min<int64_t>(info.size, kAppendTailLength);
    std::string tail(static_cast<size_t>(tailLength), '\0');
    size_t have = 0;
    if (const int seekError = system_.Seek(fd, info.size - tailLength); seekError != 0) {
      FailClosing(channel, "open", seekError, where);
    }
    while (have < tail.size()) {
      size_t got = 0;
      if (const int readError = system_.Read(fd, tail.data() + have, tail.size() - have, got);
          readError != 0) {
        FailClosing(channel, "open", readError, where);
      }
      if (got == 0) break;
      have += got;
    }
    int64_t end = info.size;
    const size_t ctrlZ = tail.substr(0, have).find(static_cast<char>(kCtrlZ));
    if (ctrlZ != std::string::npos) {
      end = info.size - tailLength + static_cast<int64_t>(ctrlZ);
      if (const int cutError = system_.Truncate(fd, end); cutError != 0) {
        FailClosing(channel, "open", cutError, where);
      }
    }
    if (const int seekError = system_.Seek(fd, end); seekError != 0) {
      FailClosing(channel, "open", seekError, where);
    }
    open.position = end;
  }
}

int Channels::OpenSourceChannel(const host::ResolvedPath& source, int channel,
                                host::FileInfo& opened, Where where) {
  return OpenForInput(source, {}, channel, opened, IfGone::Returned, where);
}

int Channels::OpenForInput(const host::ResolvedPath& source, const std::string& dosName,
                           int channel, host::FileInfo& opened, IfGone ifGone, const Where& where) {
  if (channel < 1 || channel > kLastChannel) Fail(RunError::BadFileNameOrNumber, where);
  if (Slot(channel)) Fail(RunError::FileAlreadyOpen, where);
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
  channelRecord->device = opened.device;
  channelRecord->inode = opened.inode;
  Slot(channel) = std::move(channelRecord);
  return 0;
}

int Channels::OpenUnnamedHostFile(const std::string& hostDirectory, int channel,
                                  uint32_t permissions, Where where) {
  if (channel < 1 || channel > kLastChannel) Fail(RunError::BadFileNameOrNumber, where);
  if (Slot(channel)) Fail(RunError::FileAlreadyOpen, where);
  int fd = -1;
  if (const int error = system_.OpenUnnamed(hostDirectory, permissions, fd); error != 0) {
    return error;
  }
  // Nothing else can reach a file without a name, so it needs no identity for
  // the sharing rule.
  auto opened = std::make_unique<Channel>();
  opened->hostPath = hostDirectory;
  opened->fd = fd;
  opened->mode = ChannelMode::Binary;
  opened->canRead = opened->canWrite = true;
  Slot(channel) = std::move(opened);
  return 0;
}

int Channels::OpenNewHostFile(const std::string& hostPath, int channel, uint32_t permissions,
                              Where where) {
  if (channel < 1 || channel > kLastChannel) Fail(RunError::BadFileNameOrNumber, where);
  if (Slot(channel)) Fail(RunError::FileAlreadyOpen, where);
  int fd = -1;
  const int error = system_.Open(
      hostPath, host::kOpenRead | host::kOpenWrite | host::kOpenCreate | host::kOpenExclusive,
      permissions, fd);
  if (error == EEXIST) return EEXIST;
  if (error != 0) Fail(RunErrorForHostError(error), where, Told("create", {}, hostPath, error));
  std::string directory;
  std::string name;
  SplitHostPath(hostPath, directory, name);
  dos_.NoteCreated(directory, name);

  auto opened = std::make_unique<Channel>();
  opened->hostPath = hostPath;
  opened->fd = fd;
  opened->mode = ChannelMode::Binary;
  opened->canRead = opened->canWrite = true;
  // A file just made under a fresh name is no other channel's, and the
  // sharing rule needs no identity for it.
  Slot(channel) = std::move(opened);
  return 0;
}

bool Channels::HoldsFile(int channel, const host::FileInfo& info) const {
  return IsOpen(channel) && Slot(channel)->device == info.device &&
         Slot(channel)->inode == info.inode;
}

int Channels::FreeChannel() const {
  for (int channel = 1; channel <= kLastChannel; ++channel) {
    if (!Slot(channel)) return channel;
  }
  // Every channel is in use: the caller's open then fails as a bad number.
  return 0;
}

bool Channels::IsOpen(int channel) const {
  return channel >= 1 && channel <= kLastChannel && Slot(channel) != nullptr;
}

int Channels::FillBuffer(Channel& channel) {
  channel.buffer.resize(kTextBufferSize);
  size_t got = 0;
  const int error = system_.Read(channel.fd, channel.buffer.data(), kTextBufferSize, got);
  channel.buffer.resize(error == 0 ? got : 0);
  channel.next = 0;
  return error;
}

bool Channels::AtEndOfChannel(int number, Where where) {
  Channel& channel = Require(number, where);
  if (IsTextOutput(channel.mode)) Fail(RunError::BadFileMode, where);
  if (channel.mode == ChannelMode::Binary) {
    host::FileInfo info;
    if (const int error = system_.FileStat(channel.fd, info); error != 0) {
      FailOn(channel, "read", error, where);
    }
    return !channel.regular || channel.position >= info.size;
  }
  if (channel.atEnd) return true;
  if (channel.next >= channel.buffer.size()) {
    if (const int error = FillBuffer(channel); error != 0) FailOn(channel, "read", error, where);
    if (channel.buffer.empty()) {
      channel.atEnd = true;
      return true;
    }
  }
  if (static_cast<unsigned char>(channel.buffer[channel.next]) == kCtrlZ) channel.atEnd = true;
  return channel.atEnd;
}

std::string Channels::ReadLine(int number, Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Input) Fail(RunError::BadFileMode, where);
  if (AtEndOfChannel(number, where)) Fail(RunError::InputPastEndOfFile, where);
  std::string line;
  for (;;) {
    if (channel.next >= channel.buffer.size()) {
      if (const int error = FillBuffer(channel); error != 0) FailOn(channel, "read", error, where);
      if (channel.buffer.empty()) {
        channel.atEnd = true;
        break;
      }
    }
    const auto byte = static_cast<unsigned char>(channel.buffer[channel.next]);
    if (byte == kCtrlZ) {
      // Left unread: the channel stays at its end.
      channel.atEnd = true;
      break;
    }
    ++channel.next;
    ++channel.position;
    if (byte == 0) continue;
    // Text files on this host end their lines with LF alone; an LF that
    // follows a CR is taken with it, so CR LF ends one line, not two.
    if (byte == '\n') break;
    if (byte == '\r') {
      if (channel.next >= channel.buffer.size()) {
        if (const int error = FillBuffer(channel); error != 0) {
          FailOn(channel, "read", error, where);
        }
      }
      if (channel.next < channel.buffer.size() && channel.buffer[channel.next] == '\n') {
        ++channel.next;
        ++channel.position;
      }
      break;
    }
    if (static_cast<int64_t>(line.size()) == kLongestLine) {
      Fail(RunError::IllegalFunctionCall, where,
           {What("read", channel.dosName), channel.hostPath,
            "a line longer than " + std::to_string(kLongestLine) + " characters"});
    }
    line += static_cast<char>(byte);
  }
  return line;
}

bool Channels::ScanInput(int number, const std::function<void(std::string_view)>& take,
                         Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Input) Fail(RunError::BadFileMode, where);
  if (!channel.regular) return false;
  if (channel.atEnd) return true;
  if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
    FailOn(channel, "read", error, where);
  }
  channel.buffer.clear();
  channel.next = 0;
  // Bigger reads than the line buffer's: the whole file goes by here.
  std::string piece(kScanPieceSize, '\0');
  for (;;) {
    size_t got = 0;
    if (const int error = system_.Read(channel.fd, piece.data(), piece.size(), got); error != 0) {
      FailOn(channel, "read", error, where);
    }
    if (got == 0) break;
    const std::string_view read(piece.data(), got);
    const size_t ctrlZ = read.find(static_cast<char>(kCtrlZ));
    take(read.substr(0, ctrlZ));
    if (ctrlZ != std::string_view::npos) break;
  }
  if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
    FailOn(channel, "read", error, where);
  }
  return true;
}

int Channels::FlushBuffer(Channel& channel) {
  if (channel.buffer.empty()) return 0;
  size_t written = 0;
  const int error =
      system_.Write(channel.fd, channel.buffer.data(), channel.buffer.size(), written);
  if (error == 0) written = channel.buffer.size();
  channel.buffer.erase(0, written);
  return error;
}

void Channels::WriteLine(int number, std::string_view text, Where where) {
  Channel& channel = Require(number, where);
  if (!IsTextOutput(channel.mode)) Fail(RunError::BadFileMode, where);
  const size_t before = channel.buffer.size();
  channel.buffer += host::Cp850ToUtf8(text);
  channel.buffer += "\r\n";
  channel.position += static_cast<int64_t>(channel.buffer.size() - before);
  if (channel.buffer.size() >= kTextBufferSize) {
    if (const int error = FlushBuffer(channel); error != 0)
      FailClosing(number, "write", error, where);
  }
}

std::string Channels::ReadBlock(int number, int64_t count, Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Binary) Fail(RunError::BadFileMode, where);
  if (count < 0) Fail(RunError::IllegalFunctionCall, where);
  std::string block;
  if (count == 0) return block;
  if (!channel.canRead) {
    Fail(RunError::PathFileAccessError, where,
         Told("read", channel.dosName, channel.hostPath, EACCES));
  }
  if (channel.regular) {
    if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
      FailOn(channel, "read", error, where);
    }
  }
  constexpr size_t kMostAtOnce = size_t{1} << 20;
  size_t have = 0;
  while (static_cast<int64_t>(have) < count) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(count - static_cast<int64_t>(have), static_cast<int64_t>(kMostAtOnce)));
    block.resize(have + want);
    size_t got = 0;
    if (const int error = system_.Read(channel.fd, block.data() + have, want, got); error != 0) {
      FailOn(channel, "read", error, where);
    }
    have += got;
    if (got == 0) break;
  }
  block.resize(have);
  channel.position += static_cast<int64_t>(have);
  return block;
}

void Channels::WriteBlock(int number, std::string_view bytes, Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Binary) Fail(RunError::BadFileMode, where);
  if (bytes.empty()) return;
  if (!channel.canWrite) {
    Fail(RunError::PathFileAccessError, where,
         Told("write", channel.dosName, channel.hostPath, EACCES));
  }
  if (channel.regular) {
    if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
      FailOn(channel, "write", error, where);
    }
  }
  size_t written = 0;
  const int error = system_.Write(channel.fd, bytes.data(), bytes.size(), written);
  if (error != 0) FailClosing(number, "write", error, where);
  channel.position += static_cast<int64_t>(bytes.size());
}

int64_t Channels::ChannelLength(int number, Where where) {
  Channel& channel = Require(number, where);
  host::FileInfo info;
  if (const int error = system_.FileStat(channel.fd, info); error != 0) {
    FailOn(channel, "read", error, where);
  }
  if (!channel.regular) return 0;
  // Text still in the buffer belongs to the file already.
  return IsTextOutput(channel.mode) ? std::max(info.size, channel.position) : info.size;
}

int Channels::CloseQuietly(int number) {
  Channel& channel = *Slot(number);
  int error = IsTextOutput(channel.mode) ? FlushBuffer(channel) : 0;
  const int closeError = system_.Close(channel.fd);
  if (error == 0) error = closeError;
  Slot(number).reset();
  return error;
}

void Channels::CloseChannel(int channel, Where where) {
  if (!IsOpen(channel)) return;
  const std::string dosName = Slot(channel)->dosName;
  const std::string hostPath = Slot(channel)->hostPath;
  if (const int error = CloseQuietly(channel); error != 0) {
    Fail(RunErrorForHostError(error), where, Told("close", dosName, hostPath, error));
  }
}

void Channels::CloseAllChannels() {
  int firstError = 0;
  FailureDetail detail;
  for (int channel = 1; channel <= kLastChannel; ++channel) {
    if (!Slot(channel)) continue;
    const std::string dosName = Slot(channel)->dosName;
    const std::string hostPath = Slot(channel)->hostPath;
    const int error = CloseQuietly(channel);
    if (firstError == 0 && error != 0) {
      firstError = error;
      detail = Told("close", dosName, hostPath, error);
    }
  }
  if (firstError != 0) Fail(RunErrorForHostError(firstError), Where::current(), std::move(detail));
}

void Channels::CloseAllForStop() {
  for (int channel = 1; channel <= kLastChannel; ++channel) {
    if (Slot(channel)) CloseQuietly(channel);
  }
}

void Channels::DeleteFile(std::string_view name, Where where) {
  const std::string dosName = TrimTrailingBlanks(name);
  if (dosName.empty()) Fail(RunError::BadFileNameOrNumber, where);
  std::vector<DirEntry> matches;
  {
    DirectorySearch search(dos_);
    int16_t status = search.First(dosName, 0);
    while (status == kSearchFound) {
      matches.push_back(search.entry());
      status = search.Next();
    }
  }
  if (matches.empty()) Fail(RunError::FileNotFound, where);
  // Every match is checked before any is deleted, so a refusal deletes nothing.
  for (const DirEntry& match : matches) {
    host::FileInfo info;
    if (const int error = system_.Stat(match.hostPath, info); error != 0) {
      Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
           Told("delete", dosName, match.hostPath, error));
    }
    for (const auto& channel : table_) {
      if (channel && channel->device == info.device && channel->inode == info.inode) {
        Fail(RunError::FileAlreadyOpen, where,
             {What("delete", dosName), match.hostPath, kAlreadyOpen});
      }
    }
    if (!info.ownerWritable || (match.attribute & kAttributeReadOnly) != 0) {
      Fail(RunError::PathFileAccessError, where, Told("delete", dosName, match.hostPath, EACCES));
    }
  }
  for (const DirEntry& match : matches) {
    if (const int error = system_.Unlink(match.hostPath); error != 0) {
      Fail(RunErrorForHostError(error, RunError::FileNotFound), where,
           Told("delete", dosName, match.hostPath, error));
    }
    std::string directory;
    std::string hostName;
    SplitHostPath(match.hostPath, directory, hostName);
    dos_.NoteRemoved(directory, hostName);
  }
}

int Channels::HostDescriptor(int channel) const {
  return IsOpen(channel) ? Slot(channel)->fd : -1;
}

const std::string& Channels::HostPath(int channel) const {
  static const std::string kNone;
  return IsOpen(channel) ? Slot(channel)->hostPath : kNone;
}

int64_t Channels::Position(int channel) const {
  return IsOpen(channel) ? Slot(channel)->position : 0;
}

void Channels::SetPosition(int channel, int64_t position) {
  if (!IsOpen(channel)) return;
  Channel& open = *Slot(channel);
  if (IsTextOutput(open.mode) && FlushBuffer(open) != 0) return;
  open.position = position;
  open.buffer.clear();
  open.next = 0;
  open.atEnd = false;
  if (open.regular) system_.Seek(open.fd, position);
}

void Channels::DiscardChannel(int channel) {
  if (!IsOpen(channel)) return;
  system_.Close(Slot(channel)->fd);
  Slot(channel).reset();
}

}  // namespace tvx
