#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Helpers for the end-to-end tests: running a program with redirected streams,
// running it in a tmux pane of 80x25, and temporary directories.
namespace tvxtest {

// A fresh directory under $TOVRINAX_TEST_TMP (or /tmp), removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
void MakeDirectories(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& directory);
// Seconds since the epoch of a date and time in UTC.
int64_t Utc(int year, int month, int day, int hour, int minute, int second);
// Sets a file's modification time (its access time to the whole seconds);
// the test fails when it cannot.
void SetTime(const std::string& path, int64_t seconds, long nanoseconds = 0);
// Writes a file, its parent directories made first, and sets its times as
// SetTime does.
void WriteDatedFile(const std::string& path, const std::string& contents, int64_t seconds,
                    long nanoseconds = 0);

struct ProcessResult {
  int exitStatus = -1;  // 128 + signal number when killed by a signal
  std::string out;      // standard output, byte for byte
  std::string err;
};

struct ProcessOptions {
  std::string workDir;                     // empty: the current directory
  std::string input;                       // given on standard input (then closed)
  bool closedInput = false;                // standard input at /dev/null instead
  std::map<std::string, std::string> env;  // added to the environment
  std::chrono::seconds timeout{30};        // killed after this, exitStatus -1
};

ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// The built tovrinax with the arguments, in workDir, with standard input closed
// and the time zone UTC: a run of the end-to-end tests.
ProcessResult RunTovrinax(const std::string& workDir, const std::vector<std::string>& args,
                          std::chrono::seconds timeout = ProcessOptions{}.timeout);
// The built tovrinax started with the arguments in workDir, every stream at
// /dev/null and the time zone UTC, not waited for (a run to kill); its
// process id, or -1 when it could not be started.
int StartTovrinax(const std::string& workDir, const std::vector<std::string>& args);
// Waits for a process that StartTovrinax started: its exit status, 128 +
// signal number when killed by a signal.
int WaitForProcess(int pid);

// The full path of a program found on this process's PATH; empty when there is none.
std::string Which(const std::string& name);

// The built tovrinax binary.
std::string TovrinaxBinary();
// A program built next to the tests (for example a driver under tests/e2e/drivers).
std::string BuiltProgram(const std::string& name);

// The pane of a TmuxSession: its size, and whether every byte sent to it is kept.
struct TmuxPane {
  int columns = 80;
  int rows = 25;
  bool recorded = false;
};

// A detached tmux session of its own server (socket in a temporary directory),
// with a pane of exactly the size asked (80x25 unless told) running one command.
class TmuxSession {
 public:
  // The command runs through sh -c in workDir, once the pane has its size;
  // env entries are exported first.
  TmuxSession(const std::string& command, const std::string& workDir,
              const std::map<std::string, std::string>& env = {}, const TmuxPane& pane = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The rows of the pane, each with trailing blanks removed.
  std::vector<std::string> Capture();
  // A recorded pane: the bytes the command sent to its terminal so far, escape
  // sequences and all (the terminal's own line ends included).
  std::string Recorded();
  // Waits until some row contains text; false after the timeout.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // tmux send-keys arguments, e.g. {"a"} or {"F1"} or {"C-c"}.
  void SendKeys(const std::vector<std::string>& keys);
  // Waits for the command to end; its exit status, or -1 after the timeout.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::string Tmux(const std::vector<std::string>& args);
  TempDir dir_;
  std::string socket_;
  std::string statusFile_;
  std::string recordFile_;
  int rows_ = 25;
};

bool TmuxAvailable();

}  // namespace tvxtest
