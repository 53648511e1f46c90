#include "engine/temporary_file.h"

#include <cerrno>
#include <vector>

#include "host/temporary_name.h"

namespace tvx {
namespace {

constexpr int kTemporaryNameTries = 10000;

bool SameFile(const host::FileInfo& a, const host::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

TemporaryFile::TemporaryFile(host::System& system, host::DosView& dos, Channels& channels)
    : system_(system), dos_(dos), channels_(channels) {}

TemporaryFile::~TemporaryFile() {
  Remove();
}

void TemporaryFile::RemoveAbandoned(const std::string& directory, const std::string& forName) {
  std::vector<std::string> names;
  if (dos_.TemporaryNamesFor(directory, forName, names) != 0) return;
  for (const std::string& name : names) {
    const std::string path = host::JoinHostPath(directory, name);
    // A lock needs no more than read access; a file that its owner may not
    // read is opened for writing, which changes nothing either. A link is
    // never followed.
    constexpr unsigned kProbe = host::kOpenNoFollow | host::kOpenNonBlocking;
    int fd = -1;
    int error = system_.Open(path, host::kOpenRead | kProbe, 0, fd);
    if (error == EACCES) error = system_.Open(path, host::kOpenWrite | kProbe, 0, fd);
    if (error != 0) {
      if (error == ENOENT) dos_.NoteRemoved(directory, name);
      continue;
    }
    // A run that writes the file holds it locked. It is removed only while
    // locked here, and only when the name still leads to the file locked.
    host::FileInfo opened;
    host::FileInfo named;
    if (system_.FileStat(fd, opened) == 0 && opened.type == host::FileType::Regular &&
        system_.Lock(fd) == 0 && system_.Lstat(path, named) == 0 && SameFile(opened, named) &&
        system_.Unlink(path) == 0) {
      dos_.NoteRemoved(directory, name);
    }
    system_.Close(fd);
  }
}

bool TemporaryFile::Create(const std::string& directory, const std::string& forName,
                           uint32_t mode) {
  const int channel = channels_.FreeChannel();
  directory_ = directory;
  forName_ = forName;
  if (channels_.OpenUnnamedHostFile(directory_, channel, mode) == 0) {
    channel_ = channel;
    unnamed_ = true;
    return true;
  }
  return CreateNamed(forName, mode);
}

bool TemporaryFile::CreateNamed(const std::string& forName, uint32_t mode) {
  const int channel = channels_.FreeChannel();
  for (int attempt = 1; attempt <= kTemporaryNameTries; ++attempt) {
    name_ = host::TemporaryName(forName, attempt);
    path_ = host::JoinHostPath(directory_, name_);
    if (channels_.OpenNewHostFile(path_, channel, mode, MakingPlace()) != 0) continue;
    channel_ = channel;
    // Between the making and the lock another run may take the file for an
    // abandoned one: it then holds the lock and removes the file, or has
    // removed it already (and the name may be someone else's by now). The
    // file is left to that run, and looked for once more at the end; a file
    // system without locks gives the same answer to every run, and none
    // removes anything there.
    const int fd = descriptor();
    host::FileInfo opened;
    host::FileInfo named;
    if (system_.Lock(fd) != EWOULDBLOCK) {
      int error = system_.FileStat(fd, opened);
      if (error == 0) error = system_.Lstat(path_, named);
      if (error == 0 && SameFile(opened, named)) {
        named_ = true;
        return true;
      }
      // A stat that fails for another reason than the file being gone says
      // nothing of another run; the file is this run's own and held locked,
      // so it goes before the next name is tried.
      if (error != 0 && error != ENOENT) system_.Unlink(path_);
    }
    channels_.DiscardChannel(channel_);
    channel_ = 0;
    leftNames_ = true;
  }
  return false;
}

std::source_location TemporaryFile::MakingPlace() {
  return std::source_location::current();
}

int TemporaryFile::descriptor() const {
  return channel_ != 0 ? channels_.HostDescriptor(channel_) : kept_;
}

int TemporaryFile::CloseChannelKeepingFile() {
  int copy = -1;
  if (const int error = system_.Duplicate(descriptor(), copy); error != 0) return error;
  kept_ = copy;
  const int channel = channel_;
  channel_ = 0;
  // A failure stops the run here; the file goes as the stop unwinds.
  channels_.CloseChannel(channel);
  return 0;
}

void TemporaryFile::CloseKept() {
  if (kept_ < 0) return;
  // Every byte reached the file when the channel closed; this descriptor
  // wrote nothing.
  system_.Close(kept_);
  kept_ = -1;
}

int TemporaryFile::Commit(const std::string& hostName, bool replacing) {
  const std::string path = host::JoinHostPath(directory_, hostName);
  if (const int error = CloseChannelKeepingFile(); error != 0) {
    Remove();
    return error;
  }
  return unnamed_ ? CommitUnnamed(path, hostName, replacing)
                  : CommitNamed(path, hostName, replacing);
}

int TemporaryFile::CommitUnnamed(const std::string& path, const std::string& hostName,
                                 bool replacing) {
  if (replacing) {
    // Linked under a temporary name and at once renamed over the file it
    // replaces, which is never without its name meanwhile.
    if (const int error = LinkUnderTemporaryName(); error != 0) {
      Remove();
      return error;
    }
    return CommitNamed(path, hostName, true);
  }
  // Naming the file never replaces one: a file of that name that appeared
  // behind the view (another spelling of the directory, another program) was
  // never compared, so it is left alone.
  if (const int error = system_.LinkUnnamed(kept_, path); error != 0) {
    Remove();
    return error;
  }
  unnamed_ = false;
  dos_.NoteCreated(directory_, hostName);
  CloseKept();
  return 0;
}

int TemporaryFile::LinkUnderTemporaryName() {
  // Locked before it has a name, so no other run ever sees it unlocked.
  system_.Lock(kept_);
  for (int attempt = 1; attempt <= kTemporaryNameTries; ++attempt) {
    name_ = host::TemporaryName(forName_, attempt);
    path_ = host::JoinHostPath(directory_, name_);
    const int error = system_.LinkUnnamed(kept_, path_);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    unnamed_ = false;
    named_ = true;
    return 0;
  }
  return ENFILE;
}

int TemporaryFile::CommitNamed(const std::string& path, const std::string& hostName,
                               bool replacing) {
  host::FileInfo already;
  if (!replacing && system_.Lstat(path, already) == 0) {
    // As for a file without a name: a name that appeared behind the view is kept.
    Remove();
    return EEXIST;
  }
  if (const int error = system_.Rename(path_, path); error != 0) {
    Remove();
    return error;
  }
  named_ = false;
  dos_.NoteRemoved(directory_, name_);
  if (!replacing) dos_.NoteCreated(directory_, hostName);
  CloseKept();
  RemoveLeftNames();
  return 0;
}

void TemporaryFile::RemoveLeftNames() {
  if (!leftNames_) return;
  leftNames_ = false;
  RemoveAbandoned(directory_, forName_);
}

void TemporaryFile::Remove() {
  // The name goes while the file is still held locked, so that no other run
  // takes it meanwhile.
  if (named_) {
    named_ = false;
    system_.Unlink(path_);
    dos_.NoteRemoved(directory_, name_);
  }
  if (channel_ != 0) {
    // A file without a name is gone with its descriptors.
    channels_.DiscardChannel(channel_);
    channel_ = 0;
  }
  CloseKept();
  unnamed_ = false;
  RemoveLeftNames();
}

}  // namespace tvx
