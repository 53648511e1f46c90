#include "engine/temporary_file.h"

#include <cerrno>
#include <vector>

#include "host/dosview/temporary_name.h"

namespace tvx {
namespace {

constexpr int kTemporaryNameTries = 10000;

bool SameFile(const host::FileInfo& a, const host::FileInfo& b) {
  return a.identity == b.identity;
}

}  // namespace

TemporaryFile::TemporaryFile(host::System& system, host::DosView& dos, Channels& channels)
    : system_(system), dos_(dos), channels_(channels) {}

TemporaryFile::~TemporaryFile() {
  Remove();
}

void TemporaryFile::RemoveAbandoned(const host::HeldDirectory& directory,
                                    const std::string& forName) {
  std::vector<std::string> names;
  if (dos_.TemporaryNamesFor(directory.path(), forName, names) != 0) return;
  const int at = directory.descriptor();
  for (const std::string& name : names) {
    // A lock needs no more than read access; a file that its owner may not
    // read is opened for writing, which changes nothing either. A link is
    // never followed.
    constexpr unsigned kProbe = host::kOpenNoFollow | host::kOpenNonBlocking;
    int fd = -1;
    int error = system_.OpenAt(at, name, host::kOpenRead | kProbe, 0, fd);
    if (error == EACCES) error = system_.OpenAt(at, name, host::kOpenWrite | kProbe, 0, fd);
    if (error != 0) {
      if (error == ENOENT) dos_.NoteRemoved(directory.path(), name);
      continue;
    }
    // A run that writes the file holds it locked. It is removed only while
    // locked here, and only when the name still leads to the file locked.
    host::FileInfo opened;
    host::FileInfo named;
    if (system_.FileStat(fd, opened) == 0 && opened.type == host::FileType::Regular &&
        system_.Lock(fd) == 0 && system_.LstatAt(at, name, named) == 0 && SameFile(opened, named) &&
        system_.UnlinkAt(at, name) == 0) {
      dos_.NoteRemoved(directory.path(), name);
    }
    system_.Close(fd);
  }
}

bool TemporaryFile::Create(const host::HeldDirectory& directory, const std::string& forName,
                           uint32_t mode) {
  const int channel = channels_.FreeChannel();
  directory_ = &directory;
  forName_ = forName;
  if (channels_.OpenUnnamedHostFile(directory, channel, mode) == 0) {
    stage_ = Stage::UnnamedOnChannel;
    handle_ = channel;
    return true;
  }
  return CreateNamed(forName, mode);
}

bool TemporaryFile::CreateNamed(const std::string& forName, uint32_t mode) {
  const int channel = channels_.FreeChannel();
  const int at = directory_->descriptor();
  for (int attempt = 1; attempt <= kTemporaryNameTries; ++attempt) {
    name_ = host::TemporaryName(forName, attempt);
    if (channels_.OpenNewHostFile(*directory_, name_, channel, mode, MakingPlace()) != 0) {
      continue;
    }
    // Between the making and the lock another run may take the file for an
    // abandoned one: it then holds the lock and removes the file, or has
    // removed it already (and the name may be someone else's by now). The
    // file is left to that run, and looked for once more at the end; a file
    // system without locks gives the same answer to every run, and none
    // removes anything there.
    const int fd = channels_.HostDescriptor(channel);
    host::FileInfo opened;
    host::FileInfo named;
    if (system_.Lock(fd) != EWOULDBLOCK) {
      int error = system_.FileStat(fd, opened);
      if (error == 0) error = system_.LstatAt(at, name_, named);
      if (error == 0 && SameFile(opened, named)) {
        stage_ = Stage::NamedOnChannel;
        handle_ = channel;
        made_ = opened;
        return true;
      }
      // A stat that fails for another reason than the file being gone says
      // nothing of another run; the file is this run's own and held locked,
      // so it goes before the next name is tried.
      if (error != 0 && error != ENOENT) system_.UnlinkAt(at, name_);
    }
    channels_.DiscardChannel(channel);
    leftNames_ = true;
  }
  return false;
}

bool TemporaryFile::OnChannel() const {
  return stage_ == Stage::UnnamedOnChannel || stage_ == Stage::NamedOnChannel;
}

bool TemporaryFile::Named() const {
  return stage_ == Stage::NamedOnChannel || stage_ == Stage::NamedKept;
}

std::source_location TemporaryFile::MakingPlace() {
  return std::source_location::current();
}

int TemporaryFile::descriptor() const {
  if (stage_ == Stage::None) return -1;
  return OnChannel() ? channels_.HostDescriptor(handle_) : handle_;
}

int TemporaryFile::CloseChannelKeepingFile() {
  int copy = -1;
  if (const int error = system_.Duplicate(descriptor(), copy); error != 0) return error;
  const int channel = handle_;
  handle_ = copy;
  stage_ = Named() ? Stage::NamedKept : Stage::UnnamedKept;
  // A failure stops the run here; the file goes as the stop unwinds.
  channels_.CloseChannel(channel);
  return 0;
}

void TemporaryFile::CloseInPlace() {
  // The descriptor kept since the channel closed serves the look at the file
  // in place, so that none is made for it.
  if (inPlace_ && handle_ >= 0) inPlace_(handle_);
  inPlace_ = nullptr;
  // Every byte reached the file when its channel closed; on a network or
  // FUSE file system this close is one more round trip, which tells nothing
  // now that the file is in place.
  if (stage_ == Stage::UnnamedKept && directory_->OnSlowFileSystem()) {
    system_.CloseAside(handle_);
    handle_ = -1;
    stage_ = Stage::None;
    return;
  }
  CloseKept();
}

void TemporaryFile::CloseKept() {
  if (stage_ != Stage::UnnamedKept && stage_ != Stage::NamedKept) return;
  // Every byte reached the file when the channel closed; this descriptor
  // wrote nothing.
  system_.Close(handle_);
  handle_ = -1;
  stage_ = Stage::None;
}

void TemporaryFile::Adopt(const host::HeldDirectory& directory, const std::string& forName, int fd,
                          const std::string& tempName, const host::FileInfo& made) {
  Remove();
  directory_ = &directory;
  forName_ = forName;
  handle_ = fd;
  name_ = tempName;
  made_ = made;
  stage_ = tempName.empty() ? Stage::UnnamedKept : Stage::NamedKept;
}

int TemporaryFile::Commit(const std::string& hostName, bool replacing,
                          const std::function<void(int)>& inPlace) {
  inPlace_ = inPlace;
  if (const int error = OnChannel() ? CloseChannelKeepingFile() : 0; error != 0) {
    Remove();
    return error;
  }
  return stage_ == Stage::UnnamedKept ? CommitUnnamed(hostName, replacing)
                                      : CommitNamed(hostName, replacing);
}

int TemporaryFile::CommitUnnamed(const std::string& hostName, bool replacing) {
  if (replacing) {
    // Linked under a temporary name and at once renamed over the file it
    // replaces, which is never without its name meanwhile.
    if (const int error = LinkUnderTemporaryName(); error != 0) {
      Remove();
      return error;
    }
    return CommitNamed(hostName, true);
  }
  // Naming the file never replaces one: a file of that name that appeared
  // behind the view (another spelling of the directory, another program) was
  // never compared, so it is left alone.
  if (const int error = system_.LinkUnnamedAt(handle_, directory_->descriptor(), hostName);
      error != 0) {
    Remove();
    return error;
  }
  dos_.NoteCreated(directory_->path(), hostName);
  CloseInPlace();
  return 0;
}

int TemporaryFile::LinkUnderTemporaryName() {
  // Locked before it has a name, so no other run ever sees it unlocked.
  system_.Lock(handle_);
  for (int attempt = 1; attempt <= kTemporaryNameTries; ++attempt) {
    name_ = host::TemporaryName(forName_, attempt);
    const int error = system_.LinkUnnamedAt(handle_, directory_->descriptor(), name_);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    stage_ = Stage::NamedKept;
    return 0;
  }
  return ENFILE;
}

int TemporaryFile::CommitNamed(const std::string& hostName, bool replacing) {
  const int error = replacing ? RenameOver(hostName) : RenameNew(hostName);
  if (error != 0) {
    Remove();
    return error;
  }
  // The temporary name is gone with the rename; only the descriptor is left.
  stage_ = Stage::UnnamedKept;
  dos_.NoteRemoved(directory_->path(), name_);
  if (!replacing) dos_.NoteCreated(directory_->path(), hostName);
  CloseInPlace();
  RemoveLeftNames();
  return 0;
}

int TemporaryFile::RenameOver(const std::string& hostName) {
  // A file replaced on a local file system is freed off the run's thread;
  // elsewhere holding it would only cost a round trip.
  const host::Files::Freeing freeing =
      directory_->OnSlowFileSystem() ? host::Files::Freeing::Here : host::Files::Freeing::Aside;
  return system_.RenameAt(directory_->descriptor(), name_, hostName, freeing);
}

int TemporaryFile::RenameNew(const std::string& hostName) {
  // As for a file without a name: a name that appeared behind the view is
  // kept. One step where the file system can; else a look first.
  const int at = directory_->descriptor();
  const int error = system_.RenameNewAt(at, name_, hostName);
  if (error != EINVAL && error != ENOSYS) return error;
  host::FileInfo already;
  if (system_.LstatAt(at, hostName, already) == 0) return EEXIST;
  return system_.RenameAt(at, name_, hostName, host::Files::Freeing::Here);
}

void TemporaryFile::RemoveLeftNames() {
  if (!leftNames_) return;
  leftNames_ = false;
  RemoveAbandoned(*directory_, forName_);
}

void TemporaryFile::Remove() {
  // The name goes while the file is still held locked, so that no other run
  // takes it meanwhile.
  if (Named()) {
    system_.UnlinkAt(directory_->descriptor(), name_);
    dos_.NoteRemoved(directory_->path(), name_);
  }
  if (OnChannel()) {
    // A file without a name is gone with its descriptors.
    channels_.DiscardChannel(handle_);
  } else if (stage_ != Stage::None) {
    system_.Close(handle_);
  }
  stage_ = Stage::None;
  handle_ = -1;
  RemoveLeftNames();
}

}  // namespace tvx
