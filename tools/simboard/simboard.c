/* SPDX-License-Identifier: MIT */
/* simboard: a simulated hardcopy interface board for runs without the real
 * driver. Preloaded into a program (LD_PRELOAD), it serves open, write, ioctl
 * and close for one device path the way the board's character-device driver
 * does, stores what is written, and keeps a readable trace. Every other path
 * and descriptor goes to the C library untouched.
 *
 * Environment:
 *   SIMBOARD_DEVICE         device path served (default /dev/ihcp0)
 *   SIMBOARD_OUT            file receiving the data (default ./simboard.out;
 *                           created, and emptied at each open of the device)
 *   SIMBOARD_TRACE          trace file (appended to); no trace when unset
 *   SIMBOARD_FAIL_OPEN      error name (EBUSY, ENXIO, EACCES, ...) or number:
 *                           opening the device fails with that error
 *   SIMBOARD_FAIL_OPEN_WHILE  a path: SIMBOARD_FAIL_OPEN holds only while
 *                           something exists there (a board that comes later)
 *   SIMBOARD_FAIL_REQUEST   comma list of SPEED, SET_VMODE, VFED, VEOT: those
 *                           requests fail with EIO
 *   SIMBOARD_FAIL_WRITE     n or n:ERROR: the n-th write to the device fails
 *                           with that error name or number (EIO without one)
 *   SIMBOARD_SHORT_WRITE    n: the n-th write accepts only half of its bytes
 *   SIMBOARD_WRITE_DELAY_MS every write to the device sleeps this long first
 *   SIMBOARD_FAIL_CLOSE     set: closing the device reports EIO
 *
 * An error name the board does not know, or a number outside 1..4095, ends
 * the program at once with status 125 and a "simboard:" line on standard
 * error, so that a misspelt name cannot pass for some other error.
 *
 * Trace lines (one per call on the device):
 *   open <path> <flags> -> ok | <ERRNAME>
 *   ioctl <request> <value> [VFED|VEOT] -> ok | <ERRNAME>
 *   write <asked> -> <accepted> | <ERRNAME>
 *   close -> ok | <ERRNAME>
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The board's requests (the driver's numbering, _IOW('H', n, int)). */
#define SB_SPEED _IOW('H', 1, int)
#define SB_SET_VMODE _IOW('H', 7, int)
#define SB_REMOTE_FUNCTION _IOW('H', 9, int)

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);

typedef int (*fcntl_fn)(int, int, ...);
typedef int (*dup_fn)(int);
typedef int (*dup2_fn)(int, int);
typedef int (*dup3_fn)(int, int, int);

static int board_fd = -1; /* the descriptor standing for the open device */
/* Further descriptors of the same open device (made by dup or F_DUPFD): the
 * driver serves them all, and the device closes with the last of them. */
#define SB_MAX_ALIASES 4
static int board_alias[SB_MAX_ALIASES] = {-1, -1, -1, -1};
static long write_count = 0; /* writes to the device since it was opened */
static int trace_fd = -1;

static void *next_symbol(const char *name) {
    void *p = dlsym(RTLD_NEXT, name);
    if (p == NULL) {
        static const char msg[] = "simboard: cannot find the C library's functions\n";
        ssize_t r = ((write_fn)dlsym(RTLD_DEFAULT, "write"))(2, msg, sizeof msg - 1);
        (void)r;
        abort();
    }
    return p;
}

