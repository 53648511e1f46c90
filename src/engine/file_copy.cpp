#include "engine/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "console/run_stop.h"
#include "engine/failed_copies.h"
#include "engine/file_copy_impl.h"
#include "engine/run.h"
#include "engine/temporary_file.h"
#include "engine/update_decision.h"
#include "fileservices/failure_detail.h"
#include "host/dosview/host_path.h"
#include "host/os/error_text.h"

// Whether and how one file is copied: what may be replaced, the temporary file
// with the permissions and owner the copy keeps, and its commit.
namespace tvx {
namespace {

constexpr uint32_t kOwnerOnly = 0600;
constexpr uint32_t kSetIdBits = 06000;
constexpr uint32_t kGroupBits = 0070;
constexpr uint32_t kOtherBits = 0007;
constexpr uint32_t kGroupAndOtherBits = kGroupBits | kOtherBits;
constexpr const char* kNotARegularFile = "not a regular file";

bool ReplaceAllowed(std::string_view replaceFlag) {
  return replaceFlag == "Y" || replaceFlag == "O";
}

}  // namespace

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

std::string FileCopy::DestinationHostPath() const {
  // A new file is made under its source's host name, not under the spelling
  // of the DOS name that the view was asked about.
  if (dest_.status == host::PathStatus::Missing && !finalName_.empty()) {
    return host::JoinHostPath(dest_.hostDirectory, finalName_);
  }
  return dest_.hostPath;
}

FailureDetail FileCopy::ToDestination(int error) const {
  return HostFailure("copy to " + std::string(destPath_), DestinationHostPath(), error);
}

FailureDetail FileCopy::ToDestination(std::string reason) const {
  return {"copy to " + std::string(destPath_), DestinationHostPath(), std::move(reason)};
}

int16_t FileCopy::Failed(FailureDetail why) {
  if (failure_ != nullptr) *failure_ = std::move(why);
  return CopyInProgress;
}

std::optional<int16_t> FileCopy::Decide(const host::ResolvedPath& source, bool replaceAllowed) {
  // A path too long for the host is a bad name; it is never cut into another.
  if (source.status == host::PathStatus::TooLong || host::DosPathTooLong(sourcePath_) ||
      source.hostPath.size() > host::kLongestHostPath) {
    Stop(RunError::BadFileName, TooLongForHost("copy from " + std::string(sourcePath_)));
  }
  // The update pass has just asked about the destination; the view still
  // holds that answer.
  dest_ = destHostName_
              ? run_.dos.QueryHostName(DirectoryPartOf(destPath_), *destHostName_, destMatch_)
              : run_.dos.Query(destPath_);
  // An existing entry keeps its host name; a new file takes its source's.
  finalName_ = dest_.status == host::PathStatus::Found ? dest_.hostName : source.hostName;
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
  if (!HoldDestinationDirectory()) {
    return Failed(ToDestination("its directory was moved or replaced during the search"));
  }
  return std::nullopt;
}

bool FileCopy::HoldDestinationDirectory() {
  if (searchDirectory_ != nullptr && searchDirectory_->IsOpen()) {
    // The view found the destination by a path, which may lead elsewhere by
    // now; the copy goes to the directory held, or nowhere.
    if (searchDirectory_->path() != dest_.hostDirectory) return false;
    directory_ = searchDirectory_;
    return true;
  }
  if (const int error = ownDirectory_.Open(system_, dest_.hostDirectory); error != 0) {
    Stop(RunErrorForHostError(error, RunError::PathNotFound), ToDestination(error));
  }
  directory_ = &ownDirectory_;
  return true;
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
    case host::PathStatus::TooLong:
      Stop(RunError::BadFileName, TooLongForHost("copy to " + std::string(destPath_)));
  }
}

host::FileInfo FileCopy::ReplacedFile() const {
  host::FileInfo replaced;
  if (dest_.status != host::PathStatus::Found) return replaced;
  // Asked in the directory held, where the copy goes: the view's answer came
  // by a path. A dangling link counts as no file: it is replaced, and nothing
  // is written through it. Any other link is followed for what it names.
  const int error = system_.StatAt(directory_->descriptor(), dest_.hostName, replaced);
  if (error == ENOENT || error == ELOOP) return host::FileInfo{};
  if (error != 0) Stop(RunErrorForHostError(error), ToDestination(error));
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
  return system_.LstatAt(directory_->descriptor(), dest_.hostName, entry) == 0 &&
         entry.type == host::FileType::Other;
}

void FileCopy::ShowCopiedOntoItself(int64_t size) {
  progress_.StartPercentage(size);
  if (size != 0) progress_.ShowPercentage(size, size);
  progress_.EndPercentageLine();
}

