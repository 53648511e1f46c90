#include "engine/temporary_file.h"

#include <cerrno>

namespace tvx {
namespace {

constexpr int kTemporaryNameTries = 10000;

}  // namespace

TemporaryFile::TemporaryFile(host::System& system, host::DosView& dos, Channels& channels)
    : system_(system), dos_(dos), channels_(channels) {}

TemporaryFile::~TemporaryFile() {
  Remove();
}

bool TemporaryFile::Create(const std::string& directory, const std::string& forName,
                           bool unnamedAllowed, uint32_t mode) {
  const int channel = channels_.FreeChannel();
  directory_ = directory;
  if (unnamedAllowed && channels_.OpenUnnamedHostFile(directory_, channel, mode) == 0) {
    channel_ = channel;
    unnamed_ = true;
    return true;
  }
  for (int attempt = 1; attempt <= kTemporaryNameTries; ++attempt) {
    name_ = "." + forName + "." + std::to_string(attempt) + ".tmp";
    path_ = host::JoinHostPath(directory_, name_);
    if (channels_.OpenNewHostFile(path_, channel, mode) == 0) {
      channel_ = channel;
      named_ = true;
      return true;
    }
  }
  return false;
}

int TemporaryFile::descriptor() const {
  return channels_.HostDescriptor(channel_);
}

int TemporaryFile::Commit(const std::string& hostName, bool replacing) {
  const std::string path = host::JoinHostPath(directory_, hostName);
  return unnamed_ ? CommitUnnamed(path, hostName) : CommitNamed(path, hostName, replacing);
}

int TemporaryFile::CommitUnnamed(const std::string& path, const std::string& hostName) {
  // Naming the file never replaces one: a file of that name that appeared
  // behind the view (another spelling of the directory, another program) was
  // never compared, so it is left alone.
  if (const int error = system_.LinkUnnamed(descriptor(), path); error != 0) {
    Remove();
    return error;
  }
  dos_.NoteCreated(directory_, hostName);
  const int channel = channel_;
  channel_ = 0;
  channels_.CloseChannel(channel);
  return 0;
}

int TemporaryFile::CommitNamed(const std::string& path, const std::string& hostName,
                               bool replacing) {
  const int channel = channel_;
  channel_ = 0;
  channels_.CloseChannel(channel);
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
  return 0;
}

void TemporaryFile::Remove() {
  if (channel_ != 0) {
    // A file without a name is gone with its descriptor.
    channels_.DiscardChannel(channel_);
    channel_ = 0;
  }
  unnamed_ = false;
  if (!named_) return;
  named_ = false;
  system_.Unlink(path_);
  dos_.NoteRemoved(directory_, name_);
}

}  // namespace tvx
