// SPDX-License-Identifier: MIT
#include "tests/support/iofault.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "tests/support/failalloc.h"

extern "C" {
// With the linker's --wrap for these names, calls of open, read and so on land in the __wrap_
// functions below, while the __real_ names reach the C library's own.
int __real_open(const char *path, int flags, ...);
ssize_t __real_read(int fd, void *p, size_t n);
ssize_t __real_write(int fd, const void *p, size_t n);
ssize_t __real_pwrite(int fd, const void *p, size_t n, off_t at);
int __real_ftruncate(int fd, off_t length);
int __real_fallocate(int fd, int mode, off_t offset, off_t length);
int __real_fdatasync(int fd);
int __real_fsync(int fd);
int __real_unlink(const char *path);
}

namespace {
long g_countdown = 0;  // > 0: armed; the call that brings it to 0 fails
bool g_lasting = false;
bool g_failing = false;  // a lasting failure is on
// Calls counted since the last FailNth or FailFrom, up to and including the first one that failed.
long g_count = 0;
bool g_triggered = false;
bool g_fail_create = false;
// 0 means no kill is armed. The kill counts with g_kill_count, apart from g_countdown, and takes
// in file creations too.
long g_kill_at = 0;
int g_kill_signal = SIGKILL;
long g_kill_count = 0;
bool g_record = false;
std::vector<std::string> g_log;
std::vector<hctest::IoSeam::Op> g_ops;

// The transfer's watch.
int g_watch_in = -1;
int g_watch_out = -1;
// For this and the next two, 0 means off; the two call numbers start at 1.
size_t g_read_cap = 0;
long g_fail_read = 0;
long g_short_write = 0;
std::vector<hctest::IoSeam::ReadCall> g_reads;
std::vector<hctest::IoSeam::WriteCall> g_writes;

std::string Base(std::string name) {
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string NameOf(int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink writes no terminating NUL, so one byte is kept back for it.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return "?";
    target[n] = '\0';
    return Base(target);
}

// Counts a changing call on `fd` (or `path`); true when it is to fail.
// Kills first when asked. Names are made only when recording, so that the
// seam allocates nothing the allocation seam would count.
bool Enter(const char *call, int fd, const char *path = nullptr, bool counted = true,
           long bytes = -1, long long at = -1, const void *data = nullptr) {
    // Comes before everything else: a killed call is neither logged nor carried out, and calls
    // that are not counted for failing still count towards the kill. A process stopped by SIGSTOP
    // goes on from here once resumed.
    if (g_kill_at > 0 && ++g_kill_count == g_kill_at) raise(g_kill_signal);
    if (g_record) {
        const std::string name = path ? Base(path) : NameOf(fd);
        g_log.push_back(std::string(call) + " " + name);
        // write and pwrite pass a size, giving a line such as "pwrite data 16"; ftruncate hands
        // over its new length as at instead, so its line ends with the name.
        if (bytes >= 0) g_log.back() += " " + std::to_string(bytes);
        g_ops.push_back({call, name, at,
                         data != nullptr ? std::string(static_cast<const char *>(data),
                                                       static_cast<size_t>(bytes))
                                         : std::string()});
    }
    if (!counted) return false;
    // Once a lasting failure is on, calls end here and g_count stands still: after FailFrom(2) the
    // third call fails too and the count remains 2.
    if (g_failing) return true;
    if (g_countdown <= 0) return false;
    ++g_count;
    // After FailNth(2) the first call takes the countdown from 2 to 1 and passes, the second takes
    // it to 0 and fails, and later ones find 0 and pass.
    if (--g_countdown == 0) {
        g_triggered = true;
        g_failing = g_lasting;
        return true;
    }
    return false;
}
}  // namespace

namespace hctest {
void IoSeam::FailNth(long n) {
    g_count = 0;
    g_triggered = false;
    g_failing = false;
    g_lasting = false;
    g_countdown = n > 0 ? n : 0;
}
void IoSeam::FailFrom(long n) {
    FailNth(n);
    // Has to follow FailNth, which clears it.
    g_lasting = true;
}
// Leaves the triggered flag, the count and the recorded calls in place to be read afterwards.
// FailTempFiles and the watch are not ended here.
long IoSeam::Disarm() {
    g_countdown = 0;
    g_failing = false;
    g_record = false;
    g_kill_at = 0;
    return g_count;
}
bool IoSeam::Reached() {
    return g_triggered;
}
int IoSeam::FailErrno() {
    return ENOSPC;
}
void IoSeam::FailTempFiles(bool fail) {
    g_fail_create = fail;
}
void IoSeam::Record() {
    g_log.clear();
    g_ops.clear();
    g_record = true;
}
std::vector<std::string> IoSeam::Recorded() {
    return g_log;
}
std::vector<IoSeam::Op> IoSeam::RecordedOps() {
    return g_ops;
}
// Does not empty the lists, so the numbers given to FailRead and ShortenWrite go on from what they
// hold until Unwatch clears them.
void IoSeam::Watch(int in, int out) {
    g_watch_in = in;
    g_watch_out = out;
}
void IoSeam::Unwatch() {
    g_watch_in = g_watch_out = -1;
    g_read_cap = 0;
    g_fail_read = 0;
    g_short_write = 0;
    g_reads.clear();
    g_writes.clear();
}
void IoSeam::CapReads(size_t cap) {
    g_read_cap = cap;
}
void IoSeam::FailRead(long n) {
    g_fail_read = n;
}
void IoSeam::ShortenWrite(long n) {
    g_short_write = n;
}
// Refers to the live list: Unwatch empties it, and further watched reads may move its elements.
const std::vector<IoSeam::ReadCall> &IoSeam::Reads() {
    return g_reads;
}
const std::vector<IoSeam::WriteCall> &IoSeam::Writes() {
    return g_writes;
}
void IoSeam::Arm(long n) const {
    if (kind_ == kLasting) {
        FailFrom(n);
    } else {
        FailNth(n);
    }
}

void KillSeam::KillAt(long n) {
    g_kill_at = n;
    g_kill_signal = SIGKILL;
    g_kill_count = 0;
}
void KillSeam::StopAt(long n) {
    KillAt(n);
    // Replaces the SIGKILL that KillAt has just set.
    g_kill_signal = SIGSTOP;
}
}  // namespace hctest

extern "C" {
int __wrap_open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
        // Not counted: a creation is recorded and can be the kill point, but g_fail_create alone
        // decides whether it fails.
        Enter("create", -1, path, false);
        if (g_fail_create) {
            errno = EMFILE;
            return -1;
        }
    }
    return __real_open(path, flags, mode);
}
// A watched read or write is recorded as the test's own work: never
// counted or failed by the allocation seam.
ssize_t __wrap_read(int fd, void *p, size_t n) {
    // -1 stands for no watch, so a negative descriptor must not match it.
    if (fd < 0 || fd != g_watch_in) return __real_read(fd, p, n);
    hctest::AllocSeam::Paused paused;
    // This call is not in the list yet, hence the + 1. Logging it moves the list past that number,
    // so a single read fails.
    if (g_fail_read > 0 && static_cast<long>(g_reads.size()) + 1 == g_fail_read) {
        g_reads.push_back({n, -1});
        errno = EIO;
        return -1;
    }
    // With a cap of 16, a read of 100 asks for 16; the log keeps the 100 beside what came back.
    const size_t ask = g_read_cap > 0 && n > g_read_cap ? g_read_cap : n;
    const ssize_t got = __real_read(fd, p, ask);
    g_reads.push_back({n, got});
    return got;
}
ssize_t __wrap_write(int fd, const void *p, size_t n) {
    if (fd >= 0 && fd == g_watch_out) {
        hctest::AllocSeam::Paused paused;
        g_writes.push_back({p, n});
        // Already logged, so no + 1 here. Half the bytes are really written and the short count is
        // returned; this write bypasses Enter and its counting.
        if (g_short_write > 0 && static_cast<long>(g_writes.size()) == g_short_write) {
            errno = 0;
            return __real_write(fd, p, n / 2);
        }
    }
    // Descriptors 0 to 2 pass uncounted, so output to the standard streams cannot use up the armed
    // failure.
    if (fd > 2 && Enter("write", fd, nullptr, true, static_cast<long>(n))) {
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, p, n);
}
ssize_t __wrap_pwrite(int fd, const void *p, size_t n, off_t at) {
    if (Enter("pwrite", fd, nullptr, true, static_cast<long>(n), at, p)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_pwrite(fd, p, n, at);
}
int __wrap_ftruncate(int fd, off_t length) {
    if (Enter("ftruncate", fd, nullptr, true, -1, length)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_ftruncate(fd, length);
}
int __wrap_fallocate(int fd, int mode, off_t offset, off_t length) {
    if (Enter("fallocate", fd)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_fallocate(fd, mode, offset, length);
}
int __wrap_fdatasync(int fd) {
    if (Enter("fdatasync", fd)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_fdatasync(fd);
}
int __wrap_fsync(int fd) {
    if (Enter("fsync", fd)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_fsync(fd);
}
int __wrap_unlink(const char *path) {
    if (Enter("unlink", -1, path)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_unlink(path);
}
}
