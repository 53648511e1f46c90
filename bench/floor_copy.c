/* floor_copy: the least work an update copy of one directory can do.
 *
 * Usage: floor_copy [-r|-R] [-t THREADS] SRC_DIR DST_DIR
 *
 * For every regular file of SRC_DIR whose namesake in DST_DIR is missing or
 * older, copies it with read/write, gives the copy the source's modification
 * time (full precision, by descriptor) and closes it.  With -r the copy is
 * written to a new hidden temporary file in DST_DIR (created exclusively) and
 * renamed over the destination name once it is complete, the way a careful
 * tool replaces files.  -R does the same but keeps the old destination open
 * across the rename and lets a helper thread close it, so that freeing the
 * old file's blocks happens off the copying thread (an experiment: does that
 * take the freeing off the main path?).  With -t T the listing is read
 * first and T threads share its names, each statting and copying the ones it
 * takes (the limit of a copy that has many files in flight).  No fsync, no
 * permission games, no progress output: it is the reference against which
 * update tools are measured.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BUF_SIZE (128 * 1024)

static char main_buf[BUF_SIZE];

/* -R: descriptors of replaced files go down this pipe to the closer. */
static int closer_pipe[2] = {-1, -1};

static void *closer(void *unused)
{
    (void)unused;
    int fd;
    while (read(closer_pipe[0], &fd, sizeof fd) == (ssize_t)sizeof fd)
        close(fd);
    return NULL;
}

static int older(const struct stat *dst, const struct stat *src)
{
    if (dst->st_mtim.tv_sec != src->st_mtim.tv_sec)
        return dst->st_mtim.tv_sec < src->st_mtim.tv_sec;
    return dst->st_mtim.tv_nsec < src->st_mtim.tv_nsec;
}

