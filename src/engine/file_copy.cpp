#include "engine/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "console/picture.h"
#include "console/run_error.h"
#include "engine/run.h"

namespace tvx {
namespace {

constexpr int kTemporaryNameTries = 10000;
constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerOnly = 0600;
// What the kernel copies between two looks at the keyboard and the signals;
// whole pages, which the kernel copies fastest. The percentages are still
// those of the blocks, shown for each block the stretch has finished.
constexpr int64_t kKernelStretch = int64_t{16} << 20;

// Errors of the kernel copy that only mean it cannot be used here.
bool KernelCopyRefused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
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

// One call of CopyFileKeepStamp. The copy goes to a hidden temporary file in the
// destination's directory and is renamed into place only when every byte and the
// stamp are there, so an existing destination is never lost or half written.
class FileCopy {
 public:
  explicit FileCopy(Run& run)
      : run_(run),
        system_(run.system),
        channels_(run.frame.channels()),
        screen_(run.frame.screen()) {}

  void Perform(std::string_view sourcePath, std::string_view destPath, bool replaceAllowed,
               int16_t& status);

 private:
  // A source that is gone or no longer a file fails the copy without touching
  // anything; it must never be created anew by opening it.
  bool FindSource(std::string_view sourcePath, host::ResolvedPath& source, host::FileInfo& info);
  void CheckReplaceable(const host::FileInfo& dest);
  // A new destination is written to a file without a name, which becomes the
  // destination only when it is complete; elsewhere to a hidden named file.
  void CreateTemporary(const host::ResolvedPath& dest, bool unnamedAllowed, uint32_t mode);
  // Copies the bytes; false when the source turned out shorter than its length.
  bool CopyBlocks(int64_t size, bool sparse);
  enum class KernelCopy { Finished, Shorter, ByHand };
  KernelCopy CopyInKernel(int64_t size, int64_t& copied);
  bool CopyByHand(int64_t size, int64_t copied);
  void CheckSignal();
  void ShowPercentage(int64_t copied, int64_t size);
  // The percentage of every block that ends after from and no later than to.
  void ShowBlockEnds(int64_t from, int64_t to, int64_t size);
  void EndPercentageLine();
  void AbandonTemporary();
  [[noreturn]] void StopAbandoning(RunError error);

