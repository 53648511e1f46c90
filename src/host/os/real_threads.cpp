#include <pthread.h>
#include <sched.h>
#include <signal.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <utility>

#include "host/os/real_system.h"
#include "host/os/real_system_impl.h"

// Threads of the POSIX host, and what tells how many are worth having.
namespace host {

namespace {

#ifdef __linux__
// File systems whose every lookup goes over a network or through another
// process (statfs f_type).
constexpr uint32_t kSlowFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x564C,      // NCP
    0x013111A8,  // IBRIX
    0x47504653,  // GPFS
    0x0BD00BD0,  // Lustre
};
#endif

}  // namespace

int RealSystem::ProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

#ifdef __linux__
namespace {

bool IsSlow(const struct statfs& fs) {
  const auto type = static_cast<uint32_t>(fs.f_type);
  for (uint32_t slow : kSlowFileSystems) {
    if (type == slow) return true;
  }
  return false;
}

}  // namespace
#endif

bool RealSystem::OnSlowFileSystem(const std::string& directory) {
#ifdef __linux__
  struct statfs fs;
  return statfs(directory.c_str(), &fs) == 0 && IsSlow(fs);
#else
  (void)directory;
  return false;
#endif
}

bool FileOnSlowFileSystem(int fd) {
#ifdef __linux__
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && IsSlow(fs);
#else
  (void)fd;
  return false;
#endif
}

std::thread RealSystem::NewThread(std::function<void()> work) {
  // A new thread starts with the mask of the one that makes it.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

}  // namespace host