void FileCopy::CreateTemporary(const host::FileInfo& opened, const host::FileInfo& replaced) {
  const uint32_t umask = system_.Umask();
  const bool replacing = replaced.type != host::FileType::Missing;
  // A replacement keeps the old file's bits, but the group and others get
  // nothing the source does not give them: a private source stays private.
  permissions_ = replacing ? replaced.permissions & ~(kGroupAndOtherBits & ~opened.permissions)
                           : (opened.permissions & kPermissionBits & ~umask);
  // A link lends the replacement its target's permissions and owner, but not
  // the set-ID bits: whoever made the link would otherwise get a set-ID program
  // of the target's owner with the source's contents.
  if ((permissions_ & kSetIdBits) != 0 && DestinationIsLink()) permissions_ &= ~kSetIdBits;
  // Bits that the umask would take from the creation mode, or that it cannot
  // give, are set once the copy is complete; the file is owner-only till then.
  permissionsLater_ = (permissions_ & ~(kPermissionBits & ~umask)) != 0;
  temp_.RemoveAbandoned(*directory_, finalName_);
  if (!temp_.Create(*directory_, finalName_, permissionsLater_ ? kOwnerOnly : permissions_)) {
    Stop(RunError::TooManyFiles,
         FailureDetail{"copy to " + std::string(destPath_), directory_->path(),
                       "no temporary name is free in this directory"});
  }
}

bool FileCopy::MadeWithOwner(uint32_t owner, uint32_t group) const {
  // On a network or FUSE file system every change is a round trip; one that
  // changes nothing is left out.
  const host::FileInfo* made = temp_.made();
  return made != nullptr && made->owner == owner && made->group == group;
}

void FileCopy::KeepOwner(const host::FileInfo& replaced) {
  if (MadeWithOwner(replaced.owner, replaced.group)) return;
  const int tempFd = temp_.descriptor();
  if (system_.SetOwner(tempFd, replaced.owner, replaced.group) == 0) return;
  // Not privileged (or a file system without owners): the copy belongs to
  // whoever made it. A set-ID program of another owner or group would now run
  // with the maker's rights, so those bits go.
  permissions_ &= ~kSetIdBits;
  // The group alone may still be kept; where it is not, the group bits would
  // give the maker's group what the old file gave another, so they give no
  // more than the others have.
  if (system_.SetOwner(tempFd, host::kUnchangedId, replaced.group) != 0) {
    const uint32_t others = permissions_ & kOtherBits;
    permissions_ &= ~kGroupBits | (others << 3);
  }
  permissionsLater_ = true;
}

void FileCopy::GiveSourceOwner(const host::FileInfo& opened) {
  if (MadeWithOwner(opened.owner, opened.group)) return;
  // Only a run that may give files away (root) can: any other keeps the copy
  // its own, the attempt changing nothing. A change of owner clears only the
  // set-ID bits, which a new file never has, so its bits stay as made.
  system_.SetOwner(temp_.descriptor(), opened.owner, opened.group);
}

void FileCopy::CheckStampInPlace(int fd, const host::FileInfo& opened) {
  // Some file systems (FUSE ones) stamp a file that is renamed or linked; a
  // copy left so would be copied again on every run.
  host::FileInfo now;
  if (system_.FileStat(fd, now) != 0) return;
  if (now.mtimeSeconds == opened.mtimeSeconds && now.mtimeNanoseconds == opened.mtimeNanoseconds) {
    return;
  }
  // Unchecked: the copy is in place and complete whatever the answer.
  system_.SetModificationTime(fd, opened.mtimeSeconds, opened.mtimeNanoseconds);
}

std::optional<FailureDetail> FileCopy::Commit(const host::FileInfo& opened,
                                              const host::FileInfo& replaced) {
  const int tempFd = temp_.descriptor();
  // Changing the owner can clear the set-ID bits, so the permissions follow it.
  if (replaced.type != host::FileType::Missing) {
    KeepOwner(replaced);
  } else {
    GiveSourceOwner(opened);
  }
  // Unchecked: a file system that keeps no permissions (FAT) refuses them,
  // and what a refusal leaves is the owner-only making mode.
  if (permissionsLater_) system_.SetPermissions(tempFd, permissions_);
  // A copy without its source's stamp would read as newer than its source
  // and never be copied again: it does not take the destination's place.
  if (const int error =
          system_.SetModificationTime(tempFd, opened.mtimeSeconds, opened.mtimeNanoseconds);
      error != 0) {
    return ToDestination(error);
  }
  return PutInPlace(opened);
}