static void die(const char *what, const char *name)
{
    fprintf(stderr, "floor_copy: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

static void copy_one(int srcfd, int dstfd, const char *name, const struct stat *s, int use_rename,
                     char *buf)
{
    char tmp[512];
    const char *target = name;
    if (use_rename) {
        if (snprintf(tmp, sizeof tmp, ".%s.tmp", name) >= (int)sizeof tmp) {
            errno = ENAMETOOLONG;
            die("name", name);
        }
        target = tmp;
    }
    int in = openat(srcfd, name, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        die("open", name);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (use_rename ? O_EXCL : O_TRUNC);
    int out = openat(dstfd, target, flags, s->st_mode & 07777);
    if (out < 0)
        die("create", target);
    off_t left = s->st_size;
    while (left > 0) {
        size_t want = left < BUF_SIZE ? (size_t)left : BUF_SIZE;
        ssize_t got = read(in, buf, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            die("read", name);
        }
        if (got == 0) {
            errno = EIO;
            die("short source", name);
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t w = write(out, buf + done, (size_t)(got - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                die("write", target);
            }
            done += w;
        }
        left -= got;
    }
    struct timespec times[2] = {{.tv_nsec = UTIME_OMIT}, s->st_mtim};
    if (futimens(out, times) != 0)
        die("futimens", target);
    if (close(out) != 0)
        die("close", target);
    close(in);
    int old = -1;
    if (closer_pipe[1] >= 0)
        old = openat(dstfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (use_rename && renameat(dstfd, tmp, dstfd, name) != 0)
        die("rename", tmp);
    if (old >= 0 && write(closer_pipe[1], &old, sizeof old) != (ssize_t)sizeof old)
        close(old);
}

/* 1: copied, 0: up to date, -1: not a regular source file */
static int update_one(int srcfd, int dstfd, const char *name, int use_rename, char *buf)
{
    struct stat s, d;
    if (fstatat(srcfd, name, &s, 0) != 0 || !S_ISREG(s.st_mode))
        return -1;
    if (fstatat(dstfd, name, &d, 0) == 0 && !older(&d, &s))
        return 0;
    copy_one(srcfd, dstfd, name, &s, use_rename, buf);
    return 1;
}

/* -t: the names of the listing, shared by the copying threads. */
static struct {
    int srcfd, dstfd, use_rename;
    char **names;
    size_t count;
    atomic_size_t next;
    atomic_ulong copied, same;
} shared;

static void *copier(void *unused)
{
    (void)unused;
    char *buf = malloc(BUF_SIZE);
    if (!buf)
        die("allocate", "buffer");
    unsigned long copied = 0, same = 0;
    for (size_t i; (i = atomic_fetch_add(&shared.next, 1)) < shared.count;) {
        int r = update_one(shared.srcfd, shared.dstfd, shared.names[i], shared.use_rename, buf);
        if (r == 1)
            copied++;
        else if (r == 0)
            same++;
    }
    atomic_fetch_add(&shared.copied, copied);
    atomic_fetch_add(&shared.same, same);
    free(buf);
    return NULL;
}

static void copy_threaded(DIR *dir, unsigned threads, unsigned long *copied, unsigned long *same)
{
    size_t cap = 0;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(dir);
        if (e == NULL)
            break;
        if (e->d_name[0] == '.')
            continue;
        if (shared.count == cap) {
            cap = cap ? cap * 2 : 1024;
            shared.names = realloc(shared.names, cap * sizeof *shared.names);
            if (!shared.names)
                die("allocate", "names");
        }
        if (!(shared.names[shared.count++] = strdup(e->d_name)))
            die("allocate", "names");
    }
    if (errno != 0)
        die("readdir", "source");
    pthread_t *tid = calloc(threads, sizeof *tid);
    if (!tid)
        die("allocate", "threads");
    for (unsigned t = 0; t < threads; t++)
        if ((errno = pthread_create(&tid[t], NULL, copier, NULL)) != 0)
            die("pthread_create", "copier");
    for (unsigned t = 0; t < threads; t++)
        pthread_join(tid[t], NULL);
    *copied = shared.copied;
    *same = shared.same;
}

int main(int argc, char **argv)
{
    int use_rename = 0, closer_too = 0, opt;
    unsigned threads = 1;
    pthread_t closer_thread;
    while ((opt = getopt(argc, argv, "rRt:")) != -1) {
        if (opt == 'r' || opt == 'R') {
            use_rename = 1;
            closer_too = opt == 'R';
        } else if (opt == 't') {
            threads = (unsigned)strtoul(optarg, NULL, 10);
        } else {
            threads = 0;
        }
    }
    if (threads == 0 || (closer_too && threads != 1) || argc - optind != 2) {
        fprintf(stderr, "usage: floor_copy [-r|-R] [-t THREADS] SRC_DIR DST_DIR (-R on one thread)\n");
        return 2;
    }
    argv += optind - 1;
    if (closer_too) {
        if (pipe2(closer_pipe, O_CLOEXEC) != 0 || pthread_create(&closer_thread, NULL, closer, NULL) != 0) {
            perror("closer");
            return 1;
        }
    }
    int srcfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int dstfd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (srcfd < 0 || dstfd < 0) {
        perror("open directory");
        return 1;
    }
    DIR *dir = fdopendir(dup(srcfd));
    if (!dir) {
        perror("fdopendir");
        return 1;
    }
    unsigned long copied = 0, same = 0;
    if (threads > 1) {
        shared.srcfd = srcfd;
        shared.dstfd = dstfd;
        shared.use_rename = use_rename;
        copy_threaded(dir, threads, &copied, &same);
    } else {
        for (;;) {
            errno = 0;
            struct dirent *e = readdir(dir);
            if (e == NULL)
                break;
            if (e->d_name[0] == '.')
                continue;
            int r = update_one(srcfd, dstfd, e->d_name, use_rename, main_buf);
            if (r == 1)
                copied++;
            else if (r == 0)
                same++;
        }
        if (errno != 0) {
            perror("readdir");
            return 1;
        }
    }
    closedir(dir);
    if (closer_pipe[1] >= 0) {
        close(closer_pipe[1]);
        pthread_join(closer_thread, NULL);
    }
    printf("%lu copied, %lu up to date\n", copied, same);
    return 0;
}
