/* A library put in front of a process with LD_PRELOAD: it changes what the free-space calls
 * answer for paths below one folder, so that a real program meets free space that cannot be
 * read, a disk that fills up right after the check, or a check that claims room that is not
 * there. Every other path, and every call while the variables are unset, goes to the system.
 *
 *   PLENWICK_FAULT_PREFIX   the folder (absolute, without a trailing "/") the faults apply to
 *   PLENWICK_FAULT_MODE     "eio":    the call fails with EIO
 *                           "plenty": the call succeeds and claims 1 TiB available
 *                           "fill":   the call answers truthfully, then fills the file system
 *                                     with the file PLENWICK_FAULT_FILLER until it is full
 *                           "stop":   the call gets its true answer, then the process stops
 *                                     itself (SIGSTOP) until it is let go on (SIGCONT)
 *                           "reserved": the call answers truthfully, except that every free
 *                                     block is kept for the administrator (none available)
 *   PLENWICK_FAULT_AFTER    calls below the folder answered truthfully before the fault
 *                           starts (default 0); "fill" and "stop" act once, on the call
 *                           after these
 *   PLENWICK_FAULT_STOP_AT_CLOSE
 *                           a file name: the first close() of a descriptor of a file of that
 *                           name stops the process (SIGSTOP) before the file is closed, until
 *                           it is let go on, whatever the variables above say
 *   PLENWICK_FAULT_HOLD_CLOSES
 *                           with PLENWICK_FAULT_STOP_AT_CLOSE, a name prefix: the close() of a
 *                           descriptor of any other file whose name begins with it waits until
 *                           that stop has come, so that no other writer gets ahead of it
 */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

typedef int (*statvfs_fn)(const char *, struct statvfs *);
typedef int (*statvfs64_fn)(const char *, struct statvfs64 *);
typedef int (*fstatvfs_fn)(int, struct statvfs *);
typedef int (*fstatvfs64_fn)(int, struct statvfs64 *);

enum fault_mode
{
    MODE_NONE,
    MODE_EIO,
    MODE_PLENTY,
    MODE_FILL,
    MODE_STOP,
    MODE_RESERVED
};

static long calls_below_prefix;

static const char *fault_prefix(void)
{
    const char *prefix = getenv("PLENWICK_FAULT_PREFIX");
    return prefix != NULL && prefix[0] == '/' ? prefix : NULL;
}