std::optional<FailureDetail> FileCopy::PutInPlace(const host::FileInfo& opened) {
  // Its stamp is read back through the descriptor the commit kept.
  const int error = temp_.Commit(finalName_, dest_.status == host::PathStatus::Found,
                                 [&](int inPlace) { CheckStampInPlace(inPlace, opened); });
  if (error == EEXIST) {
    return ToDestination(host::ErrorText(EEXIST) + " (made while the copy was written)");
  }
  if (error != 0) Stop(RunErrorForHostError(error), ToDestination(error));
  return std::nullopt;
}

std::vector<std::string> FileCopy::FilesOfTheRun() const {
  std::vector<std::string> paths;
  for (int channel = 1; channel <= Channels::kLastChannel; ++channel) {
    if (channels_.IsOpen(channel)) paths.push_back(channels_.HostPath(channel));
  }
  return paths;
}

void FileCopy::Perform(std::string_view sourcePath, const host::ResolvedPath& source,
                       std::string_view destPath, const std::string* destHostName,
                       const host::HeldDirectory* destDirectory, bool replaceAllowed,
                       int16_t& status, FailureDetail* failure) {
  sourcePath_ = sourcePath;
  destPath_ = destPath;
  destHostName_ = destHostName;
  searchDirectory_ = destDirectory;
  sourceHostPath_ = source.hostPath;
  failure_ = failure;
  // The channels open before the copy are the run's (the control card file,
  // the file list file): a failure of one of them concerns the whole run.
  const std::vector<std::string> filesOfTheRun = FilesOfTheRun();
  try {
    Copy(source, replaceAllowed, status);
  } catch (RunStop& stop) {
    // A channel that the copy opened (its source, its temporary file) and
    // that failed names its host file; the line tells the copy's source or
    // destination instead, which the user gave. A source that is one of the
    // run's own files (the file list file, open for writing) failed to open
    // as the copy's source.
    const std::string& failedPath = stop.detail.hostPath;
    const bool copysChannel = !ownStop_ && !stop.detail.empty() &&
                              (failedPath == sourceHostPath_ ||
                               std::ranges::find(filesOfTheRun, failedPath) == filesOfTheRun.end());
    if (copysChannel) {
      stop.detail = stop.detail.hostPath == sourceHostPath_ ? FromSource(stop.detail.reason)
                                                            : ToDestination(stop.detail.reason);
    }
    const bool ownFile = stop.kind == RunStop::Kind::Error && (ownStop_ || copysChannel);
    if (!ownFile || !CarriesOn(run_)) throw;
    // Under /C an error of the copy's own files fails this copy alone: its
    // temporary file goes with it, and the run goes on.
    if (percentageStarted_) progress_.EndPercentageLine();
    status = Failed(stop.detail.empty() ? ToDestination(ErrorMessage(stop.error))
                                        : std::move(stop.detail));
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
  const bool prepared = TakePrepared(opened, replaced);
  if (!prepared) CreateTemporary(opened, replaced);

  const int64_t size = opened.size;
  progress_.StartPercentage(size);
  percentageStarted_ = true;
  const bool sparse = opened.allocatedBytes >= 0 && opened.allocatedBytes < size;
  bool complete = true;
  if (prepared) {
    ShowPrepared(size);
  } else {
    complete = CopyBlocks(size, sparse);
  }
  source_.Close();
  std::optional<FailureDetail> refused;
  if (complete) refused = prepared ? PutInPlace(opened) : Commit(opened, replaced);
  progress_.EndPercentageLine();
  percentageStarted_ = false;
  if (!complete) {
    status = Failed(FromSource("shorter than the " + std::to_string(size) +
                               " bytes it had when the copy began"));
    return;
  }
  if (refused) {
    status = Failed(std::move(*refused));
    return;
  }
  // An empty source runs no block loop and keeps the caller's status.
  if (status == CopyInProgress || size != 0) status = CopyDone;
  if (replacing && status == CopyDone) status = CopyReplaced;
}

void CopyFileKeepStamp(Run& run, std::string_view sourcePath, std::string_view destPath,
                       std::string_view replaceFlag, int16_t& status, FailureDetail* failure) {
  const host::ResolvedPath source = run.dos.Resolve(sourcePath);
  FileCopy copy(run);
  copy.Perform(sourcePath, source, destPath, nullptr, nullptr, ReplaceAllowed(replaceFlag), status,
               failure);
}

void CopyFileKeepStamp(Run& run, const FoundFile& found, std::string_view replaceFlag,
                       int16_t& status, FailureDetail* failure) {
  FileCopy copy(run);
  copy.MatchDestinationHostName(found.destMatch);
  copy.Perform(found.sourcePath, found.source, found.destPath,
               found.destByHostName ? &found.source.hostName : nullptr, &run.destinationDirectory,
               ReplaceAllowed(replaceFlag), status, failure);
}

}  // namespace tvx
