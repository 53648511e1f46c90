/* fuse_slow: a passthrough file system that answers every metadata request
 * after a fixed delay, with the kernel's caches of names and attributes off.
 *
 * Usage: fuse_slow BACKING_DIR MOUNT_POINT [-o delay_us=N] [FUSE options]
 *
 * Everything under MOUNT_POINT is BACKING_DIR.  Each request other than read
 * and write (lookup, getattr, readdir, open, create, rename, utimens, ...)
 * waits delay_us microseconds (default 100) before it is served, the way a
 * network file system's round trip would; read and write are passed straight
 * through.  Entry, attribute and negative timeouts are 0 and readdirplus is
 * off, so the kernel asks again every time and each request costs the delay
 * once.  Descriptors are used only for requests that come without a path
 * (directory handles hold a DIR, file handles a descriptor).  Requests are served by several
 * threads (-o max_threads=N), so a client that asks in parallel waits in parallel.
 */
#define FUSE_USE_VERSION 314
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int backing = -1;
static struct { unsigned delay_us; } options = {.delay_us = 100};

static const struct fuse_opt option_spec[] = {
    {"delay_us=%u", offsetof(typeof(options), delay_us), 0},
    FUSE_OPT_END,
};

/* An absolute deadline, so that the time spent before the sleep counts. */
static void delay(void) {
  if (options.delay_us == 0) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_nsec += (long)options.delay_us * 1000;
  t.tv_sec += t.tv_nsec / 1000000000;
  t.tv_nsec %= 1000000000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
  }
}

/* "/a/b" -> "a/b", "/" -> "." relative to the backing directory */
static const char* rel(const char* path) {
  while (*path == '/') path++;
  return *path ? path : ".";
}

static void* slow_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  conn->want &= ~(unsigned)(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  cfg->kernel_cache = 0;
  return NULL;
}

static int slow_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  delay();
  int r = path ? fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW) : fstat((int)fi->fh, st);
  return r == 0 ? 0 : -errno;
}

static int slow_access(const char* path, int mask) {
  delay();
  return faccessat(backing, rel(path), mask, 0) == 0 ? 0 : -errno;
}

static int slow_readlink(const char* path, char* buf, size_t size) {
  delay();
  ssize_t n = readlinkat(backing, rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int slow_opendir(const char* path, struct fuse_file_info* fi) {
  delay();
  int fd = openat(backing, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* d = fdopendir(fd);
  if (!d) {
    int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = (uint64_t)(uintptr_t)d;
  return 0;
}

static int slow_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  delay();
  DIR* d = (DIR*)(uintptr_t)fi->fh;
  if (offset == 0)
    rewinddir(d);
  else
    seekdir(d, offset);
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) return errno ? -errno : 0;
    struct stat st = {.st_ino = e->d_ino, .st_mode = (mode_t)DTTOIF(e->d_type)};
    if (fill(buf, e->d_name, &st, telldir(d), 0)) return 0;
  }
}

static int slow_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  delay();
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int slow_mknod(const char* path, mode_t mode, dev_t rdev) {
  delay();
  return mknodat(backing, rel(path), mode, rdev) == 0 ? 0 : -errno;
}

static int slow_mkdir(const char* path, mode_t mode) {
  delay();
  return mkdirat(backing, rel(path), mode) == 0 ? 0 : -errno;
}

static int slow_unlink(const char* path) {
  delay();
  return unlinkat(backing, rel(path), 0) == 0 ? 0 : -errno;
}

static int slow_rmdir(const char* path) {
  delay();
  return unlinkat(backing, rel(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int slow_symlink(const char* target, const char* path) {
  delay();
  return symlinkat(target, backing, rel(path)) == 0 ? 0 : -errno;
}

static int slow_rename(const char* from, const char* to, unsigned int flags) {
  delay();
  return renameat2(backing, rel(from), backing, rel(to), flags) == 0 ? 0 : -errno;
}

static int slow_link(const char* from, const char* to) {
  delay();
  return linkat(backing, rel(from), backing, rel(to), 0) == 0 ? 0 : -errno;
}

static int slow_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  delay();
  int r = path ? fchmodat(backing, rel(path), mode, 0) : fchmod((int)fi->fh, mode);
  return r == 0 ? 0 : -errno;
}

static int slow_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  delay();
  int r = path ? fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW)
               : fchown((int)fi->fh, uid, gid);
  return r == 0 ? 0 : -errno;
}

static int slow_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  delay();
  if (!path) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
  int fd = openat(backing, rel(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = ftruncate(fd, size) == 0 ? 0 : -errno;
  close(fd);
  return r;
}

static int slow_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  delay();
  int r = path ? utimensat(backing, rel(path), tv, AT_SYMLINK_NOFOLLOW) : futimens((int)fi->fh, tv);
  return r == 0 ? 0 : -errno;
}

static int slow_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  delay();
  int fd = openat(backing, rel(path), fi->flags | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int slow_open(const char* path, struct fuse_file_info* fi) {
  delay();
  int fd = openat(backing, rel(path), fi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int slow_read(const char* path, char* buf, size_t size, off_t offset,
                     struct fuse_file_info* fi) {
  (void)path;
  ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int slow_write(const char* path, const char* buf, size_t size, off_t offset,
                      struct fuse_file_info* fi) {
  (void)path;
  ssize_t n = pwrite((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int slow_statfs(const char* path, struct statvfs* st) {
  (void)path;
  delay();
  return fstatvfs(backing, st) == 0 ? 0 : -errno;
}

static int slow_flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  delay();
  return 0;
}

static int slow_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  delay();
  close((int)fi->fh);
  return 0;
}

static int slow_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  delay();
  int r = datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
  return r == 0 ? 0 : -errno;
}

static const struct fuse_operations slow_ops = {
    .init = slow_init,
    .getattr = slow_getattr,
    .access = slow_access,
    .readlink = slow_readlink,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
    .mknod = slow_mknod,
    .mkdir = slow_mkdir,
    .unlink = slow_unlink,
    .rmdir = slow_rmdir,
    .symlink = slow_symlink,
    .rename = slow_rename,
    .link = slow_link,
    .chmod = slow_chmod,
    .chown = slow_chown,
    .truncate = slow_truncate,
    .utimens = slow_utimens,
    .create = slow_create,
    .open = slow_open,
    .read = slow_read,
    .write = slow_write,
    .statfs = slow_statfs,
    .flush = slow_flush,
    .release = slow_release,
    .fsync = slow_fsync,
};

int main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] == '-') {
    fprintf(stderr, "usage: fuse_slow BACKING_DIR MOUNT_POINT [-o delay_us=N] [FUSE options]\n");
    return 2;
  }
  backing = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (backing < 0) {
    perror(argv[1]);
    return 1;
  }
  /* The default timer slack (50 us) would add half the delay again. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  umask(0);
  argv[1] = argv[0];
  struct fuse_args args = FUSE_ARGS_INIT(argc - 1, argv + 1);
  if (fuse_opt_parse(&args, &options, option_spec, NULL) != 0) return 2;
  int rc = fuse_main(args.argc, args.argv, &slow_ops, NULL);
  fuse_opt_free_args(&args);
  return rc;
}