static int is_below_prefix(const char *path)
{
    const char *prefix = fault_prefix();
    if (prefix == NULL || path == NULL)
        return 0;
    const size_t length = strlen(prefix);
    return strncmp(path, prefix, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

static int fd_is_below_prefix(int fd)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return is_below_prefix(path);
}

/* The mode for this call; counts the call. */
static enum fault_mode next_mode(void)
{
    const char *mode = getenv("PLENWICK_FAULT_MODE");
    const char *after = getenv("PLENWICK_FAULT_AFTER");
    const long truthful = after != NULL ? atol(after) : 0;
    const long call = calls_below_prefix++;
    if (mode == NULL || call < truthful)
        return MODE_NONE;
    if (strcmp(mode, "eio") == 0)
        return MODE_EIO;
    if (strcmp(mode, "plenty") == 0)
        return MODE_PLENTY;
    if (strcmp(mode, "reserved") == 0)
        return MODE_RESERVED;
    if (strcmp(mode, "fill") == 0 && call == truthful)
        return MODE_FILL;
    if (strcmp(mode, "stop") == 0 && call == truthful)
        return MODE_STOP;
    return MODE_NONE;
}

/* Writes the filler file until the file system refuses more. */
static void fill_file_system(void)
{
    const char *filler = getenv("PLENWICK_FAULT_FILLER");
    if (filler == NULL)
        return;
    const int saved = errno;
    const int fd = open(filler, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static char block[65536];
        memset(block, 'f', sizeof block);
        size_t piece = sizeof block;
        /* Whole blocks first, then ever smaller pieces for the last partial page; never more
         * than 1 GiB, should the file system have no limit after all. */
        unsigned long long total = 0;
        while (piece > 0 && total < (1ULL << 30)) {
            const ssize_t done = write(fd, block, piece);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                piece /= 2;
            else
                total += (unsigned long long)done;
        }
        close(fd);
    }
    errno = saved;
}

/* Claims 1 TiB available, in the block size the call answered with. */
#define CLAIM_PLENTY(info)                                                                         \
    do {                                                                                           \
        const unsigned long block = (info)->f_frsize != 0 ? (info)->f_frsize : (info)->f_bsize;    \
        if (block != 0) {                                                                          \
            (info)->f_bavail = (1ULL << 40) / block;                                               \
            (info)->f_bfree = (1ULL << 40) / block;                                                \
        }                                                                                          \
    } while (0)

/* One body for the four calls: the real call named name, with the first argument arg. */
#define FAULTY_CALL(fn_type, name, below, arg, info)                                               \
    do {                                                                                           \
        static fn_type real;                                                                       \
        if (real == NULL)                                                                          \
            *(void **)(&real) = dlsym(RTLD_NEXT, name);                                            \
        if (real == NULL) {                                                                        \
            errno = ENOSYS;                                                                        \
            return -1;                                                                             \
        }                                                                                          \
        if (!(below))                                                                              \
            return real(arg, info);                                                                \
        const enum fault_mode mode = next_mode();                                                  \
        if (mode == MODE_EIO) {                                                                    \
            errno = EIO;                                                                           \
            return -1;                                                                             \
        }                                                                                          \
        const int result = real(arg, info);                                                        \
        if (result == 0 && mode == MODE_PLENTY)                                                    \
            CLAIM_PLENTY(info);                                                                    \
        if (result == 0 && mode == MODE_RESERVED)                                                  \
            (info)->f_bavail = 0;                                                                  \
        if (mode == MODE_FILL)                                                                     \
            fill_file_system();                                                                    \
        if (mode == MODE_STOP)                                                                     \
            raise(SIGSTOP);                                                                        \
        return result;                                                                             \
    } while (0)

int statvfs(const char *path, struct statvfs *info)
{
    FAULTY_CALL(statvfs_fn, "statvfs", is_below_prefix(path), path, info);
}

int statvfs64(const char *path, struct statvfs64 *info)
{
    FAULTY_CALL(statvfs64_fn, "statvfs64", is_below_prefix(path), path, info);
}

int fstatvfs(int fd, struct statvfs *info)
{
    FAULTY_CALL(fstatvfs_fn, "fstatvfs", fd_is_below_prefix(fd), fd, info);
}

int fstatvfs64(int fd, struct statvfs64 *info)
{
    FAULTY_CALL(fstatvfs64_fn, "fstatvfs64", fd_is_below_prefix(fd), fd, info);
}

/* The file name the descriptor fd names now, from /proc; "" when it cannot be told. */
static const char *descriptor_name(int fd, char *buffer, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, buffer, size - 1);
    if (length <= 0)
        return "";
    buffer[length] = '\0';
    const char *slash = strrchr(buffer, '/');
    return slash != NULL ? slash + 1 : buffer;
}

typedef int (*close_fn)(int);

/* Whether the close of PLENWICK_FAULT_STOP_AT_CLOSE's file has stopped the process. */
static int stopped;

/* Waits until that stop has come when fd's file is another whose name begins with
   PLENWICK_FAULT_HOLD_CLOSES. */
static void hold_close(const char *file, const char *stop_name)
{
    const char *held = getenv("PLENWICK_FAULT_HOLD_CLOSES");
    if (held == NULL || held[0] == '\0' || strcmp(file, stop_name) == 0 ||
        strncmp(file, held, strlen(held)) != 0)
        return;
    const struct timespec pause = {0, 1000000};
    while (!__atomic_load_n(&stopped, __ATOMIC_SEQ_CST))
        nanosleep(&pause, NULL);
}

int close(int fd)
{
    const char *name = getenv("PLENWICK_FAULT_STOP_AT_CLOSE");
    if (name != NULL && name[0] != '\0' && !__atomic_load_n(&stopped, __ATOMIC_SEQ_CST)) {
        char buffer[4096];
        const char *file = descriptor_name(fd, buffer, sizeof buffer);
        if (strcmp(file, name) == 0 && !__atomic_exchange_n(&stopped, 1, __ATOMIC_SEQ_CST))
            raise(SIGSTOP);
        else
            hold_close(file, name);
    }
    close_fn next = NULL;
    *(void **)(&next) = dlsym(RTLD_NEXT, "close");
    return next(fd);
}
