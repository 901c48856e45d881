/* Preloaded into a program under test: once KORVA_FAIL_READ_AFTER bytes
 * have been read from the file at KORVA_FAIL_READ_PATH, every later read of
 * it fails with EIO, as a failing disk's does, so that a test can see a
 * program lose its input part-way; with KORVA_FAIL_READ_EOF set, it finds
 * the file's end there instead, as where another program cut the file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* True when fd is open on the file at path. */
static int is_file(int fd, const char* path)
{
    char self[64], target[PATH_MAX];
    snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(self, target, sizeof(target) - 1);
    if (length < 0)
        return 0;
    target[length] = 0;
    return strcmp(target, path) == 0;
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t count)
{
    static ssize_t (*real_read)(int, void*, size_t);
    static unsigned long long done;
    if (!real_read)
        real_read = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    const char* after = getenv("KORVA_FAIL_READ_AFTER");
    const char* path = getenv("KORVA_FAIL_READ_PATH");
    if (!after || !path || !is_file(fd, path))
        return real_read(fd, buf, count);
    if (done >= strtoull(after, NULL, 10)) {
        if (getenv("KORVA_FAIL_READ_EOF"))
            return 0;
        errno = EIO;
        return -1;
    }
    const ssize_t got = real_read(fd, buf, count);
    if (got > 0)
        done += (unsigned long long)got;
    return got;
}