  Run& run_;
  host::System& system_;
  Channels& channels_;
  Screen& screen_;
  int sourceChannel_ = 0;
  int tempChannel_ = 0;
  bool tempOpen_ = false;
  bool unnamed_ = false;
  std::string tempDirectory_;
  std::string tempName_;
  std::string tempPath_;
  int notedRow_ = 0;
  int notedColumn_ = 0;
};

bool FileCopy::FindSource(std::string_view sourcePath, host::ResolvedPath& source,
                          host::FileInfo& info) {
  source = run_.dos.Resolve(sourcePath);
  if (source.status != host::PathStatus::Found) return false;
  info = source.info;
  return info.type == host::FileType::Regular;
}

void FileCopy::CheckReplaceable(const host::FileInfo& dest) {
  if (dest.type != host::FileType::Regular || !dest.ownerWritable) {
    channels_.CloseChannel(sourceChannel_);
    run_.frame.ErrorStop(RunError::PathFileAccessError);
  }
  // Replacing a file that a channel holds (the file list file, the control
  // card file) would cut that channel off from its name.
  for (int channel = 1; channel <= Channels::kLastChannel; ++channel) {
    if (channel != sourceChannel_ && channels_.HoldsFile(channel, dest)) {
      channels_.CloseChannel(sourceChannel_);
      run_.frame.ErrorStop(RunError::FileAlreadyOpen);
    }
  }
}

void FileCopy::CreateTemporary(const host::ResolvedPath& dest, bool unnamedAllowed, uint32_t mode) {
  tempChannel_ = channels_.FreeChannel();
  tempDirectory_ = dest.hostDirectory;
  if (unnamedAllowed && channels_.OpenUnnamedHostFile(tempDirectory_, tempChannel_, mode) == 0) {
    tempOpen_ = unnamed_ = true;
    return;
  }
  for (int attempt = 1; attempt <= kTemporaryNameTries; ++attempt) {
    tempName_ = "." + dest.hostName + "." + std::to_string(attempt) + ".tmp";
    tempPath_ = host::JoinHostPath(tempDirectory_, tempName_);
    if (channels_.OpenNewHostFile(tempPath_, tempChannel_, mode) == 0) {
      tempOpen_ = true;
      return;
    }
  }
  tempPath_.clear();
  channels_.CloseChannel(sourceChannel_);
  run_.frame.ErrorStop(RunError::TooManyFiles);
}

void FileCopy::AbandonTemporary() {
  if (!tempOpen_) return;
  channels_.DiscardChannel(tempChannel_);
  tempOpen_ = false;
  // A file without a name is gone with its descriptor.
  if (unnamed_) return;
  system_.Unlink(tempPath_);
  run_.dos.NoteRemoved(tempDirectory_, tempName_);
  tempPath_.clear();
}

void FileCopy::StopAbandoning(RunError error) {
  AbandonTemporary();
  channels_.CloseChannel(sourceChannel_);
  run_.frame.ErrorStop(error);
}

void FileCopy::ShowPercentage(int64_t copied, int64_t size) {
  if (notedColumn_ <= 1 || notedColumn_ >= 76) return;
  screen_.MoveCursor(notedRow_, notedColumn_);
  screen_.PrintText(FormatPicture(" ###%", {copied * 100 / size}), LineEnd::Kept);
}

void FileCopy::EndPercentageLine() {
  if (notedColumn_ != 1) screen_.PrintText("", LineEnd::Ended);
}

void FileCopy::ShowBlockEnds(int64_t from, int64_t to, int64_t size) {
  int64_t end = std::min((from / kCopyBlockSize + 1) * kCopyBlockSize, size);
  while (end <= to) {
    ShowPercentage(end, size);
    if (end == size) break;
    end = std::min(end + kCopyBlockSize, size);
  }
}

void FileCopy::CheckSignal() {
  screen_.Tick();
  if (int signal = system_.PendingSignal(); signal != 0) {
    AbandonTemporary();
    channels_.CloseChannel(sourceChannel_);
    run_.frame.EndBySignal(signal);
  }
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
  const int sourceFd = channels_.HostDescriptor(sourceChannel_);
  const int tempFd = channels_.HostDescriptor(tempChannel_);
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
        StopAbandoning(RunErrorForHostError(error));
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
  const int sourceFd = channels_.HostDescriptor(sourceChannel_);
  const int tempFd = channels_.HostDescriptor(tempChannel_);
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
        StopAbandoning(RunErrorForHostError(error));
      }
      if (got == 0) return false;
      have += got;
    }
    // A block of zeros inside the file becomes a hole, so a sparse source stays
    // sparse; the last block is always written, which gives the file its length.
    if (!last && AllZero(block.data(), want)) {
      if (int error = system_.Seek(tempFd, blockEnd); error != 0) {
        StopAbandoning(RunErrorForHostError(error));
      }
    } else {
      size_t written = 0;
      if (int error = system_.Write(tempFd, block.data(), want, written); error != 0) {
        StopAbandoning(RunErrorForHostError(error));
      }
    }
    copied = blockEnd;
    ShowPercentage(copied, size);
  }
  return true;
}

