#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/os/real_system.h"
#include "host/os/real_system_impl.h"

// The terminal, the standard streams and the signals of the POSIX host.
namespace host {

namespace {

// The signal handlers can reach only these.
volatile sig_atomic_t g_pendingSignal = 0;
volatile sig_atomic_t g_terminalRaw = 0;
struct termios g_savedTerminal;

// Raw mode from the saved settings: no line editing, no echo, reads that never
// wait. ISIG stays on so that Ctrl-C still raises SIGINT; Enter gives CR as a
// key. The Ctrl-Z handler calls it too, so it makes only async-signal-safe calls.
void EnterRawMode() {
  struct termios raw = g_savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_terminalRaw = 1;
}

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
  if (wasRaw) EnterRawMode();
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

void RealSystem::Impl::StartTerminal() {
  FillStandardDescriptors();
  g_pendingSignal = 0;

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a key or a sleep ends early when a signal comes.
  action.sa_handler = NoteSignal;
  for (size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
    sigaction(kTerminatingSignals[i], &action, &previous[i]);
  }
  action.sa_handler = DieOfSignal;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &previousFatal[i]);
  }
  action.sa_handler = StopForTerminal;
  sigaction(SIGTSTP, &action, &previousStop);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &previousPipe);

  // Once per process, however many hosts are made.
  static const bool restoreAtExit = std::atexit(RestoreTerminal) == 0;
  (void)restoreAtExit;
}

void RealSystem::Impl::StopTerminal() {
  Flush();
  RestoreTerminal();
  for (size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
    sigaction(kTerminatingSignals[i], &previous[i], nullptr);
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
  }
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
}

int RealSystem::Impl::HoldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kTerminatingSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  if (g_pendingSignal != 0) return g_pendingSignal;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (const int signal : kTerminatingSignals) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

bool RealSystem::Impl::StdinTerminal() {
  if (stdinTerminal < 0) stdinTerminal = isatty(STDIN_FILENO) ? 1 : 0;
  return stdinTerminal == 1;
}

void RealSystem::Impl::MakeTerminalRaw() {
  if (g_terminalRaw || !StdinTerminal()) return;
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  g_savedTerminal = saved;
  EnterRawMode();
}

void RealSystem::Impl::WriteOut(const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        RetryInterrupted([&] { return write(STDOUT_FILENO, bytes + done, size - done); });
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, 1000) <= 0) break;
    } else {
      // A closed pipe or a failing device: the text has nowhere to go.
      break;
    }
  }
}

void RealSystem::Impl::Flush() {
  WriteOut(stdoutBuffer.get(), stdoutUsed);
  stdoutUsed = 0;
}

bool RealSystem::StdinIsTerminal() {
  return impl_->StdinTerminal();
}

bool RealSystem::StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

TerminalSize RealSystem::StdoutTerminalSize() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

void RealSystem::WriteStdout(std::string_view bytes) {
  // Called for every piece of every line: the common case is one copy.
  Impl& impl = *impl_;
  if (bytes.size() > Impl::kStdoutBufferSize - impl.stdoutUsed) {
    impl.Flush();
    if (bytes.size() >= Impl::kStdoutBufferSize) {
      impl.WriteOut(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(impl.stdoutBuffer.get() + impl.stdoutUsed, bytes.data(), bytes.size());
  impl.stdoutUsed += bytes.size();
}

void RealSystem::FlushStdout() {
  impl_->Flush();
}

KeyRead RealSystem::ReadKeyByte(unsigned char& byte) {
  byte = 0;
  impl_->MakeTerminalRaw();
  struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
  const int result = RetryInterrupted([&] { return poll(&ready, 1, 0); });
  if (result < 0) return KeyRead::End;
  if (result == 0) return KeyRead::None;
  if (ready.revents & POLLNVAL) return KeyRead::End;
  unsigned char got = 0;
  const ssize_t n = RetryInterrupted([&] { return read(STDIN_FILENO, &got, 1); });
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
