#include "host/real_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace host {

namespace {

// The signal handlers can reach only these.
volatile sig_atomic_t g_pendingSignal = 0;
volatile sig_atomic_t g_terminalRaw = 0;
struct termios g_savedTerminal;

// Ctrl-\ ends the run like Ctrl-C, so a copy under way is undone too.
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals that would kill the process with the terminal left raw.
constexpr int kFatalSignals[] = {SIGABRT};
constexpr size_t kStdoutBufferLimit = 64 * 1024;

void RestoreTerminal() {
  if (g_terminalRaw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_terminalRaw = 0;
  }
}

void NoteSignal(int signal) {
  g_pendingSignal = signal;
}

void SetHandler(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Takes the default action of a signal now, from inside its handler.
void RaiseDefault(int signal) {
  SetHandler(signal, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
}

void DieOfSignal(int signal) {
  RestoreTerminal();
  RaiseDefault(signal);
}

// Ctrl-Z stops the process: hand the terminal back first, and take it again
// when the process is continued.
void StopForTerminal(int signal) {
  const bool wasRaw = g_terminalRaw != 0;
  RestoreTerminal();
  RaiseDefault(signal);
  // The process was stopped and has been continued.
  SetHandler(SIGTSTP, StopForTerminal);
  if (wasRaw) {
    struct termios raw = g_savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_terminalRaw = 1;
  }
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  return FileType::Other;
}

void FillInfo(const struct stat& st, FileInfo& info) {
  info.type = TypeOf(st.st_mode);
  info.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
  info.size = static_cast<int64_t>(st.st_size);
  info.allocatedBytes = static_cast<int64_t>(st.st_blocks) * 512;
  info.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.mtimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}

// Read permission judged from the bits, for a descriptor not open for reading.
bool BitsAllowReading(const struct stat& st) {
  const uid_t user = geteuid();
  if (user == 0) return true;
  if (st.st_uid == user) return (st.st_mode & S_IRUSR) != 0;
  if (st.st_gid == getegid()) return (st.st_mode & S_IRGRP) != 0;
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
      if (groups[static_cast<size_t>(i)] == st.st_gid) return (st.st_mode & S_IRGRP) != 0;
    }
  }
  return (st.st_mode & S_IROTH) != 0;
}

// What faccessat would answer about reading, asked of the kernel only when the
// owner's own read bit does not settle it: the owner's bit is all the kernel
// looks at for its owner, ACLs or not.
bool MayRead(uid_t user, int directory, const char* name, const struct stat& st) {
  if (st.st_uid == user && (st.st_mode & S_IRUSR) != 0) return true;
  return faccessat(directory, name, R_OK, AT_EACCESS) == 0;
}

// A descriptor slot 0-2 that is closed gets /dev/null, so a later open cannot
// land on it and be mistaken for a standard stream.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

}  // namespace

struct RealSystem::Impl {
  struct sigaction previous[std::size(kTerminatingSignals)];
  struct sigaction previousFatal[std::size(kFatalSignals)];
  struct sigaction previousPipe;
  struct sigaction previousStop;
  uint32_t umask = 022;
  uid_t effectiveUser = geteuid();
  // How linkat can name an unnamed file here, found out on the first one.
  enum class LinkWay { Unknown, Descriptor, Proc, None } linkWay = LinkWay::Unknown;
  struct {
    bool valid = false;
    int64_t seconds = 0;
    LocalTime time;
  } lastLocalTime;
  // The clock's last second, apart from the files' stamps: progress reads the
  // clock between every two stamps, and neither should push the other out.
  struct {
    bool valid = false;
    int64_t seconds = 0;
    LocalTime time;
  } lastNow;
  std::string stdoutBuffer;
  int stdinTerminal = -1;  // unknown until asked
  int stdoutTerminal = -1;

  bool StdinTerminal() {
    if (stdinTerminal < 0) stdinTerminal = isatty(STDIN_FILENO) ? 1 : 0;
    return stdinTerminal == 1;
  }

