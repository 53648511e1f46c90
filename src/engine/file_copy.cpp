#include "engine/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "console/run_stop.h"
#include "engine/run.h"
#include "engine/temporary_file.h"
#include "fileservices/failure_detail.h"
#include "host/error_text.h"

namespace tvx {
namespace {

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerOnly = 0600;
constexpr uint32_t kSetIdBits = 06000;
constexpr const char* kNotARegularFile = "not a regular file";
// What the kernel copies between two looks at the keyboard and the signals;
// whole pages, which the kernel copies fastest. The percentages are still
// those of the blocks, shown for each block the stretch has finished.
constexpr int64_t kKernelStretch = int64_t{16} << 20;

// Errors of the kernel copy that only mean it cannot be used here.
bool KernelCopyRefused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

bool ReplaceAllowed(std::string_view replaceFlag) {
  return replaceFlag == "Y" || replaceFlag == "O";
}

bool SameFile(const host::FileInfo& a, const host::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool AllZero(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The source's channel, closed on every way out of the copy.
class SourceChannel {
 public:
  explicit SourceChannel(Channels& channels) : channels_(channels) {}
  ~SourceChannel() {
    if (channel_ != 0) channels_.DiscardChannel(channel_);
  }
  SourceChannel(const SourceChannel&) = delete;
  SourceChannel& operator=(const SourceChannel&) = delete;

  enum class Outcome { Opened, Gone, Replaced };

  // Read access only: a source is never created or opened for writing, so a
  // running program or a file on a read-only disk can be copied too. Gone or
  // Replaced when what was found is no longer there to be opened.
  Outcome Open(const host::ResolvedPath& source, host::FileInfo& opened) {
    const int channel = channels_.FreeChannel();
    if (channels_.OpenSourceChannel(source, channel, opened) != 0) return Outcome::Gone;
    channel_ = channel;
    if (opened.type == host::FileType::Regular && SameFile(opened, source.info)) {
      return Outcome::Opened;
    }
    Close();
    return Outcome::Replaced;
  }
  void Close() {
    const int channel = channel_;
    channel_ = 0;
    channels_.CloseChannel(channel);
  }
  int number() const { return channel_; }
  int descriptor() const { return channels_.HostDescriptor(channel_); }

 private:
  Channels& channels_;
  int channel_ = 0;
};

// One call of CopyFileKeepStamp. The copy goes to a temporary file in the
// destination's directory that takes the destination's name only when every
// byte and the stamp are there, so an existing destination is never lost or
// half written.
class FileCopy {
 public:
  explicit FileCopy(Run& run)
      : run_(run),
        system_(run.system),
        channels_(run.frame.channels()),
        screen_(run.frame.screen()),
        progress_(run.progress),
        source_(channels_),
        temp_(run.system, run.dos, channels_) {}

  // destHostName, when given, is the source's host name: the destination is
  // the entry of that name in the directory of destPath, whose last component
  // is the source's alias. failure, when given, tells why a copy failed
  // (status CopyInProgress).
  void Perform(std::string_view sourcePath, const host::ResolvedPath& source,
               std::string_view destPath, const std::string* destHostName, bool replaceAllowed,
               int16_t& status, FailureDetail* failure);

 private:
  void Copy(const host::ResolvedPath& source, bool replaceAllowed, int16_t& status);
  // What a failure tells: the copy from the source, or to the destination.
  FailureDetail FromSource(int error) const;
  FailureDetail FromSource(std::string reason) const;
  FailureDetail ToDestination(int error) const;
  FailureDetail ToDestination(std::string reason) const;
  // A failed copy: status CopyInProgress, and why.
  int16_t Failed(FailureDetail why);
  // Whether the copy may be made at all, before anything is opened: the
  // status to return at once when it may not.
  std::optional<int16_t> Decide(const host::ResolvedPath& source, bool replaceAllowed);
  void CheckDestinationPath() const;
  // The file that the copy replaces, as it stands behind any link: type
  // Missing when there is none (a dangling link counts as none).
  host::FileInfo ReplacedFile() const;
  void CheckReplaceable(const host::FileInfo& replaced);
  bool DestinationIsLink() const;
  void ShowCopiedOntoItself(int64_t size);
  // The copy is written to a file without a name, which takes its name only
  // when it is complete; where the host makes none, to a hidden named file.
  void CreateTemporary(const host::FileInfo& opened, const host::FileInfo& replaced);
  // A replacement keeps the owner and group of the file it replaces.
  void KeepOwner(const host::FileInfo& replaced);
  // Gives the complete copy its owner, permissions, stamp and name; false when
  // the name was taken behind the view.
  bool Commit(const host::FileInfo& opened, const host::FileInfo& replaced);
  // Copies the bytes; false when the source turned out shorter than its length.
  bool CopyBlocks(int64_t size, bool sparse);
  enum class KernelCopy { Finished, Shorter, ByHand };
  KernelCopy CopyInKernel(int64_t size, int64_t& copied);
  bool CopyByHand(int64_t size, int64_t copied);
  void CheckSignal();
  // The percentage of every block that ends after from and no later than to.
  void ShowBlockEnds(int64_t from, int64_t to, int64_t size);
  // The run-time error stop, carried out by the frame once the copy has
  // unwound: the temporary file is gone by then, and the update pass has
  // written the file's list line.
  [[noreturn]] void Stop(RunError error, FailureDetail why,
                         std::source_location where = std::source_location::current()) const;

  Run& run_;
  host::System& system_;
  Channels& channels_;
  Screen& screen_;
  ProgressScreen& progress_;
  SourceChannel source_;
  TemporaryFile temp_;
  std::string_view sourcePath_;  // DOS paths
  std::string_view destPath_;
  const std::string* destHostName_ = nullptr;
  std::string sourceHostPath_;
  FailureDetail* failure_ = nullptr;
  mutable bool ownStop_ = false;  // the stop under way is the copy's own, not a channel's
  host::ResolvedPath dest_;       // the view's answer about the destination
  std::string finalName_;         // the host name the copy takes
  uint32_t permissions_ = 0;
  bool permissionsLater_ = false;  // the creation mode could not give them
};

void FileCopy::Stop(RunError error, FailureDetail why, std::source_location where) const {
  ownStop_ = true;
  throw RunStop::ForError(error, where, std::move(why));
}

FailureDetail FileCopy::FromSource(int error) const {
  return HostFailure("copy from " + std::string(sourcePath_), sourceHostPath_, error);
}

FailureDetail FileCopy::FromSource(std::string reason) const {
  return {"copy from " + std::string(sourcePath_), sourceHostPath_, std::move(reason)};
}

FailureDetail FileCopy::ToDestination(int error) const {
  return HostFailure("copy to " + std::string(destPath_), dest_.hostPath, error);
}

FailureDetail FileCopy::ToDestination(std::string reason) const {
  return {"copy to " + std::string(destPath_), dest_.hostPath, std::move(reason)};
}

int16_t FileCopy::Failed(FailureDetail why) {
  if (failure_ != nullptr) *failure_ = std::move(why);
  return CopyInProgress;
}

std::optional<int16_t> FileCopy::Decide(const host::ResolvedPath& source, bool replaceAllowed) {
  // The file services see a name only up to its limit; a longer path would be
  // decided on one file and copied onto another.
  const std::string longerThanAName =
      "longer than the " + std::to_string(kNameBufferLength) + " characters of a name";
  if (sourcePath_.size() > kNameBufferLength) return Failed(FromSource(longerThanAName));
  if (destPath_.size() > kNameBufferLength) return Failed(ToDestination(longerThanAName));
  // The update pass has just asked about the destination; the view still
  // holds that answer.
  dest_ = destHostName_ ? run_.dos.QueryHostName(DirectoryPartOf(destPath_), *destHostName_)
                        : run_.dos.Query(destPath_);
  // A source that is gone or no longer a file fails the copy without touching
  // anything; it must never be created anew by opening it (nor when it goes
  // between the search and the open).
  if (source.status == host::PathStatus::NoPath || source.status == host::PathStatus::NoDrive) {
    return Failed(ExplainPath(run_.dos, "copy from " + std::string(sourcePath_), sourcePath_,
                              PathWanted::File));
  }
  if (source.status != host::PathStatus::Found) return Failed(FromSource(ENOENT));
  if (source.info.type != host::FileType::Regular) return Failed(FromSource(kNotARegularFile));
  if (!source.info.readable) Stop(RunError::PathFileAccessError, FromSource(EACCES));
  CheckDestinationPath();
  if (dest_.status == host::PathStatus::Found && !replaceAllowed) return CopyRefused;
  return std::nullopt;
}

void FileCopy::CheckDestinationPath() const {
  switch (dest_.status) {
    case host::PathStatus::Found:
    case host::PathStatus::Missing:
      return;
    case host::PathStatus::NoPath:
    case host::PathStatus::NoDrive:
      Stop(RunError::PathNotFound,
           ExplainPath(run_.dos, "copy to " + std::string(destPath_), destPath_, PathWanted::File));
    case host::PathStatus::BadName:
      Stop(RunError::BadFileName, {});
  }
}

host::FileInfo FileCopy::ReplacedFile() const {
  host::FileInfo replaced;
  if (dest_.status != host::PathStatus::Found) return replaced;
  // A dangling link counts as no file: it is replaced, and nothing is written
  // through it. Any other link is followed for what it names. The view's
  // answer tells a dangling link from a FIFO or device only by asking again.
  replaced = dest_.info;
  if (replaced.type == host::FileType::Other && system_.Stat(dest_.hostPath, replaced) != 0) {
    replaced.type = host::FileType::Missing;
  }
  return replaced;
}

void FileCopy::CheckReplaceable(const host::FileInfo& replaced) {
  if (replaced.type == host::FileType::Directory) {
    Stop(RunError::PathFileAccessError, ToDestination(EISDIR));
  }
  if (replaced.type != host::FileType::Regular) {
    Stop(RunError::PathFileAccessError, ToDestination(kNotARegularFile));
  }
  if (!replaced.ownerWritable) Stop(RunError::PathFileAccessError, ToDestination(EACCES));
  // Replacing a file that a channel holds (the file list file, the control
  // card file) would cut that channel off from its name.
  for (int channel = 1; channel <= Channels::kLastChannel; ++channel) {
    if (channel != source_.number() && channels_.HoldsFile(channel, replaced)) {
      Stop(RunError::FileAlreadyOpen, ToDestination("already open in this run"));
    }
  }
}

bool FileCopy::DestinationIsLink() const {
  host::FileInfo entry;
  return system_.Lstat(dest_.hostPath, entry) == 0 && entry.type == host::FileType::Other;
}

void FileCopy::ShowCopiedOntoItself(int64_t size) {
  progress_.StartPercentage(size);
  if (size != 0) progress_.ShowPercentage(size, size);
  progress_.EndPercentageLine();
}

void FileCopy::CreateTemporary(const host::FileInfo& opened, const host::FileInfo& replaced) {
  const uint32_t umask = system_.Umask();
  const bool replacing = replaced.type != host::FileType::Missing;
  permissions_ = replacing ? replaced.permissions : (opened.permissions & kPermissionBits & ~umask);
  // A link lends the replacement its target's permissions and owner, but not
  // the set-ID bits: whoever made the link would otherwise get a set-ID program
  // of the target's owner with the source's contents.
  if ((permissions_ & kSetIdBits) != 0 && DestinationIsLink()) permissions_ &= ~kSetIdBits;
  // Bits that the umask would take from the creation mode, or that it cannot
  // give, are set once the copy is complete; the file is owner-only till then.
  permissionsLater_ = (permissions_ & ~(kPermissionBits & ~umask)) != 0;
  temp_.RemoveAbandoned(dest_.hostDirectory, finalName_);
  if (!temp_.Create(dest_.hostDirectory, finalName_,
                    permissionsLater_ ? kOwnerOnly : permissions_)) {
    Stop(RunError::TooManyFiles,
         FailureDetail{"copy to " + std::string(destPath_), dest_.hostDirectory,
                       "no temporary name is free in this directory"});
  }
}

void FileCopy::KeepOwner(const host::FileInfo& replaced) {
  const int tempFd = temp_.descriptor();
  if (system_.SetOwner(tempFd, replaced.owner, replaced.group) == 0) return;
  // Not privileged (or a file system without owners): the group alone may
  // still be kept. A set-ID program of another owner or group would now run
  // with the rights of whoever made this copy, so those bits go.
  system_.SetOwner(tempFd, host::kUnchangedId, replaced.group);
  permissions_ &= ~kSetIdBits;
}

bool FileCopy::Commit(const host::FileInfo& opened, const host::FileInfo& replaced) {
  const int tempFd = temp_.descriptor();
  // Changing the owner can clear the set-ID bits, so the permissions follow it.
  if (replaced.type != host::FileType::Missing) KeepOwner(replaced);
  if (permissionsLater_) system_.SetPermissions(tempFd, permissions_);
  system_.SetModificationTime(tempFd, opened.mtimeSeconds, opened.mtimeNanoseconds);
  const int error = temp_.Commit(finalName_, dest_.status == host::PathStatus::Found);
  if (error == EEXIST) return false;
  if (error != 0) Stop(RunErrorForHostError(error), ToDestination(error));
  return true;
}

void FileCopy::ShowBlockEnds(int64_t from, int64_t to, int64_t size) {
  int64_t end = std::min((from / kCopyBlockSize + 1) * kCopyBlockSize, size);
  while (end <= to) {
    progress_.ShowPercentage(end, size);
    if (end == size) break;
    end = std::min(end + kCopyBlockSize, size);
  }
}

void FileCopy::CheckSignal() {
  screen_.Tick();
  if (int signal = system_.PendingSignal(); signal != 0) throw RunStop::ForSignal(signal);
}

bool FileCopy::CopyBlocks(int64_t size, bool sparse) {
  int64_t copied = 0;
  // A sparse source is read by hand so that its holes stay holes.
  if (!sparse && size > 0) {
    switch (CopyInKernel(size, copied)) {
      case KernelCopy::Finished:
        return true;
      case KernelCopy::Shorter:
        return false;
      case KernelCopy::ByHand:
        break;
    }
  }
  return CopyByHand(size, copied);
}

FileCopy::KernelCopy FileCopy::CopyInKernel(int64_t size, int64_t& copied) {
  const int sourceFd = source_.descriptor();
  const int tempFd = temp_.descriptor();
  while (copied < size) {
    CheckSignal();
    const int64_t stretch = std::min(size - copied, kKernelStretch);
    int64_t done = 0;
    while (done < stretch) {
      size_t got = 0;
      if (int error = system_.CopyRange(sourceFd, tempFd, static_cast<size_t>(stretch - done), got);
          error != 0) {
        // Both descriptors stand after what was copied, so the copy by hand
        // goes on from there.
        if (copied + done == 0 || KernelCopyRefused(error)) {
          ShowBlockEnds(copied, copied + done, size);
          copied += done;
          return KernelCopy::ByHand;
        }
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
      if (got == 0) return KernelCopy::Shorter;
      done += static_cast<int64_t>(got);
    }
    ShowBlockEnds(copied, copied + stretch, size);
    copied += stretch;
  }
  return KernelCopy::Finished;
}

bool FileCopy::CopyByHand(int64_t size, int64_t copied) {
  const int sourceFd = source_.descriptor();
  const int tempFd = temp_.descriptor();
  std::vector<char> block;
  while (copied < size) {
    CheckSignal();
    if (block.empty()) block.resize(static_cast<size_t>(kCopyBlockSize));
    // The blocks keep their places when the kernel copy stopped inside one.
    const int64_t blockEnd = std::min((copied / kCopyBlockSize + 1) * kCopyBlockSize, size);
    const bool last = blockEnd == size;
    const size_t want = static_cast<size_t>(blockEnd - copied);
    size_t have = 0;
    while (have < want) {
      size_t got = 0;
      if (int error = system_.Read(sourceFd, block.data() + have, want - have, got); error != 0) {
        Stop(RunErrorForHostError(error), FromSource(error));
      }
      if (got == 0) return false;
      have += got;
    }
    // A block of zeros inside the file becomes a hole, so a sparse source stays
    // sparse; the last block is always written, which gives the file its length.
    if (!last && AllZero(block.data(), want)) {
      if (int error = system_.Seek(tempFd, blockEnd); error != 0) {
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
    } else {
      size_t written = 0;
      if (int error = system_.Write(tempFd, block.data(), want, written); error != 0) {
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
    }
    copied = blockEnd;
    progress_.ShowPercentage(copied, size);
  }
  return true;
}

void FileCopy::Perform(std::string_view sourcePath, const host::ResolvedPath& source,
                       std::string_view destPath, const std::string* destHostName,
                       bool replaceAllowed, int16_t& status, FailureDetail* failure) {
  sourcePath_ = sourcePath;
  destPath_ = destPath;
  destHostName_ = destHostName;
  sourceHostPath_ = source.hostPath;
  failure_ = failure;
  try {
    Copy(source, replaceAllowed, status);
  } catch (RunStop& stop) {
    // A channel that failed names its host file; the line tells the copy's
    // source or destination instead, which the user gave.
    if (!ownStop_ && !stop.detail.empty()) {
      stop.detail = stop.detail.hostPath == sourceHostPath_ ? FromSource(stop.detail.reason)
                                                            : ToDestination(stop.detail.reason);
    }
    throw;
  }
}

void FileCopy::Copy(const host::ResolvedPath& source, bool replaceAllowed, int16_t& status) {
  if (const std::optional<int16_t> decided = Decide(source, replaceAllowed)) {
    status = *decided;
    return;
  }

  host::FileInfo opened;
  switch (source_.Open(source, opened)) {
    case SourceChannel::Outcome::Opened:
      break;
    case SourceChannel::Outcome::Gone:
      status = Failed(FromSource(ENOENT));
      return;
    case SourceChannel::Outcome::Replaced:
      status = Failed(FromSource("replaced since the directory search found it"));
      return;
  }
  const host::FileInfo replaced = ReplacedFile();
  const bool replacing = replaced.type != host::FileType::Missing;
  if (replacing && SameFile(replaced, opened)) {
    // Source and destination are one file: it already is its own copy.
    source_.Close();
    ShowCopiedOntoItself(opened.size);
    status = CopyReplaced;
    return;
  }
  if (replacing) CheckReplaceable(replaced);
  // An existing entry keeps its host name; a new file takes its source's.
  finalName_ = dest_.status == host::PathStatus::Found ? dest_.hostName : source.hostName;
  CreateTemporary(opened, replaced);

  const int64_t size = opened.size;
  progress_.StartPercentage(size);
  const bool sparse = opened.allocatedBytes >= 0 && opened.allocatedBytes < size;
  const bool complete = CopyBlocks(size, sparse);
  source_.Close();
  const bool committed = complete && Commit(opened, replaced);
  progress_.EndPercentageLine();
  if (!complete) {
    status = Failed(FromSource("shorter than the " + std::to_string(size) +
                               " bytes it had when the copy began"));
    return;
  }
  if (!committed) {
    status = Failed(ToDestination(host::ErrorText(EEXIST) + " (made while the copy was written)"));
    return;
  }
  // An empty source runs no block loop and keeps the caller's status.
  if (status == CopyInProgress || size != 0) status = CopyDone;
  if (replacing && status == CopyDone) status = CopyReplaced;
}

}  // namespace

void CopyFileKeepStamp(Run& run, std::string_view sourcePath, std::string_view destPath,
                       std::string_view replaceFlag, int16_t& status, FailureDetail* failure) {
  const host::ResolvedPath source = run.dos.Resolve(sourcePath);
  FileCopy copy(run);
  copy.Perform(sourcePath, source, destPath, nullptr, ReplaceAllowed(replaceFlag), status, failure);
}

void CopyFileKeepStamp(Run& run, const FileCandidate& candidate, std::string_view replaceFlag,
                       int16_t& status, FailureDetail* failure) {
  FileCopy copy(run);
  copy.Perform(candidate.sourcePath, candidate.source, candidate.destPath,
               candidate.destByHostName ? &candidate.source.hostName : nullptr,
               ReplaceAllowed(replaceFlag), status, failure);
}

}  // namespace tvx