#define REAL(type, name)            \
    static type real_##name = NULL; \
    if (real_##name == NULL) real_##name = (type)next_symbol(#name)

static ssize_t pass_write(int fd, const void *data, size_t len) {
    REAL(write_fn, write);
    return real_write(fd, data, len);
}

static int pass_close(int fd) {
    REAL(close_fn, close);
    return real_close(fd);
}

static int is_board(int fd) {
    if (fd < 0) return 0;
    if (fd == board_fd) return 1;
    for (int i = 0; i < SB_MAX_ALIASES; ++i) {
        if (board_alias[i] == fd) return 1;
    }
    return 0;
}

/* Records `copy`, a new descriptor of the open device; returns it, or -1
 * (EMFILE, `copy` closed) when the board has no room for another one. */
static int add_alias(int copy) {
    if (copy < 0) return copy;
    for (int i = 0; i < SB_MAX_ALIASES; ++i) {
        if (board_alias[i] < 0) {
            board_alias[i] = copy;
            return copy;
        }
    }
    pass_close(copy);
    errno = EMFILE;
    return -1;
}

/* Forgets `fd` as a descriptor of the device; 1 when others remain open. */
static int drop_descriptor(int fd) {
    for (int i = 0; i < SB_MAX_ALIASES; ++i) {
        if (board_alias[i] == fd) board_alias[i] = -1;
    }
    if (fd == board_fd) {
        board_fd = -1;
        for (int i = 0; i < SB_MAX_ALIASES; ++i) {
            if (board_alias[i] >= 0) {
                board_fd = board_alias[i];
                board_alias[i] = -1;
                break;
            }
        }
    }
    return board_fd >= 0;
}

static const char *device_path(void) {
    const char *p = getenv("SIMBOARD_DEVICE");
    return p != NULL && *p != '\0' ? p : "/dev/ihcp0";
}

static long env_number(const char *name) {
    const char *p = getenv(name);
    return p != NULL && *p != '\0' ? strtol(p, NULL, 10) : 0;
}

static const struct {
    const char *name;
    int value;
} errno_names[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"EIO", EIO},
    {"ENXIO", ENXIO},   {"EBADF", EBADF},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EBUSY", EBUSY},   {"ENODEV", ENODEV}, {"EINVAL", EINVAL},
    {"ENOTTY", ENOTTY}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"EPIPE", EPIPE},
    {"EFAULT", EFAULT}, {"EISDIR", EISDIR}, {"EFBIG", EFBIG},   {"ETIMEDOUT", ETIMEDOUT},
};

/* Ends the program: the environment asks for something the board cannot do. */
__attribute__((noreturn)) static void refuse(const char *var, const char *text) {
    char line[256];
    int n = snprintf(line, sizeof line, "simboard: %s: unknown error '%s'\n", var, text);
    if (n < 0) n = 0;
    if ((size_t)n >= sizeof line) n = (int)(sizeof line - 1);
    ssize_t r = pass_write(2, line, (size_t)n);
    (void)r;
    _exit(125);
}

/* The error named by `text` in the variable `var`: a name of the table, or
 * a decimal number 1..4095. */
static int errno_value(const char *var, const char *text) {
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
        if (strcmp(text, errno_names[i].name) == 0) return errno_names[i].value;
    int v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || v > 4095) refuse(var, text);
        v = v * 10 + (*p - '0');
    }
    if (v < 1 || v > 4095) refuse(var, text);
    return v;
}

/* SIMBOARD_FAIL_WRITE: "n" or "n:ERROR". The number of the write that fails
 * (0: none) and, in *err, its error. */
static long failing_write(int *err) {
    *err = EIO;
    const char *p = getenv("SIMBOARD_FAIL_WRITE");
    if (p == NULL || *p == '\0') return 0;
    const char *colon = strchr(p, ':');
    if (colon != NULL) *err = errno_value("SIMBOARD_FAIL_WRITE", colon + 1);
    return strtol(p, NULL, 10);
}

static const char *errno_name(int e) {
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
        if (errno_names[i].value == e) return errno_names[i].name;
    static char buf[24];
    snprintf(buf, sizeof buf, "errno%d", e);
    return buf;
}

