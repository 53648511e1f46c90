#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/concurrency/background_closer.h"
#include "host/os/real_retry.h"
#include "host/os/real_system.h"

// What the files of the POSIX host share: the state behind RealSystem, and the
// helpers more than one of them calls. Only real_*.cpp include it.
namespace host {

// Ctrl-\ ends the run like Ctrl-C, so a copy under way is undone too.
inline constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals that would kill the process with the terminal left raw.
inline constexpr int kFatalSignals[] = {SIGABRT};

// The FileInfo of a stat result, all but readable.
void FillInfo(const struct stat& st, FileInfo& info);
// Whether the file of a descriptor lies on a network or FUSE file system.
bool FileOnSlowFileSystem(int fd);

struct RealSystem::Impl {
  // Files (real_file_info.cpp, real_files.cpp, real_unnamed_files.cpp).
  uint32_t umask = 022;
  uid_t effectiveUser = geteuid();
  // How linkat can name an unnamed file here, found out on the first one.
  enum class LinkWay { Unknown, Descriptor, Proc, None } linkWay = LinkWay::Unknown;
  // Directories being read a batch at a time, by the descriptor each reads.
  struct CloseStream {
    void operator()(DIR* directory) const { closedir(directory); }
  };
  std::unordered_map<int, std::unique_ptr<DIR, CloseStream>> listings;
  // Lets go of the files that renames replaced (made by RealSystem).
  std::unique_ptr<BackgroundCloser> closer;
  // Others that hold descriptors and let them go when asked.
  std::vector<DescriptorHolder*> holders;
  const std::thread::id runThread = std::this_thread::get_id();
  // Whether a call that failed with error may succeed once what the program
  // holds for its own purposes is let go: on a full disk the files the closer
  // held when the call began (closedBefore, its Closed() then), which it has
  // waited for when true; for want of descriptors those too, and every
  // holder's. The closer may have freed the room after the call failed and
  // before this is asked: that counts as let go too.
  bool RoomAfterReleasing(int error, uint64_t closedBefore) {
    // What the program holds is the run's thread's to let go.
    if (std::this_thread::get_id() != runThread) return false;
    if (error == ENOSPC || error == EDQUOT) return closer->Drain(closedBefore);
    if (error != EMFILE && error != ENFILE) return false;
    bool any = closer->Drain(closedBefore);
    for (DescriptorHolder* holder : holders) any = holder->LetGo() || any;
    return any;
  }
  // Makes the call again while it fails with EINTR or RoomAfterReleasing
  // holds; its last result, with errno as the call left it.
  template <typename Call>
  auto RetryMakingRoom(Call call) {
    while (true) {
      const uint64_t closedBefore = closer->Closed();
      auto result = call();
      if (result != -1) return result;
      const int error = errno;
      if (error != EINTR && !RoomAfterReleasing(error, closedBefore)) {
        errno = error;
        return result;
      }
    }
  }
  // A directory opened for reading its names; errno's value when it is not.
  int OpenDirectoryStream(const std::string& path, DIR*& directory);
  // The names of a directory, and when types is not null their listed types.
  int ReadWholeDirectory(const std::string& path, NameList& names, std::vector<ListedType>* types);

  // Clock (real_clock.cpp).
  struct KeptTime {
    bool valid = false;
    int64_t seconds = 0;
    LocalTime time;
  };
  KeptTime lastLocalTime;
  // The clock's last second, apart from the files' stamps: progress reads the
  // clock between every two stamps, and neither should push the other out.
  KeptTime lastNow;

  // Terminal, standard streams and signals (real_terminal.cpp).
  struct sigaction previous[std::size(kTerminatingSignals)];
  struct sigaction previousFatal[std::size(kFatalSignals)];
  struct sigaction previousPipe;
  struct sigaction previousStop;
  // Standard output gathered into large writes.
  static constexpr size_t kStdoutBufferSize = 64 * 1024;
  std::unique_ptr<char[]> stdoutBuffer = std::make_unique<char[]>(kStdoutBufferSize);
  size_t stdoutUsed = 0;
  int stdinTerminal = -1;  // unknown until asked

  // Fills missing standard descriptors and installs the signal handlers.
  void StartTerminal();
  // Flushes standard output, restores the terminal and the previous handlers.
  void StopTerminal();
  // Holds back the terminating signals; the one that has arrived (noted or
  // still pending in the kernel), or 0.
  int HoldSignals();
  bool finished = false;  // Finish has run
  bool StdinTerminal();
  void MakeTerminalRaw();
  void Flush();
  void WriteOut(const char* bytes, size_t size);
};

}  // namespace host