void FileCopy::Perform(std::string_view sourcePath, std::string_view destPath, bool replaceAllowed,
                       int16_t& status) {
  // The file services see a name only up to its 79th character; a longer path
  // would be decided on one file and copied onto another.
  if (NameBufferForm(sourcePath) != sourcePath || NameBufferForm(destPath) != destPath) {
    status = CopyInProgress;
    return;
  }
  // The update pass has just asked about the destination; the view still
  // holds that answer.
  const host::ResolvedPath dest = run_.dos.Query(destPath);
  host::ResolvedPath source;
  host::FileInfo sourceInfo;
  if (!FindSource(sourcePath, source, sourceInfo)) {
    status = CopyInProgress;
    return;
  }
  if (!sourceInfo.readable) run_.frame.ErrorStop(RunError::PathFileAccessError);

  switch (dest.status) {
    case host::PathStatus::Found:
    case host::PathStatus::Missing:
      break;
    case host::PathStatus::NoPath:
    case host::PathStatus::NoDrive:
      run_.frame.ErrorStop(RunError::PathNotFound);
    case host::PathStatus::BadName:
      run_.frame.ErrorStop(RunError::BadFileName);
  }
  const bool destEntryExists = dest.status == host::PathStatus::Found;
  if (destEntryExists && !replaceAllowed) {
    status = CopyRefused;
    return;
  }

  sourceChannel_ = channels_.FreeChannel();
  // Read access only: a source is never created or opened for writing, so a
  // running program or a file on a read-only disk can be copied too.
  host::FileInfo opened;
  channels_.OpenSourceChannel(source, sourceChannel_, opened);
  if (opened.type != host::FileType::Regular || !SameFile(opened, sourceInfo)) {
    channels_.CloseChannel(sourceChannel_);
    status = CopyInProgress;
    return;
  }
  const int64_t size = opened.size;

  // A dangling link counts as no file: it is replaced, and nothing is written
  // through it. Any other link is followed for what it names. The view's
  // answer tells a dangling link from a FIFO or device only by asking again.
  host::FileInfo destInfo;
  bool replacesFile = false;
  if (destEntryExists) {
    destInfo = dest.info;
    if (destInfo.type == host::FileType::Other && system_.Stat(dest.hostPath, destInfo) != 0) {
      destInfo.type = host::FileType::Missing;
    }
    replacesFile = destInfo.type != host::FileType::Missing;
  }
  if (replacesFile && SameFile(destInfo, opened)) {
    // Source and destination are one file: it already is its own copy.
    channels_.CloseChannel(sourceChannel_);
    notedRow_ = screen_.CursorRow();
    notedColumn_ = size != 0 ? screen_.CursorColumn() : 0;
    if (size != 0) ShowPercentage(size, size);
    EndPercentageLine();
    status = CopyReplaced;
    return;
  }
  if (replacesFile) CheckReplaceable(destInfo);

  const uint32_t umask = system_.Umask();
  const uint32_t permissions =
      replacesFile ? destInfo.permissions : (opened.permissions & kPermissionBits & ~umask);
  // Bits that the umask would take from the creation mode, or that it cannot
  // give, are set once the copy is complete; the file is owner-only till then.
  const bool createdRight = (permissions & ~(kPermissionBits & ~umask)) == 0;
  CreateTemporary(dest, !destEntryExists, createdRight ? permissions : kOwnerOnly);
  if (size != 0) {
    notedRow_ = screen_.CursorRow();
    notedColumn_ = screen_.CursorColumn();
  }
  const bool sparse = opened.allocatedBytes >= 0 && opened.allocatedBytes < size;
  if (!CopyBlocks(size, sparse)) {
    AbandonTemporary();
    channels_.CloseChannel(sourceChannel_);
    EndPercentageLine();
    status = CopyInProgress;
    return;
  }

  const int tempFd = channels_.HostDescriptor(tempChannel_);
  if (!createdRight) system_.SetPermissions(tempFd, permissions);
  system_.SetModificationTime(tempFd, opened.mtimeSeconds, opened.mtimeNanoseconds);
  channels_.CloseChannel(sourceChannel_);

  const std::string destHostPath =
      destEntryExists ? dest.hostPath : host::JoinHostPath(dest.hostDirectory, source.hostName);
  if (unnamed_) {
    // Naming the file never replaces one: a file of that name that appeared
    // behind the view (another spelling of the directory, another program)
    // was never compared, so it is left alone and the copy fails.
    if (int error = system_.LinkUnnamed(tempFd, destHostPath); error != 0) {
      AbandonTemporary();
      if (error != EEXIST) run_.frame.ErrorStop(RunErrorForHostError(error));
      EndPercentageLine();
      status = CopyInProgress;
      return;
    }
    tempOpen_ = false;
    run_.dos.NoteCreated(dest.hostDirectory, source.hostName);
    channels_.CloseChannel(tempChannel_);
  } else {
    channels_.CloseChannel(tempChannel_);
    tempOpen_ = false;
    host::FileInfo already;
    if (!destEntryExists && system_.Lstat(destHostPath, already) == 0) {
      // As above: a name that appeared behind the view is never replaced.
      system_.Unlink(tempPath_);
      run_.dos.NoteRemoved(tempDirectory_, tempName_);
      EndPercentageLine();
      status = CopyInProgress;
      return;
    }
    if (int error = system_.Rename(tempPath_, destHostPath); error != 0) {
      system_.Unlink(tempPath_);
      run_.dos.NoteRemoved(tempDirectory_, tempName_);
      run_.frame.ErrorStop(RunErrorForHostError(error));
    }
    run_.dos.NoteRemoved(tempDirectory_, tempName_);
    if (!destEntryExists) run_.dos.NoteCreated(dest.hostDirectory, source.hostName);
  }
  tempPath_.clear();

  EndPercentageLine();
  if (status == CopyInProgress || size != 0) status = CopyDone;
  if (replacesFile && status == CopyDone) status = CopyReplaced;
}

}  // namespace

void CopyFileKeepStamp(Run& run, std::string_view sourcePath, std::string_view destPath,
                       std::string_view replaceFlag, int16_t& status) {
  FileCopy copy(run);
  copy.Perform(sourcePath, destPath, replaceFlag == "Y" || replaceFlag == "O", status);
}

}  // namespace tvx
