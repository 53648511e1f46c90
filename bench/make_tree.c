/* make_tree: fills a directory with benchmark files, fast.
 *
 * Usage: make_tree DIR FIRST COUNT SIZE TAG STAMP PATTERN [DIR2]
 *
 * Creates COUNT files in DIR (made when missing) named by the printf PATTERN
 * (one %d-style conversion) for the numbers FIRST, FIRST+1, ...  Each file
 * holds SIZE bytes fixed by its name and TAG: "TAG NAME " and then the first
 * character of TAG up to SIZE.  Each gets the modification time STAMP
 * ("SECONDS.NANOSECONDS" since the epoch).  With DIR2 the same files (same
 * bytes, same stamp) are made there too, an up-to-date copy.  Existing files
 * of those names are an error: the caller starts from empty directories.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void fail(const char* what, const char* name) {
  fprintf(stderr, "make_tree: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static int open_dir(const char* path) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST) fail("mkdir", path);
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open", path);
  return fd;
}

static void make_file(int dirfd, const char* name, const char* buf, size_t size,
                      const struct timespec* stamp) {
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("create", name);
  for (size_t done = 0; done < size;) {
    ssize_t w = write(fd, buf + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail("write", name);
    }
    done += (size_t)w;
  }
  struct timespec times[2] = {*stamp, *stamp};
  if (futimens(fd, times) != 0) fail("futimens", name);
  if (close(fd) != 0) fail("close", name);
}

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    fprintf(stderr, "usage: make_tree DIR FIRST COUNT SIZE TAG STAMP PATTERN [DIR2]\n");
    return 2;
  }
  long first = strtol(argv[2], NULL, 10);
  long count = strtol(argv[3], NULL, 10);
  size_t size = (size_t)strtoul(argv[4], NULL, 10);
  const char* tag = argv[5];
  const char* pattern = argv[7];
  char* dot;
  struct timespec stamp = {.tv_sec = strtol(argv[6], &dot, 10)};
  if (*dot == '.') {
    char digits[10] = "000000000";
    size_t n = strlen(dot + 1);
    memcpy(digits, dot + 1, n > 9 ? 9 : n);
    stamp.tv_nsec = strtol(digits, NULL, 10);
  }
  if (tag[0] == '\0' || count < 0) {
    fprintf(stderr, "make_tree: bad arguments\n");
    return 2;
  }
  int fd1 = open_dir(argv[1]);
  int fd2 = argc == 9 ? open_dir(argv[8]) : -1;
  char* buf = malloc(size + 1);
  if (!buf) fail("allocate", "buffer");
  memset(buf, tag[0], size);
  char name[512];
  for (long i = first; i < first + count; i++) {
    int n = snprintf(name, sizeof name, pattern, (int)i);
    if (n <= 0 || n >= (int)sizeof name) {
      errno = ENAMETOOLONG;
      fail("name", pattern);
    }
    /* "TAG NAME " then padding, cut at SIZE */
    char head[600];
    int h = snprintf(head, sizeof head, "%s %s ", tag, name);
    memset(buf, tag[0], size);
    memcpy(buf, head, (size_t)h < size ? (size_t)h : size);
    make_file(fd1, name, buf, size, &stamp);
    if (fd2 >= 0) make_file(fd2, name, buf, size, &stamp);
  }
  return 0;
}
