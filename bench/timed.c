/* timed: runs one command and notes what it cost.
 *
 * Usage: timed OUT_FILE COMMAND [ARG]...
 *
 * Runs COMMAND (found on PATH) with the standard streams as they are, waits
 * for it and appends one line to OUT_FILE:
 *   PEAK_RSS_KIB WALL_SECONDS USER_SECONDS SYSTEM_SECONDS
 * the wall time from the monotonic clock, the others from wait4 (the
 * command and the children it waited for), to the microsecond.  Exits with
 * the command's status, or 128 + the signal that ended it.  The bench's runs
 * take turns command by command, so each run is one call of this instead of
 * a block of runs under hyperfine.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) {
  return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: timed OUT_FILE COMMAND [ARG]...\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    perror("timed: fork");
    return 125;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "timed: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      perror("timed: wait4");
      return 125;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  FILE* out = fopen(argv[1], "a");
  if (!out) {
    fprintf(stderr, "timed: %s: %s\n", argv[1], strerror(errno));
    return 125;
  }
  fprintf(out, "%ld %.6f %.6f %.6f\n", ru.ru_maxrss, wall, seconds(ru.ru_utime),
          seconds(ru.ru_stime));
  if (fclose(out) != 0) return 125;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
