#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "console/channels.h"
#include "host/dos_view.h"
#include "host/system.h"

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

  // Removes the temporary files for forName in a host directory that nobody
  // holds locked: runs that were killed left them. Nothing else is touched.
  void RemoveAbandoned(const std::string& directory, const std::string& forName);

  // Opens it on a free channel in a host directory, for the file forName; mode
  // is the permission bits, masked by the umask. false when every temporary
  // name there is taken.
  bool Create(const std::string& directory, const std::string& forName, uint32_t mode);
  // The place in the program of the stop when no file can be made in the
  // directory; a list-only run that foresees that stop gives the same.
  static std::source_location MakingPlace();
  int descriptor() const;

  // Gives the complete file the name hostName in its directory. A name that
  // existed before (replacing) is taken over; any other is never taken from a
  // file that appeared behind the view: EEXIST, and that file is kept. The
  // file is closed first, so that a close that fails (a network file system
  // writing the last bytes) fails the commit. 0 or the host's error; whenever
  // it is not 0 the temporary file is gone.
  int Commit(const std::string& hostName, bool replacing);

  // Removes the file unless it was committed (nothing when there is none).
  void Remove();

 private:
  bool CreateNamed(const std::string& forName, uint32_t mode);
  // Closes the channel, keeping the file open on a descriptor of its own.
  int CloseChannelKeepingFile();
  int CommitUnnamed(const std::string& path, const std::string& hostName, bool replacing);
  int CommitNamed(const std::string& path, const std::string& hostName, bool replacing);
  // Gives the file without a name a fresh temporary name.
  int LinkUnderTemporaryName();
  void CloseKept();
  // Removes the names that the making of a named file gave up on, now that
  // they are abandoned.
  void RemoveLeftNames();

  host::System& system_;
  host::DosView& dos_;
  Channels& channels_;
  int channel_ = 0;  // 0: no channel open
  int kept_ = -1;    // the file's own descriptor once the channel is closed; holds the lock
  bool unnamed_ = false;
  bool named_ = false;  // a temporary name stands in the directory for the file
  bool leftNames_ = false;
  std::string directory_;
  std::string forName_;
  std::string name_;  // the temporary name
  std::string path_;
};

}  // namespace tvx
