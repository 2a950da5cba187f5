/*
 * Makes a chosen file operation fail on demand: each __wrap_ function either reports an error or
 * hands the call to its __real_ counterpart. The stream, truncate and allocate wrappers share one
 * countdown, so n counts across them in call order. Temporary file creation has its own switch and
 * leaves the countdown alone.
 */
#include "tests/ini/iofault.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern "C" {
size_t __real_fwrite(const void *p, size_t size, size_t n, FILE *f);
int __real_fflush(FILE *f);
int __real_ftruncate(int fd, off_t length);
int __real_posix_fallocate(int fd, off_t offset, off_t length);
FILE *__real_tmpfile(void);
}

namespace {
long g_countdown = 0;  // > 0: armed; the call that brings it to 0 fails
long g_count = 0;
bool g_triggered = false;
bool g_fail_tmpfile = false;

// After FailNth(2) the first call takes the countdown to 1 and passes, the second takes it to 0
// and fails; later calls pass uncounted.
bool ShouldFail() {
    if (g_countdown <= 0) return false;
    ++g_count;
    if (--g_countdown == 0) {
        g_triggered = true;
        return true;
    }
    return false;
}

// A null stream asks fflush to flush every open stream, so it passes uncounted like the console.
bool Console(FILE *f) {
    return f == nullptr || f == stdout || f == stderr;
}
}  // namespace

namespace iofault {
void FailNth(long n) {
    g_count = 0;
    g_triggered = false;
    g_countdown = n > 0 ? n : 0;
}
long Disarm() {
    g_countdown = 0;
    return g_count;
}
bool Triggered() {
    return g_triggered;
}
void FailTempFiles(bool fail) {
    g_fail_tmpfile = fail;
}
}  // namespace iofault

extern "C" {
size_t __wrap_fwrite(const void *p, size_t size, size_t n, FILE *f) {
    if (!Console(f) && ShouldFail()) {
        errno = ENOSPC;
        return 0;
    }
    return __real_fwrite(p, size, n, f);
}
int __wrap_fflush(FILE *f) {
    if (!Console(f) && ShouldFail()) {
        errno = ENOSPC;
        return EOF;
    }
    return __real_fflush(f);
}
int __wrap_ftruncate(int fd, off_t length) {
    if (ShouldFail()) {
        errno = EIO;
        return -1;
    }
    return __real_ftruncate(fd, length);
}
int __wrap_posix_fallocate(int fd, off_t offset, off_t length) {
    // posix_fallocate returns its error number instead of setting errno.
    if (ShouldFail()) return ENOSPC;
    return __real_posix_fallocate(fd, offset, length);
}
FILE *__wrap_tmpfile(void) {
    if (g_fail_tmpfile) {
        errno = EMFILE;
        return nullptr;
    }
    return __real_tmpfile();
}
}