  void MakeTerminalRaw() {
    if (g_terminalRaw || !StdinTerminal()) return;
    struct termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    g_savedTerminal = saved;
    struct termios raw = saved;
    // ISIG stays on so that Ctrl-C still raises SIGINT; Enter gives CR as a key.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_terminalRaw = 1;
  }

  void Flush() {
    size_t done = 0;
    while (done < stdoutBuffer.size()) {
      const ssize_t n =
          write(STDOUT_FILENO, stdoutBuffer.data() + done, stdoutBuffer.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
        if (poll(&ready, 1, 1000) <= 0) break;
      } else {
        // A closed pipe or a failing device: the text has nowhere to go.
        break;
      }
    }
    stdoutBuffer.clear();
  }
};

RealSystem::RealSystem() : impl_(std::make_unique<Impl>()) {
  FillStandardDescriptors();
  g_pendingSignal = 0;

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a key or a sleep ends early when a signal comes.
  action.sa_handler = NoteSignal;
  for (size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
    sigaction(kTerminatingSignals[i], &action, &impl_->previous[i]);
  }
  action.sa_handler = DieOfSignal;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &impl_->previousFatal[i]);
  }
  action.sa_handler = StopForTerminal;
  sigaction(SIGTSTP, &action, &impl_->previousStop);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &impl_->previousPipe);

  // Once per process, however many hosts are made.
  static const bool restoreAtExit = std::atexit(RestoreTerminal) == 0;
  (void)restoreAtExit;

  const mode_t mask = ::umask(022);
  ::umask(mask);
  impl_->umask = static_cast<uint32_t>(mask);
}

RealSystem::~RealSystem() {
  impl_->Flush();
  RestoreTerminal();
  for (size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
    sigaction(kTerminatingSignals[i], &impl_->previous[i], nullptr);
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &impl_->previousFatal[i], nullptr);
  }
  sigaction(SIGTSTP, &impl_->previousStop, nullptr);
  sigaction(SIGPIPE, &impl_->previousPipe, nullptr);
}

int RealSystem::Stat(const std::string& path, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  FillInfo(st, info);
  info.readable = MayRead(impl_->effectiveUser, AT_FDCWD, path.c_str(), st);
  return 0;
}

int RealSystem::Lstat(const std::string& path, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  FillInfo(st, info);
  info.readable = !S_ISLNK(st.st_mode) && MayRead(impl_->effectiveUser, AT_FDCWD, path.c_str(), st);
  return 0;
}

int RealSystem::OpenDirectory(const std::string& path, int& fd) {
  fd = -1;
#ifdef O_PATH
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  int opened;
  do {
    opened = open(path.c_str(), flags);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  fd = opened;
  return 0;
}

int RealSystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, 0) != 0) return errno;
  FillInfo(st, info);
  info.readable = MayRead(impl_->effectiveUser, directory, name.c_str(), st);
  return 0;
}

int RealSystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  FillInfo(st, info);
  info.readable =
      !S_ISLNK(st.st_mode) && MayRead(impl_->effectiveUser, directory, name.c_str(), st);
  return 0;
}

int RealSystem::ListDirectory(const std::string& path, NameList& names) {
  names.clear();
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  DIR* directory = fdopendir(fd);
  if (!directory) {
    const int error = errno;
    close(fd);
    return error;
  }
  int error = 0;
  while (true) {
    errno = 0;
    struct dirent* entry = readdir(directory);
    if (!entry) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names.push_back(name);
  }
  closedir(directory);
  if (error != 0) names.clear();
  return error;
}

