/* A fault injector for the end-to-end fault test, loaded with LD_PRELOAD into torvask.
 *
 * It counts the calls that touch the files of one folder (TORVASK_FAULT_DIR) from the first
 * open of such a file for writing on: the write path of a run. With TORVASK_FAULT_LOG it
 * appends one line per counted call ("<k> <function>"). With TORVASK_FAULT_AT=k the k-th
 * counted call fails with TORVASK_FAULT_ERRNO, or moves only half its bytes
 * (TORVASK_FAULT_SHORT=half) or none, as at the end of a file (TORVASK_FAULT_SHORT=eof), or
 * stops the process before it is made (TORVASK_FAULT_STOP=1, SIGSTOP, after writing the
 * process id to TORVASK_FAULT_PIDFILE: the test then signals or kills it; with
 * TORVASK_FAULT_ERRNO too, the call then fails with it once the process goes on). With
 * TORVASK_FAULT_ON=name only the calls of that function are counted; TORVASK_FAULT_ARMED=1
 * counts from the start, not from the first open for writing; TORVASK_FAULT_NO_RENAME2=1
 * answers every renameat2 with EINVAL, as a file system without its flags does, uncounted.
 * A read counted TORVASK_FAULT_AT with TORVASK_FAULT_CORRUPT=n hands back its bytes with the
 * one at n changed (a device that returns other bytes than it was given). Every other call
 * goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* dir;
static size_t dirLength;
static int armed;
static long counted;
static long faultAt = -1;
static int faultErrno = EIO;
static int faultShort; /* 1: half the bytes; 2: none */
static int faultStop;
static int stopThenFail;
static long faultCorrupt = -1;
static const char* pidFile;
static int logFd = -1;
static const char* onlyName;
static int noRename2;

__attribute__((constructor)) static void setup(void) {
    dir = getenv("TORVASK_FAULT_DIR");
    dirLength = dir != NULL ? strlen(dir) : 0;
    const char* at = getenv("TORVASK_FAULT_AT");
    if (at != NULL) faultAt = atol(at);
    const char* e = getenv("TORVASK_FAULT_ERRNO");
    if (e != NULL) faultErrno = atoi(e);
    const char* shortMode = getenv("TORVASK_FAULT_SHORT");
    if (shortMode != NULL) faultShort = strcmp(shortMode, "eof") == 0 ? 2 : 1;
    faultStop = getenv("TORVASK_FAULT_STOP") != NULL;
    stopThenFail = faultStop && e != NULL;
    const char* corrupt = getenv("TORVASK_FAULT_CORRUPT");
    if (corrupt != NULL) faultCorrupt = atol(corrupt);
    pidFile = getenv("TORVASK_FAULT_PIDFILE");
    onlyName = getenv("TORVASK_FAULT_ON");
    armed = getenv("TORVASK_FAULT_ARMED") != NULL;
    noRename2 = getenv("TORVASK_FAULT_NO_RENAME2") != NULL;
    const char* log = getenv("TORVASK_FAULT_LOG");
    if (log != NULL) {
        int (*realOpen)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
        logFd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

static int inDir(const char* path) {
    return dir != NULL && path != NULL && strncmp(path, dir, dirLength) == 0 &&
           (path[dirLength] == '/' || path[dirLength] == '\0');
}

static int fdInDir(int fd) {
    if (dir == NULL || fd < 0) return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    /* An unnamed O_TMPFILE shows as "<dir>/#<inode> (deleted)". */
    return inDir(target);
}

static int atInDir(int dirfd, const char* path) {
    if (path != NULL && path[0] == '/') return inDir(path);
    if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) != NULL && inDir(cwd);
    }
    return fdInDir(dirfd);
}

/* 0: go on; 1: fail the call with faultErrno; 2: move half the bytes; 3: move none; 4: go on,
 * then change the byte at faultCorrupt of what was read. */
static int counts(int touches, const char* name) {
    if (!touches || !armed) return 0;
    if (onlyName != NULL && strcmp(onlyName, name) != 0) return 0;
    ++counted;
    if (logFd >= 0) {
        char line[96];
        const int n = snprintf(line, sizeof line, "%ld %s\n", counted, name);
        ssize_t (*realWrite)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
        realWrite(logFd, line, (size_t)n);
    }
    if (counted != faultAt) return 0;
    if (faultStop) {
        if (pidFile != NULL) {
            int (*realOpen)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
            ssize_t (*realWrite)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
            int (*realClose)(int) = dlsym(RTLD_NEXT, "close");
            char pid[32];
            const int n = snprintf(pid, sizeof pid, "%d\n", (int)getpid());
            const int fd = realOpen(pidFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                realWrite(fd, pid, (size_t)n);
                realClose(fd);
            }
        }
        raise(SIGSTOP);
        return stopThenFail;
    }
    if (faultCorrupt >= 0) return 4;
    return faultShort == 0 ? 1 : faultShort + 1;
}

