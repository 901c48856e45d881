/* Preloaded into a program under test, holds it at one moment until a
 * signal comes, so that a test can look at the files it is making, or
 * interrupt it there, not before or after:
 * - KORVA_STALL_WRITE_AFTER=N: once N bytes have gone to regular files, at
 *   the next write to one (in the middle of writing a file);
 * - KORVA_STALL_CREATE=1: right after the first file made with
 *   O_CREAT|O_EXCL has been created, before anything else is done to it;
 * - KORVA_STALL_OPEN_CREATE=1: the same for the first open() with O_CREAT
 *   that made a new file (the output a plain write makes).
 * Where it holds, it creates the file named by KORVA_STALL_WRITE_READY and
 * waits there. SIGCONT lets the program go on, and every later call passes
 * straight through: a program that survives a signal can then be seen to
 * finish.
 * With KORVA_REFUSE_SETFLAGS=1 it refuses every change of inode flags
 * (EPERM), as a system does for flags the process may not set. The error
 * numbers given fail other calls as a file system would:
 * KORVA_FAIL_CREATE_ERRNO every open with O_CREAT|O_EXCL (nothing is made),
 * KORVA_FAIL_FSYNC_ERRNO every fsync, KORVA_FAIL_CLOSE_ERRNO the close of a
 * file made with O_CREAT|O_EXCL (the descriptor is closed all the same). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

/* The mode an open that may create a file carries after its flags. */
#define TAKE_MODE(flags, mode)                     \
    do {                                           \
        if ((flags) & (O_CREAT | O_TMPFILE)) {     \
            va_list args;                          \
            va_start(args, flags);                 \
            (mode) = va_arg(args, mode_t);         \
            va_end(args);                          \
        }                                          \
    } while (0)

static volatile sig_atomic_t resumed;
static int holding;

static void resume(int sig)
{
    (void)sig;
    resumed = 1;
}

static void hold(void)
{
    /* SIGCONT held until the wait, so that one sent as soon as the ready
     * file shows is not lost. */
    sigset_t hold, during;
    sigemptyset(&hold);
    sigaddset(&hold, SIGCONT);
    sigprocmask(SIG_BLOCK, &hold, &during);
    sigdelset(&during, SIGCONT);
    struct sigaction action = {0};
    action.sa_handler = resume;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, NULL);
    holding = 1;
    close(open(getenv("KORVA_STALL_WRITE_READY"), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    while (!resumed)
        sigsuspend(&during);
    sigprocmask(SIG_UNBLOCK, &hold, NULL);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t count)
{
    static ssize_t (*real_write)(int, const void*, size_t);
    static unsigned long long written;
    if (!real_write)
        real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* after = getenv("KORVA_STALL_WRITE_AFTER");
    struct stat st;
    if (!resumed && after && getenv("KORVA_STALL_WRITE_READY") && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (written >= strtoull(after, NULL, 10))
            hold();
        written += count;
    }
    return real_write(fd, buf, count);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    static int (*real_open)(const char*, int, ...);
    if (!real_open)
        real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    const int watched = !resumed && !holding && (flags & O_CREAT) && getenv("KORVA_STALL_OPEN_CREATE") &&
                        getenv("KORVA_STALL_WRITE_READY");
    struct stat st;
    const int existed = watched && lstat(path, &st) == 0;
    const int fd = real_open(path, flags, mode);
    if (fd >= 0 && watched && !existed)
        hold();
    return fd;
}

/* Descriptors of the files made with O_CREAT|O_EXCL. */
static char made[1024];

__attribute__((visibility("default"))) int fsync(int fd)
{
    int (*real_fsync)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (getenv("KORVA_FAIL_FSYNC_ERRNO")) {
        errno = atoi(getenv("KORVA_FAIL_FSYNC_ERRNO"));
        return -1;
    }
    return real_fsync(fd);
}

__attribute__((visibility("default"))) int close(int fd)
{
    int (*real_close)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int result = real_close(fd);
    if (fd >= 0 && fd < (int)sizeof(made) && made[fd]) {
        made[fd] = 0;
        if (result == 0 && getenv("KORVA_FAIL_CLOSE_ERRNO")) {
            errno = atoi(getenv("KORVA_FAIL_CLOSE_ERRNO"));
            return -1;
        }
    }
    return result;
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...)
{
    static int (*real_openat)(int, const char*, int, ...);
    if (!real_openat)
        real_openat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    const int exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    if (exclusive && getenv("KORVA_FAIL_CREATE_ERRNO")) {
        errno = atoi(getenv("KORVA_FAIL_CREATE_ERRNO"));
        return -1;
    }
    const int fd = real_openat(dir, path, flags, mode);
    if (fd >= 0 && exclusive && fd < (int)sizeof(made))
        made[fd] = 1;
    if (fd >= 0 && !resumed && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && getenv("KORVA_STALL_CREATE") &&
        getenv("KORVA_STALL_WRITE_READY"))
        hold();
    return fd;
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (request == FS_IOC_SETFLAGS && getenv("KORVA_REFUSE_SETFLAGS")) {
        errno = EPERM;
        return -1;
    }
    int (*real_ioctl)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real_ioctl(fd, request, arg);
}