int RealSystem::Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) {
  fd = -1;
  int mode = 0;
  if ((flags & kOpenRead) && (flags & kOpenWrite)) {
    mode = O_RDWR;
  } else if (flags & kOpenWrite) {
    mode = O_WRONLY;
  } else if (flags & kOpenRead) {
    mode = O_RDONLY;
  } else {
    return EINVAL;
  }
  mode |= O_CLOEXEC | O_NOCTTY;
  if (flags & kOpenCreate) mode |= O_CREAT;
  if ((flags & kOpenCreate) && (flags & kOpenExclusive)) mode |= O_EXCL;
  if (flags & kOpenTruncate) mode |= O_TRUNC;
  if (flags & kOpenNonBlocking) mode |= O_NONBLOCK;
  int opened;
  do {
    opened = open(path.c_str(), mode, static_cast<mode_t>(createMode & 07777));
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  // Non-blocking was only for the open itself; reads and writes wait as usual.
  if (flags & kOpenNonBlocking) {
    const int status = fcntl(opened, F_GETFL);
    if (status == -1 || fcntl(opened, F_SETFL, status & ~O_NONBLOCK) == -1) {
      const int error = errno;
      close(opened);
      return error;
    }
  }
  fd = opened;
  return 0;
}

int RealSystem::Read(int fd, void* buffer, size_t count, size_t& got) {
  got = 0;
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  got = static_cast<size_t>(n);
  return 0;
}

int RealSystem::Write(int fd, const void* buffer, size_t count, size_t& written) {
  written = 0;
  const char* bytes = static_cast<const char*>(buffer);
  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    written += static_cast<size_t>(n);
  }
  return 0;
}

int RealSystem::Seek(int fd, int64_t position) {
  if (lseek(fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(-1)) return errno;
  return 0;
}

int RealSystem::FileStat(int fd, FileInfo& info) {
  info = FileInfo();
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  FillInfo(st, info);
  const int status = fcntl(fd, F_GETFL);
  const bool openForReading = status != -1 && (status & O_ACCMODE) != O_WRONLY;
  info.readable = openForReading || BitsAllowReading(st);
  return 0;
}

int RealSystem::Truncate(int fd, int64_t length) {
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int RealSystem::Close(int fd) {
  // The descriptor is released even when close reports EINTR; retrying could
  // close a descriptor opened meanwhile.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int RealSystem::Unlink(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int RealSystem::Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RealSystem::SetPermissions(int fd, uint32_t permissions) {
  return fchmod(fd, static_cast<mode_t>(permissions & 07777)) == 0 ? 0 : errno;
}

int RealSystem::SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  return futimens(fd, times) == 0 ? 0 : errno;
}

int RealSystem::SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                          int32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

int RealSystem::CopyRange(int in, int out, size_t count, size_t& copied) {
  copied = 0;
#ifdef __linux__
  ssize_t n;
  do {
    n = copy_file_range(in, nullptr, out, nullptr, count, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  copied = static_cast<size_t>(n);
  return 0;
#else
  (void)in;
  (void)out;
  (void)count;
  return ENOSYS;
#endif
}

int RealSystem::OpenForReading(const std::string& path, int& fd, FileInfo& info) {
  info = FileInfo();
  fd = -1;
  // Never waits on a FIFO or device put in the file's place; for a regular
  // file, the only kind the caller reads, non-blocking changes nothing.
  int opened;
  do {
    opened = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  fd = opened;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int statError = errno;
    close(fd);
    fd = -1;
    return statError;
  }
  FillInfo(st, info);
  info.readable = true;
  return 0;
}

namespace {

#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Asks linkat to name the file "/": EEXIST tells that the file was reached,
// ENOENT that this way is closed (an old kernel without the privilege for a
// bare descriptor, or no /proc). Nothing is ever created.
bool LinkReaches(int fd, bool byDescriptor) {
  const int result =
      byDescriptor ? linkat(fd, "", AT_FDCWD, "/", AT_EMPTY_PATH)
                   : linkat(AT_FDCWD, ProcPathOf(fd).c_str(), AT_FDCWD, "/", AT_SYMLINK_FOLLOW);
  return result != 0 && errno == EEXIST;
}
#endif

}  // namespace

int RealSystem::OpenUnnamed(const std::string& directory, uint32_t permissions, int& fd) {
  fd = -1;
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
  using LinkWay = Impl::LinkWay;
  if (impl_->linkWay == LinkWay::None) return EOPNOTSUPP;
  int opened;
  do {
    opened = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                  static_cast<mode_t>(permissions & 07777));
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  if (impl_->linkWay == LinkWay::Unknown) {
    impl_->linkWay = LinkReaches(opened, true)    ? LinkWay::Descriptor
                     : LinkReaches(opened, false) ? LinkWay::Proc
                                                  : LinkWay::None;
    if (impl_->linkWay == LinkWay::None) {
      close(opened);
      return EOPNOTSUPP;
    }
  }
  fd = opened;
  return 0;
#else
  (void)directory;
  (void)permissions;
  return EOPNOTSUPP;
#endif
}

int RealSystem::LinkUnnamed(int fd, const std::string& path) {
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
  const int result =
      impl_->linkWay == Impl::LinkWay::Descriptor
          ? linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH)
          : linkat(AT_FDCWD, ProcPathOf(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  return result == 0 ? 0 : errno;
#else
  (void)fd;
  (void)path;
  return EOPNOTSUPP;
#endif
}

std::string RealSystem::CurrentDirectory() {
  std::string buffer(256, '\0');
  while (true) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return "/";
    // ERANGE means the path did not fit, so the size goes 256, 512, 1024 until it does.
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> RealSystem::Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

uint32_t RealSystem::Umask() {
  return impl_->umask;
}

LocalTime RealSystem::Now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto& last = impl_->lastNow;
  const auto seconds = static_cast<int64_t>(now.tv_sec);
  if (!last.valid || last.seconds != seconds) last = {true, seconds, ToLocalTime(seconds)};
  LocalTime time = last.time;
  time.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return time;
}

LocalTime RealSystem::ToLocalTime(int64_t seconds) {
  // An up-to-date file and its copy share their time, and each is asked about
  // more than once, so the last answer is kept.
  auto& last = impl_->lastLocalTime;
  if (last.valid && last.seconds == seconds) return last.time;
  LocalTime time;
  const time_t value = static_cast<time_t>(seconds);
  struct tm broken;
  if (!localtime_r(&value, &broken)) return time;
  time.year = broken.tm_year + 1900;
  time.month = broken.tm_mon + 1;
  time.day = broken.tm_mday;
  time.hour = broken.tm_hour;
  time.minute = broken.tm_min;
  time.second = broken.tm_sec;
  time.hundredths = 0;
  last = {true, seconds, time};
  return time;
}

int64_t RealSystem::FromLocalTime(const LocalTime& time) {
  struct tm broken;
  std::memset(&broken, 0, sizeof broken);
  broken.tm_year = time.year - 1900;
  broken.tm_mon = time.month - 1;
  broken.tm_mday = time.day;
  broken.tm_hour = time.hour;
  broken.tm_min = time.minute;
  broken.tm_sec = time.second;
  broken.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&broken));
}

uint64_t RealSystem::MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void RealSystem::SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A terminating signal cuts the sleep short so that the run can end at once.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR && g_pendingSignal == 0) {
  }
}

