#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "console/run_error.h"
#include "engine/run.h"
#include "engine/temporary_file.h"
#include "fileservices/failure_detail.h"

// What the files of the copy share: the copy of one file and its source's
// channel. Only file_copy.cpp and file_copy_blocks.cpp include it.
namespace tvx {

inline bool SameFile(const host::FileInfo& a, const host::FileInfo& b) {
  return a.identity == b.identity;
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

// The copy by hand reads and writes this many blocks in one request: on a
// network or FUSE file system every request is a round trip, and a few large
// ones cost far less than many small ones. The buffer is no bigger than the
// file (at most 88 blocks, 1,056,000 bytes).
inline constexpr int64_t kByHandBlocks = 88;
// The rwx bits of owner, group and others: what a new file may take of its
// source's, less the umask.
inline constexpr uint32_t kPermissionBits = 0777;
// Where the request of the copy by hand that begins at copied ends: on a
// block's end, or at the end of the file.
int64_t ByHandRequestEnd(int64_t copied, int64_t size);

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
  // is the source's alias. destDirectory, when given, is the destination's
  // directory held open (the update pass holds it for its search); otherwise
  // the copy holds the directory that destPath resolves to. failure, when
  // given, tells why a copy failed (status CopyInProgress).
  void Perform(std::string_view sourcePath, const host::ResolvedPath& source,
               std::string_view destPath, const std::string* destHostName,
               const host::HeldDirectory* destDirectory, bool replaceAllowed, int16_t& status,
               FailureDetail* failure);
  // How destHostName is looked up (ExactFirst unless told).
  void MatchDestinationHostName(host::HostNameMatch match) { destMatch_ = match; }

 private:
  void Copy(const host::ResolvedPath& source, bool replaceAllowed, int16_t& status);
  // What a failure tells: the copy from the source, or to the destination.
  FailureDetail FromSource(int error) const;
  FailureDetail FromSource(std::string reason) const;
  // The host path of the destination as the copy uses it.
  std::string DestinationHostPath() const;
  FailureDetail ToDestination(int error) const;
  FailureDetail ToDestination(std::string reason) const;
  // A failed copy: status CopyInProgress, and why.
  int16_t Failed(FailureDetail why);
  // Whether the copy may be made at all, before anything is opened: the
  // status to return at once when it may not.
  std::optional<int16_t> Decide(const host::ResolvedPath& source, bool replaceAllowed);
  void CheckDestinationPath() const;
  // The directory every change of the copy goes through: false when the one
  // held for the search is no longer where the destination resolves to.
  bool HoldDestinationDirectory();
  // The file that the copy replaces, as it stands behind any link in the
  // directory held: type Missing when there is none (a dangling link counts
  // as none).
  host::FileInfo ReplacedFile() const;
  void CheckReplaceable(const host::FileInfo& replaced);
  bool DestinationIsLink() const;
  void ShowCopiedOntoItself(int64_t size);
  // The copy is written to a file without a name, which takes its name only
  // when it is complete; where the host makes none, to a hidden named file.
  void CreateTemporary(const host::FileInfo& opened, const host::FileInfo& replaced);
  // Whether the temporary file was made with that owner and group already.
  bool MadeWithOwner(uint32_t owner, uint32_t group) const;
  // A replacement keeps the owner and group of the file it replaces.
  void KeepOwner(const host::FileInfo& replaced);
  // A new file is its source's owner's and group's where the run may give
  // files away.
  void GiveSourceOwner(const host::FileInfo& opened);
  // Sets the source's stamp once more where the copy, in place, lost it.
  void CheckStampInPlace(int fd, const host::FileInfo& opened);
  // Gives the complete copy its owner, permissions, stamp and name; what kept
  // it out of place when it failed the copy (a stamp refused, the name taken
  // behind the view).
  std::optional<FailureDetail> Commit(const host::FileInfo& opened, const host::FileInfo& replaced);
  // Takes over the new file made ahead for this copy (file_copy_ahead.cpp),
  // when one was made from the source as opened, with the bits that
  // CreateTemporary would give it; false when there is none.
  bool TakePrepared(const host::FileInfo& opened, const host::FileInfo& replaced);
  // Shows the percentages of a copy made ahead, block by block.
  void ShowPrepared(int64_t size);
  // Gives the complete copy its name, its stamp read back in place.
  std::optional<FailureDetail> PutInPlace(const host::FileInfo& opened);
  // Copies the bytes (file_copy_blocks.cpp); false when the source turned out
  // shorter than its length.
  bool CopyBlocks(int64_t size, bool sparse);
  enum class KernelCopy { Finished, Shorter, ByHand };
  KernelCopy CopyInKernel(int64_t size, int64_t& copied);
  bool CopyByHand(int64_t size, int64_t copied);
  // Writes the bytes of from..to, the blocks of zeros inside the file skipped.
  void WriteKeepingHoles(const char* bytes, int64_t from, int64_t to, int64_t size);
  void CheckSignal();
  // The percentage of every block that ends after from and no later than to,
  // with a look at the keyboard and the signals between two of them.
  void ShowBlockEnds(int64_t from, int64_t to, int64_t size);
  // The run-time error stop, carried out by the frame once the copy has
  // unwound: the temporary file is gone by then, and the update pass has
  // written the file's list line. Under /C, Perform makes it this copy's
  // failure instead, and the run goes on.
  [[noreturn]] void Stop(RunError error, FailureDetail why,
                         std::source_location where = std::source_location::current()) const;
  // The host paths of the channels open: the run's own files, before the copy.
  std::vector<std::string> FilesOfTheRun() const;

  Run& run_;
  host::System& system_;
  Channels& channels_;
  Screen& screen_;
  ProgressScreen& progress_;
  // Held when the copy has no directory held for it; it outlives the
  // temporary file, whose changes go through it.
  host::HeldDirectory ownDirectory_;
  const host::HeldDirectory* directory_ = nullptr;  // the destination's, held open
  const host::HeldDirectory* searchDirectory_ = nullptr;
  SourceChannel source_;
  TemporaryFile temp_;
  std::string_view sourcePath_;  // DOS paths
  std::string_view destPath_;
  const std::string* destHostName_ = nullptr;
  host::HostNameMatch destMatch_ = host::HostNameMatch::ExactFirst;
  std::string sourceHostPath_;
  FailureDetail* failure_ = nullptr;
  mutable bool ownStop_ = false;  // the stop under way is the copy's own, not a channel's
  host::ResolvedPath dest_;       // the view's answer about the destination
  std::string finalName_;         // the host name the copy takes
  uint32_t permissions_ = 0;
  bool permissionsLater_ = false;   // the creation mode could not give them
  bool percentageStarted_ = false;  // its line not yet ended
};

}  // namespace tvx