static void trace(const char *format, ...) {
    const char *path = getenv("SIMBOARD_TRACE");
    if (path == NULL || *path == '\0') return;
    int saved = errno;
    if (trace_fd < 0) {
        REAL(open_fn, open);
        trace_fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (trace_fd >= 0) {
        char line[512];
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(line, sizeof line - 1, format, ap);
        va_end(ap);
        if (n < 0) n = 0;
        if ((size_t)n > sizeof line - 2) n = (int)(sizeof line - 2);
        line[n++] = '\n';
        ssize_t r = pass_write(trace_fd, line, (size_t)n);
        (void)r;
    }
    errno = saved;
}

static void flags_text(int flags, char *buf, size_t size) {
    int access = flags & O_ACCMODE;
    const char *base = access == O_WRONLY ? "O_WRONLY" : access == O_RDWR ? "O_RDWR" : "O_RDONLY";
    int rest = flags & ~O_ACCMODE;
    if (rest == 0)
        snprintf(buf, size, "%s", base);
    else
        snprintf(buf, size, "%s|0x%x", base, (unsigned)rest);
}

/* Is `path` the served device? Compared as given and as resolved, so that
 * "/dev/./ihcp0" names it too. */
static int is_device(const char *path) {
    if (path == NULL) return 0;
    const char *dev = device_path();
    if (strcmp(path, dev) == 0) return 1;
    char a[4096], b[4096];
    if (realpath(path, a) != NULL && realpath(dev, b) != NULL) return strcmp(a, b) == 0;
    return 0;
}

/* Opens the board: the descriptor is a real one on the output file. */
static int open_board(const char *path, int flags) {
    char ftext[64];
    flags_text(flags, ftext, sizeof ftext);
    int write_errno; /* checked here, so that a misspelt name shows without a write */
    (void)failing_write(&write_errno);
    const char *fail = getenv("SIMBOARD_FAIL_OPEN");
    const char *fail_while = getenv("SIMBOARD_FAIL_OPEN_WHILE");
    if (fail_while != NULL && *fail_while != '\0' && access(fail_while, F_OK) != 0) fail = NULL;
    if (fail != NULL && *fail != '\0') {
        int e = errno_value("SIMBOARD_FAIL_OPEN", fail);
        trace("open %s %s -> %s", path, ftext, errno_name(e));
        errno = e;
        return -1;
    }
    if (board_fd >= 0) {
        trace("open %s %s -> EBUSY", path, ftext);
        errno = EBUSY;
        return -1;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        /* The board only takes data. */
        trace("open %s %s -> EACCES", path, ftext);
        errno = EACCES;
        return -1;
    }
    const char *out = getenv("SIMBOARD_OUT");
    if (out == NULL || *out == '\0') out = "simboard.out";
    REAL(open_fn, open);
    int fd = real_open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        int e = errno;
        trace("open %s %s -> %s", path, ftext, errno_name(e));
        errno = e;
        return -1;
    }
    board_fd = fd;
    write_count = 0;
    trace("open %s %s -> ok", path, ftext);
    return fd;
}

static int mode_arg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

/* The device path is served here; every other path goes to the C library's
 * function `name`, looked up once into *real. */
static int open_via(const char *name, open_fn *real, const char *path, int flags, int mode) {
    if (is_device(path)) return open_board(path, flags);
    if (*real == NULL) *real = (open_fn)next_symbol(name);
    return (*real)(path, flags, mode);
}

static int openat_via(const char *name, openat_fn *real, int dirfd, const char *path, int flags,
                      int mode) {
    if ((path[0] == '/' || dirfd == AT_FDCWD) && is_device(path)) return open_board(path, flags);
    if (*real == NULL) *real = (openat_fn)next_symbol(name);
    return (*real)(dirfd, path, flags, mode);
}