bool RealSystem::StdinIsTerminal() {
  return impl_->StdinTerminal();
}

bool RealSystem::StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

void RealSystem::WriteStdout(std::string_view bytes) {
  impl_->stdoutBuffer.append(bytes);
  if (impl_->stdoutBuffer.size() >= kStdoutBufferLimit) impl_->Flush();
}

void RealSystem::FlushStdout() {
  impl_->Flush();
}

KeyRead RealSystem::ReadKeyByte(unsigned char& byte) {
  byte = 0;
  impl_->MakeTerminalRaw();
  struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
  int result;
  do {
    result = poll(&ready, 1, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return KeyRead::End;
  if (result == 0) return KeyRead::None;
  if (ready.revents & POLLNVAL) return KeyRead::End;
  unsigned char got = 0;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &got, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) {
    byte = got;
    return KeyRead::Byte;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return KeyRead::None;
  // A terminal in raw mode reads 0 only when nothing is typed; poll said
  // otherwise, so the line has hung up.
  return KeyRead::End;
}

void RealSystem::WaitForKey(int milliseconds) {
  impl_->Flush();
  impl_->MakeTerminalRaw();
  struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
  poll(&ready, 1, milliseconds < 0 ? 0 : milliseconds);
}

int RealSystem::PendingSignal() {
  return g_pendingSignal;
}

}  // namespace host
