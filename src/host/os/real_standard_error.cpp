/*
 * Writes standard error straight to its descriptor, and tells whether it shares a terminal with
 * standard output.
 */
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/os/real_retry.h"
#include "host/os/real_system.h"

namespace host {

bool RealSystem::StderrSharesStdoutTerminal() {
  if (isatty(STDERR_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  struct stat out;
  struct stat err;
  // If either cannot be examined, they count as shared. st_rdev names the terminal device itself;
  // st_dev would name the file system its node lies on.
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return true;
  return out.st_rdev == err.st_rdev;
}

void RealSystem::WriteStderr(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = RetryInterrupted(
        [&] { return write(STDERR_FILENO, bytes.data() + done, bytes.size() - done); });
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      // Nowhere to tell it: a closed or failing standard error.
      break;
    }
  }
}

}  // namespace host
