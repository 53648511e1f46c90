#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

#include "console/channels.h"
#include "host/dosview/dos_view.h"
#include "host/os/held_directory.h"
#include "host/os/system.h"

namespace tvx {

// The file a copy is written to before it takes its name: a file without a
// name where the host can make one, else a hidden file of a fresh temporary
// name (host/temporary_name.h) that the directory search never shows. Commit
// puts it in place; on every other way out (a failed copy, a stop, an
// exception) the destructor removes it, so no caller writes clean-up code.
//
// While a temporary name stands for it, the file is locked, so that another
// run never takes it for one that a killed run left behind.
class TemporaryFile {
 public:
  TemporaryFile(host::System& system, host::DosView& dos, Channels& channels);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Removes the temporary files for forName in a directory held open that
  // nobody holds locked: runs that were killed left them. Nothing else is
  // touched.
  void RemoveAbandoned(const host::HeldDirectory& directory, const std::string& forName);

  // Opens it on a free channel in a directory held open, for the file
  // forName; mode is the permission bits, masked by the umask. false when
  // every temporary name there is taken. The directory is held until the file
  // is committed or removed; every change goes through it.
  bool Create(const host::HeldDirectory& directory, const std::string& forName, uint32_t mode);
  // The place in the program of the stop when no file can be made in the
  // directory; a list-only run that foresees that stop gives the same.
  static std::source_location MakingPlace();
  int descriptor() const;
  // What the making found of the new file (its owner, group and bits), when
  // it looked; nullptr when it did not.
  const host::FileInfo* made() const {
    return made_.type == host::FileType::Regular ? &made_ : nullptr;
  }

  // Gives the complete file the name hostName in its directory. A name that
  // existed before (replacing) is taken over; any other is never taken from a
  // file that appeared behind the view: EEXIST, and that file is kept. The
  // file is closed first, so that a close that fails (a network file system
  // writing the last bytes) fails the commit. 0 or the host's error; whenever
  // it is not 0 the temporary file is gone. inPlace, when given, is shown the
  // file's descriptor once the file is in place, before it is closed.
  int Commit(const std::string& hostName, bool replacing,
             const std::function<void(int)>& inPlace = {});

  // Takes over a complete file made ahead in a directory held open, for the
  // file forName: fd is its descriptor (locked when it has a name), tempName
  // its temporary name (empty for a file without one), made what the making
  // found of it. Its channel is already closed.
  void Adopt(const host::HeldDirectory& directory, const std::string& forName, int fd,
             const std::string& tempName, const host::FileInfo& made);

  // Removes the file unless it was committed (nothing when there is none).
  void Remove();

 private:
  // Where the file is: on a channel, or on a descriptor of its own once the
  // channel is closed (which holds the lock); without a name, or under a
  // temporary name in the directory.
  enum class Stage { None, UnnamedOnChannel, NamedOnChannel, UnnamedKept, NamedKept };

  bool CreateNamed(const std::string& forName, uint32_t mode);
  bool OnChannel() const;
  bool Named() const;
  // Closes the channel, keeping the file open on a descriptor of its own.
  int CloseChannelKeepingFile();
  int CommitUnnamed(const std::string& hostName, bool replacing);
  int CommitNamed(const std::string& hostName, bool replacing);
  int RenameOver(const std::string& hostName);
  // EEXIST when an entry of that name appeared behind the view.
  int RenameNew(const std::string& hostName);
  // The file is in place: its descriptor shown to inPlace_, then closed.
  void CloseInPlace();
  // Gives the file without a name a fresh temporary name.
  int LinkUnderTemporaryName();
  void CloseKept();
  // Removes the names that the making of a named file gave up on, now that
  // they are abandoned.
  void RemoveLeftNames();

  host::System& system_;
  host::DosView& dos_;
  Channels& channels_;
  Stage stage_ = Stage::None;
  int handle_ = -1;  // by the stage: the channel's number, or the file's own descriptor
  // Names that the making gave up on stand in the directory: a duty for
  // later, not a stage of the file.
  bool leftNames_ = false;
  const host::HeldDirectory* directory_ = nullptr;
  std::string forName_;
  std::string name_;  // the temporary name
  host::FileInfo made_;
  std::function<void(int)> inPlace_;
};

}  // namespace tvx