int open(const char *path, int flags, ...) {
    static open_fn real;
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    return open_via("open", &real, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    static open_fn real;
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    return open_via("open64", &real, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
    static openat_fn real;
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    return openat_via("openat", &real, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
    static openat_fn real;
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    return openat_via("openat64", &real, dirfd, path, flags, mode);
}

/* The checking variants that fortified builds call. */
int __open_2(const char *path, int flags) {
    if (is_device(path)) return open_board(path, flags);
    REAL(open2_fn, __open_2);
    return real___open_2(path, flags);
}

int __open64_2(const char *path, int flags) {
    if (is_device(path)) return open_board(path, flags);
    REAL(open2_fn, __open64_2);
    return real___open64_2(path, flags);
}

ssize_t write(int fd, const void *data, size_t len) {
    if (!is_board(fd)) return pass_write(fd, data, len);
    long n = ++write_count;
    long delay = env_number("SIMBOARD_WRITE_DELAY_MS");
    if (delay > 0) {
        struct timespec ts = {delay / 1000, (delay % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    int fail_errno;
    if (n == failing_write(&fail_errno)) {
        trace("write %zu -> %s", len, errno_name(fail_errno));
        errno = fail_errno;
        return -1;
    }
    size_t take = len;
    if (n == env_number("SIMBOARD_SHORT_WRITE")) take = len / 2;
    /* The board stores everything it accepts; the file behind it must take it. */
    size_t done = 0;
    while (done < take) {
        ssize_t w = pass_write(fd, (const char *)data + done, take - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            trace("write %zu -> %s", len, errno_name(e));
            errno = e;
            return -1;
        }
        done += (size_t)w;
    }
    trace("write %zu -> %zu", len, take);
    return (ssize_t)take;
}

static int request_fails(const char *name) {
    const char *list = getenv("SIMBOARD_FAIL_REQUEST");
    if (list == NULL) return 0;
    size_t len = strlen(name);
    for (const char *p = list; *p != '\0';) {
        const char *end = strchr(p, ',');
        size_t n = end != NULL ? (size_t)(end - p) : strlen(p);
        if (n == len && strncmp(p, name, n) == 0) return 1;
        if (end == NULL) break;
        p = end + 1;
    }
    return 0;
}

/* The remote function's name after its value, for a readable trace. */
static const char *suffix(unsigned long request, int value) {
    if (request != SB_REMOTE_FUNCTION) return "";
    return value == 2 ? " VFED" : value == 1 ? " VEOT" : "";
}

static int board_request(unsigned long request, void *arg) {
    const char *name;
    const char *fail_name;
    int ok_value;
    if (request == SB_SPEED) {
        name = fail_name = "SPEED";
    } else if (request == SB_SET_VMODE) {
        name = fail_name = "SET_VMODE";
    } else if (request == SB_REMOTE_FUNCTION) {
        name = "REMOTE_FUNCTION";
        fail_name = NULL; /* chosen by value below */
    } else {
        trace("ioctl 0x%lx -> ENOTTY", request);
        errno = ENOTTY;
        return -1;
    }
    if (arg == NULL) {
        trace("ioctl %s (no value) -> EFAULT", name);
        errno = EFAULT;
        return -1;
    }
    int value = *(const int *)arg;
    if (request == SB_SPEED)
        ok_value = value == 0 || value == 4 || value == 8 || value == 12;
    else if (request == SB_SET_VMODE)
        ok_value = value == 1;
    else {
        ok_value = value == 1 || value == 2;
        fail_name = value == 2 ? "VFED" : "VEOT";
    }
    if (!ok_value) {
        trace("ioctl %s %d -> EINVAL", name, value);
        errno = EINVAL;
        return -1;
    }
    if (request_fails(fail_name)) {
        trace("ioctl %s %d%s -> EIO", name, value, suffix(request, value));
        errno = EIO;
        return -1;
    }
    trace("ioctl %s %d%s -> ok", name, value, suffix(request, value));
    return 0;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (is_board(fd)) return board_request(request, arg);
    REAL(ioctl_fn, ioctl);
    return real_ioctl(fd, request, arg);
}

int close(int fd) {
    if (!is_board(fd)) return pass_close(fd);
    if (drop_descriptor(fd)) return pass_close(fd); /* the device stays open */
    int rc = pass_close(fd);
    int e = errno;
    if (rc == 0 && getenv("SIMBOARD_FAIL_CLOSE") != NULL) {
        rc = -1;
        e = EIO;
    }
    if (rc == 0)
        trace("close -> ok");
    else
        trace("close -> %s", errno_name(e));
    errno = e;
    return rc;
}

/* Duplicates of the device's descriptor stay the device. */
static int fcntl_via(const char *name, fcntl_fn *real, int fd, int cmd, void *arg) {
    if (*real == NULL) *real = (fcntl_fn)next_symbol(name);
    int rc = (*real)(fd, cmd, arg);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && is_board(fd)) return add_alias(rc);
    return rc;
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static fcntl_fn real = NULL;
    return fcntl_via("fcntl", &real, fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static fcntl_fn real = NULL;
    return fcntl_via("fcntl64", &real, fd, cmd, arg);
}

int dup(int fd) {
    REAL(dup_fn, dup);
    int rc = real_dup(fd);
    return is_board(fd) ? add_alias(rc) : rc;
}

int dup2(int fd, int target) {
    REAL(dup2_fn, dup2);
    if (fd != target && is_board(target)) drop_descriptor(target);
    int rc = real_dup2(fd, target);
    return is_board(fd) && fd != target ? add_alias(rc) : rc;
}

int dup3(int fd, int target, int flags) {
    REAL(dup3_fn, dup3);
    if (fd != target && is_board(target)) drop_descriptor(target);
    int rc = real_dup3(fd, target, flags);
    return is_board(fd) ? add_alias(rc) : rc;
}
