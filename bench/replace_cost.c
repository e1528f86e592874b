/* What the file system charges for the ways an output can take the place of an earlier one, per
 * file of a small object's size, with the earlier files written to disk first (as in a rebuild
 * long after the build before): written over in place and cut to length (what trovix did before
 * its outputs were renamed into place), a new file renamed over the old one, a new file
 * exchanged with the old one which is then removed, the old one removed and a new one renamed to
 * its name. Run it in a scratch folder on the file system of the build:
 *     cc -O2 -o replace_cost bench/replace_cost.c && (cd /some/scratch && ./replace_cost)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { FILES = 2000, SIZE = 3000 };
static char data[SIZE];

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void earlier_files(void) {
    char name[64];
    for (int i = 0; i < FILES; i++) {
        snprintf(name, sizeof name, "f%d.o", i);
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, data, SIZE) != SIZE) perror(name);
        close(fd);
    }
    sync();
}

static void new_file(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || write(fd, data, SIZE) != SIZE) perror(name);
    close(fd);
}

/* Microseconds per file. */
static double replace_all(int way) {
    char name[64], temp[64];
    double start = now();
    for (int i = 0; i < FILES; i++) {
        snprintf(name, sizeof name, "f%d.o", i);
        snprintf(temp, sizeof temp, ".f%d.o.tmp", i);
        if (way == 0) {
            int fd = open(name, O_WRONLY | O_CREAT, 0666);
            if (fd < 0 || write(fd, data, SIZE) != SIZE || ftruncate(fd, SIZE) != 0) perror(name);
            close(fd);
            continue;
        }
        new_file(temp);
        if (way == 1) {
            rename(temp, name);
        } else if (way == 2) {
            if (syscall(SYS_renameat2, AT_FDCWD, temp, AT_FDCWD, name, RENAME_EXCHANGE) != 0)
                perror("renameat2");
            unlink(temp);
        } else {
            unlink(name);
            rename(temp, name);
        }
    }
    return (now() - start) / FILES * 1e6;
}

int main(void) {
    static const char* ways[] = {"written over in place", "new file renamed over",
                                 "new file exchanged, old removed", "old removed, new renamed"};
    memset(data, 'x', sizeof data);
    for (int round = 0; round < 2; round++)
        for (int way = 0; way < 4; way++) {
            earlier_files();
            printf("%-34s %7.1f us a file\n", ways[way], replace_all(way));
        }
    return 0;
}
