/* floor_noop: the least work an up-to-date check of one directory can do.
 *
 * Usage: floor_noop SRC_DIR DST_DIR
 *
 * Reads the entries of SRC_DIR and makes one fstatat of each source file and
 * one of the file of the same name in DST_DIR, comparing the modification
 * times.  Nothing is copied; the counts go to standard output.  It is the
 * reference against which an update tool's no-op run is measured.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int older(const struct stat *dst, const struct stat *src)
{
    if (dst->st_mtim.tv_sec != src->st_mtim.tv_sec)
        return dst->st_mtim.tv_sec < src->st_mtim.tv_sec;
    return dst->st_mtim.tv_nsec < src->st_mtim.tv_nsec;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s SRC_DIR DST_DIR\n", argv[0]);
        return 2;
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
    unsigned long same = 0, stale = 0;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(dir);
        if (e == NULL)
            break;
        if (e->d_name[0] == '.')
            continue;
        struct stat s, d;
        if (fstatat(srcfd, e->d_name, &s, 0) != 0 || !S_ISREG(s.st_mode))
            continue;
        if (fstatat(dstfd, e->d_name, &d, 0) != 0 || older(&d, &s))
            stale++;
        else
            same++;
    }
    if (errno != 0) {
        perror("readdir");
        return 1;
    }
    closedir(dir);
    printf("%lu up to date, %lu stale\n", same, stale);
    return 0;
}
