#pragma once

#include <cstdint>
#include <string>

#include "console/channels.h"
#include "host/dos_view.h"
#include "host/system.h"

namespace tvx {

// The file a copy is written to before it takes its name: a file without a
// name where the host can make one, else a hidden file of a fresh name that the
// directory search never shows. Commit puts it in place; on every other way out
// (a failed copy, a stop, an exception) the destructor removes it, so no caller
// writes clean-up code.
class TemporaryFile {
 public:
  TemporaryFile(host::System& system, host::DosView& dos, Channels& channels);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Opens it on a free channel in a host directory, for the entry forName;
  // mode is the permission bits, masked by the umask. unnamedAllowed lets it be
  // a file without a name. false when every temporary name there is taken.
  bool Create(const std::string& directory, const std::string& forName, bool unnamedAllowed,
              uint32_t mode);
  int descriptor() const;

  // Gives the complete file the name hostName in its directory. A name that
  // existed before (replacing) is taken over; any other is never taken from a
  // file that appeared behind the view: EEXIST, and that file is kept. 0 or the
  // host's error; whenever it is not 0 the temporary file is gone.
  int Commit(const std::string& hostName, bool replacing);

  // Removes the file unless it was committed (nothing when there is none).
  void Remove();

 private:
  int CommitUnnamed(const std::string& path, const std::string& hostName);
  int CommitNamed(const std::string& path, const std::string& hostName, bool replacing);

  host::System& system_;
  host::DosView& dos_;
  Channels& channels_;
  int channel_ = 0;  // 0: no channel open
  bool unnamed_ = false;
  bool named_ = false;  // a named file stands in the directory
  std::string directory_;
  std::string name_;  // the named file's own name
  std::string path_;
};

}  // namespace tvx
