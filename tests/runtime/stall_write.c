/* Preloaded into a program under test: once KORVA_STALL_WRITE_AFTER bytes
 * have gone to regular files, the next write to one creates the file named
 * by KORVA_STALL_WRITE_READY and waits there for a signal, so that a test can
 * interrupt the program in the middle of writing a file, not before or after.
 * SIGCONT lets the write go on, and every later one passes straight through:
 * a program that survives a signal can then be seen to finish. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static volatile sig_atomic_t resumed;

static void resume(int sig)
{
    (void)sig;
    resumed = 1;
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t count)
{
    static ssize_t (*real_write)(int, const void*, size_t);
    static unsigned long long written;
    if (!real_write)
        real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* after = getenv("KORVA_STALL_WRITE_AFTER");
    const char* ready = getenv("KORVA_STALL_WRITE_READY");
    struct stat st;
    if (!resumed && after && ready && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (written >= strtoull(after, NULL, 10)) {
            /* SIGCONT held until the wait, so that one sent as soon as the
             * ready file shows is not lost. */
            sigset_t hold, during;
            sigemptyset(&hold);
            sigaddset(&hold, SIGCONT);
            sigprocmask(SIG_BLOCK, &hold, &during);
            sigdelset(&during, SIGCONT);
            struct sigaction action = {0};
            action.sa_handler = resume;
            sigemptyset(&action.sa_mask);
            sigaction(SIGCONT, &action, NULL);
            close(open(ready, O_WRONLY | O_CREAT | O_TRUNC, 0644));
            while (!resumed)
                sigsuspend(&during);
            sigprocmask(SIG_UNBLOCK, &hold, NULL);
        }
        written += count;
    }
    return real_write(fd, buf, count);
}
