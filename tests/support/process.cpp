/*
 * Runs programs for the tests and looks after what surrounds them: temporary directories, dated
 * files, child processes on pipes and programs in a tmux pane. RunProgram prepares an ExecImage,
 * forks, and then feeds the input and drains both outputs in one poll loop until these end or the
 * time is up. StartTovrinax and WaitForProcess split that into a start and a wait, for a child
 * whose output is dropped. A TmuxSession holds its shell back with one file until the pane is
 * ready and learns the exit status from another. A forked child reports 126 when it cannot enter
 * its directory, 127 when exec fails, and 128 plus the signal number when a signal ends it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tvxtest {

namespace {

// A variable that is unset and one that is empty both lead to /tmp. The root is created with its
// parents when missing.
std::string TempRoot() {
  const char* root = std::getenv("TOVRINAX_TEST_TMP");
  std::string base = root && *root ? root : "/tmp";
  std::filesystem::create_directories(base);
  return base;
}

// Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '', which still
// counts as an argument.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The arguments and the environment of a program to run, made before the
// fork: another thread of the test may hold the allocator's lock at that
// instant, and the child must not wait for it (only async-signal-safe calls
// between fork and exec).
struct ExecImage {
  ExecImage(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      // An entry without = gives npos here, and the whole text is taken as the name.
      const std::string name = text.substr(0, text.find('='));
      // Variables named in env are left out here and added below with their new value, so that no
      // name stands twice.
      if (env.count(name) == 0) environment.push_back(text);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    // The pointers are taken after the last push_back: a vector that grows moves its strings, and
    // pointers taken earlier could be left dangling.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  // The envp of a copy would still point into the strings of the original.
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  std::vector<std::string> environment;
  std::vector<char*> args;  // into the caller's argv, which outlives the image
  std::vector<char*> envp;
};

}  // namespace

TempDir::TempDir() {
  std::string pattern = TempRoot() + "/tvx-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
  // zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // Errors go into this code instead of being thrown, as this is a destructor.
  std::error_code ignored;
  // Read-only entries left by a test must not keep the directory alive.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory gets its permissions when the iterator stands on it, before the increment goes
    // down into it. Links are passed over, since changing permissions follows them and could touch
    // a directory outside this one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Covers a failed open as well, since that already leaves the stream in error.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty text, which Recorded relies on while its file does
// not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives the entries in no fixed order; sorting lets a test compare the names
  // directly.
  std::sort(names.begin(), names.end());
  return names;
}

// The fields of tm count years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
// timegm reads them as UTC, whatever TZ says.
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

void SetTime(const std::string& path, int64_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1].tv_sec = seconds;
  times[1].tv_nsec = nanoseconds;
  // A failed ASSERT_EQ marks the test as failed and leaves this function alone; the caller carries
  // on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void MakeDirectories(const std::string& path) {
  std::filesystem::create_directories(path);
}

void WriteDatedFile(const std::string& path, const std::string& contents, int64_t seconds,
                    long nanoseconds) {
  MakeDirectories(std::filesystem::path(path).parent_path().string());
  WriteFile(path, contents);
  // The time is set last, because writing the contents would change it again.
  SetTime(path, seconds, nanoseconds);
}

std::string Which(const std::string& name) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  size_t start = 0;
  // With /a:/b, end is 2 and then 5, the length, which gives /a/name and /b/name; start then
  // becomes 6 and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The first element of argv must be a path to the program, since execve does not search PATH.
ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const ExecImage image(argv, options.env);
  const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.closedInput) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    } else {
      dup2(inPipe[0], 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must not keep the write end of its own input, or it would not see that input end.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      close(fd);
    }
    if (workDir != nullptr && chdir(workDir) != 0) _exit(126);
    execve(image.args[0], image.args.data(), image.envp.data());
    _exit(127);
  }
  // While the parent held these write ends too, reading the outputs would not come to an end after
  // the child had gone.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Writing to a child that has stopped reading then fails with an error instead of killing the
  // test program. The setting stays in force after the return.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  size_t inputSent = 0;
  int inFd = inPipe[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool outOpen = true, errOpen = true;
  // The loop waits for the end of both outputs, not for the child's exit; a process it has started
  // that still holds them keeps the loop going.
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // Out of time: the child is killed and reaped, and the result carries -1 with the output
    // gathered so far.
    if (left <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(outPipe[0]);
      close(errPipe[0]);
      if (inFd >= 0) close(inFd);
      result.exitStatus = -1;
      return result;
    }
    poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 200)));
    for (const auto& p : fds) {
      if (p.fd == inFd && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t n = write(inFd, options.input.data() + inputSent, options.input.size() - inputSent);
        if (n > 0) inputSent += static_cast<size_t>(n);
        if (n < 0 || inputSent == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
      } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[65536];
        // A hangup can come with data still in the pipe, so it is read on; only a read that yields
        // nothing marks the output as ended.
        ssize_t n = read(p.fd, buffer, sizeof buffer);
        std::string& sink = p.fd == outPipe[0] ? result.out : result.err;
        if (n > 0) {
          sink.append(buffer, static_cast<size_t>(n));
        } else {
          (p.fd == outPipe[0] ? outOpen : errOpen) = false;
        }
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  if (inFd >= 0) close(inFd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by signal 9 gives 137, as in a shell.
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

ProcessResult RunTovrinax(const std::string& workDir, const std::vector<std::string>& args,
                          std::chrono::seconds timeout) {
  std::vector<std::string> argv{TovrinaxBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workDir = workDir;
  options.closedInput = true;
  // A fixed zone keeps local times the same on whatever machine the tests run.
  options.env["TZ"] = "UTC";
  options.timeout = timeout;
  return RunProgram(argv, options);
}

int StartTovrinax(const std::string& workDir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{TovrinaxBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ExecImage image(argv, {{"TZ", "UTC"}});
  const pid_t pid = fork();
  // The parent returns here with the child's pid, or with -1 when the fork failed. The pid is to
  // be given to WaitForProcess, which reaps the child.
  if (pid != 0) return pid;
  if (chdir(workDir.c_str()) != 0) _exit(126);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  execve(image.args[0], image.args.data(), image.envp.data());
  _exit(127);
}

int WaitForProcess(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string TovrinaxBinary() {
#ifdef TOVRINAX_BINARY
  return TOVRINAX_BINARY;
#else
  return "tovrinax";
#endif
}

std::string BuiltProgram(const std::string& name) {
#ifdef TOVRINAX_BUILD_DIR
  return std::string(TOVRINAX_BUILD_DIR) + "/tests/" + name;
#else
  return name;
#endif
}

bool TmuxAvailable() {
  // A shell that does not find tmux exits with a status other than 0, so a missing tmux gives
  // false.
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& workDir,
                         const std::map<std::string, std::string>& env, const TmuxPane& pane)
    : rows_(pane.rows) {
  socket_ = dir_ / "tmux.sock";
  statusFile_ = dir_ / "status";
  const std::string goFile = dir_ / "go";
  // The command waits until the pane has its size (and its recording), which
  // a program looks at when it starts.
  std::string script = "while [ ! -e " + ShellQuote(goFile) + " ]; do sleep 0.02; done; ";
  script += "cd " + ShellQuote(workDir) + " || exit 126; ";
  for (const auto& [name, value] : env) script += "export " + name + "=" + ShellQuote(value) + "; ";
  // The status is written under another name and then renamed, so WaitForExit finds either no file
  // or a complete one. The sleep keeps the pane alive for a while, so that its last screen can
  // still be captured.
  script += command + "; echo $? > " + ShellQuote(statusFile_ + ".tmp") + "; mv " +
            ShellQuote(statusFile_ + ".tmp") + " " + ShellQuote(statusFile_) + "; sleep 30";
  const std::string columns = std::to_string(pane.columns);
  const std::string rows = std::to_string(pane.rows);
  // The empty configuration and the socket in dir_ keep the session apart from the user's own
  // tmux.
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", columns, "-y", rows, "sh", "-c", script});
  // A fresh server may be wider than asked while no client is attached.
  Tmux({"set-option", "-g", "status", "off"});
  Tmux({"resize-window", "-x", columns, "-y", rows});
  if (pane.recorded) {
    recordFile_ = dir_ / "recorded";
    Tmux({"pipe-pane", "-t", "0", "-o", "cat > " + ShellQuote(recordFile_)});
  }
  // This releases the waiting shell, so it has to come after the resizing and the recording.
  WriteFile(goFile, "");
}

TmuxSession::~TmuxSession() {
  // Runs before the members are destroyed, while the socket in dir_ still exists.
  Tmux({"kill-server"});
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args) {
  std::string command = "tmux -S " + ShellQuote(socket_);
  // popen hands the line to a shell, hence the quoting of each argument. Messages from tmux are
  // dropped, and a failed command shows merely as missing output.
  for (const auto& a : args) command += " " + ShellQuote(a);
  command += " 2>/dev/null";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::vector<std::string> TmuxSession::Capture() {
  std::string text = Tmux({"capture-pane", "-p", "-t", "0"});
  std::vector<std::string> rows;
  std::istringstream lines(text);
  std::string line;
  const size_t count = static_cast<size_t>(rows_);
  while (std::getline(lines, line) && rows.size() < count) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  // The result has rows_ entries even when the capture fails or falls short; the missing rows are
  // empty.
  rows.resize(count);
  return rows;
}

std::string TmuxSession::Recorded() {
  if (recordFile_.empty()) return {};
  // What tmux has passed on reaches the file a moment later.
  std::string recorded = ReadFile(recordFile_);
  // The text counts as finished after four equal readings in a row, about 200 ms of quiet; a
  // change starts the count again.
  for (int unchanged = 0; unchanged < 4;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string again = ReadFile(recordFile_);
    unchanged = again == recorded ? unchanged + 1 : 0;
    recorded = std::move(again);
  }
  return recorded;
}

// The text must stand within a single row: one that wraps onto the next is not found.
bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& row : Capture()) {
      if (row.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

// Returns -1 when the time runs out. That is also the outcome when the script could not enter
// workDir, since it then exits without writing a status.
int TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat info;
    if (stat(statusFile_.c_str(), &info) == 0) {
      std::string text = ReadFile(statusFile_);
      return std::atoi(text.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace tvxtest