#define REAL(type, name, ...) \
    type (*real)(__VA_ARGS__) = (type(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name)

static int opensForWriting(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TMPFILE) == O_TMPFILE;
}

static int openCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode,
                      int useAt) {
    const int touches = useAt ? atInDir(dirfd, path) : inDir(path);
    if (touches && opensForWriting(flags)) armed = 1;
    const int what = counts(touches, name);
    if (what != 0) {
        errno = faultErrno;
        return -1;
    }
    if (useAt) {
        REAL(int, name, int, const char*, int, ...);
        return real(dirfd, path, flags, mode);
    }
    REAL(int, name, const char*, int, ...);
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
    va_end(ap);
    return openCommon("open", AT_FDCWD, path, flags, mode, 0);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
    va_end(ap);
    return openCommon("open64", AT_FDCWD, path, flags, mode, 0);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
    va_end(ap);
    return openCommon("openat", dirfd, path, flags, mode, 1);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
    va_end(ap);
    return openCommon("openat64", dirfd, path, flags, mode, 1);
}

#define FD_CALL(type, name, fd, call, ...)          \
    do {                                            \
        const int what = counts(fdInDir(fd), name); \
        if (what == 1) {                            \
            errno = faultErrno;                     \
            return (type)-1;                        \
        }                                           \
        REAL(type, name, __VA_ARGS__);              \
        return call;                                \
    } while (0)

#define IO_CALL(reads, name, fd, buf, count, call_args, ...) \
    do {                                                     \
        const int what = counts(fdInDir(fd), name);          \
        if (what == 1) {                                     \
            errno = faultErrno;                              \
            return -1;                                       \
        }                                                    \
        if (what == 2 && count > 1) count /= 2;              \
        if (what == 3) return 0;                             \
        REAL(ssize_t, name, __VA_ARGS__);                    \
        const ssize_t moved = real call_args;                \
        if (what == 4 && reads && moved > faultCorrupt)      \
            ((unsigned char*)buf)[faultCorrupt] ^= 0xFF;     \
        return moved;                                        \
    } while (0)

ssize_t read(int fd, void* buf, size_t count) {
    IO_CALL(1, "read", fd, buf, count, (fd, buf, count), int, void*, size_t);
}
ssize_t write(int fd, const void* buf, size_t count) {
    IO_CALL(0, "write", fd, buf, count, (fd, buf, count), int, const void*, size_t);
}
ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    IO_CALL(1, "pread", fd, buf, count, (fd, buf, count, offset), int, void*, size_t, off_t);
}
ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    IO_CALL(1, "pread64", fd, buf, count, (fd, buf, count, offset), int, void*, size_t, off_t);
}
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    IO_CALL(0, "pwrite", fd, buf, count, (fd, buf, count, offset), int, const void*, size_t, off_t);
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    IO_CALL(0, "pwrite64", fd, buf, count, (fd, buf, count, offset), int, const void*, size_t,
            off_t);
}

int fsync(int fd) {
    FD_CALL(int, "fsync", fd, real(fd), int);
}
int fdatasync(int fd) {
    FD_CALL(int, "fdatasync", fd, real(fd), int);
}
int flock(int fd, int operation) {
    FD_CALL(int, "flock", fd, real(fd, operation), int, int);
}
int fchmod(int fd, mode_t mode) {
    FD_CALL(int, "fchmod", fd, real(fd, mode), int, mode_t);
}
int fstat(int fd, struct stat* st) {
    FD_CALL(int, "fstat", fd, real(fd, st), int, struct stat*);
}
/* As on Linux, a close that fails has released the descriptor all the same. */
int close(int fd) {
    const int what = counts(fdInDir(fd), "close");
    REAL(int, "close", int);
    const int closed = real(fd);
    if (what != 1) return closed;
    errno = faultErrno;
    return -1;
}
int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    FD_CALL(int, "ioctl", fd, real(fd, request, arg), int, unsigned long, ...);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    const int what = counts(atInDir(newdirfd, newpath), "linkat");
    if (what == 1) {
        errno = faultErrno;
        return -1;
    }
    REAL(int, "linkat", int, const char*, int, const char*, int);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int unlinkat(int dirfd, const char* path, int flags) {
    const int what = counts(atInDir(dirfd, path), "unlinkat");
    if (what == 1) {
        errno = faultErrno;
        return -1;
    }
    REAL(int, "unlinkat", int, const char*, int);
    return real(dirfd, path, flags);
}

int ftruncate(int fd, off_t length) {
    FD_CALL(int, "ftruncate", fd, real(fd, length), int, off_t);
}
int ftruncate64(int fd, off_t length) {
    FD_CALL(int, "ftruncate64", fd, real(fd, length), int, off_t);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
    const int touches = atInDir(newdirfd, newpath);
    if (touches && noRename2) {
        errno = EINVAL;
        return -1;
    }
    const int what = counts(touches, "renameat2");
    if (what == 1) {
        errno = faultErrno;
        return -1;
    }
    REAL(int, "renameat2", int, const char*, int, const char*, unsigned int);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
