// SPDX-License-Identifier: MIT
// Process wrappers: shell commands, sleeps, group termination, and the size
// rule of the graphics programs.
#include "cmn/cmnproc.h"

#include <sys/select.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "cmn/cmnproc_seam.h"
#include "cmn/cmnstr.h"
#include "cmn/cmnstr_lib.h"

namespace {

// The largest multiple of 300 an int holds: where the size rule saturates.
constexpr long long kMaxGraphicsSize = INT_MAX / 300 * 300;

}  // namespace

namespace hc::cmn {

int (*ProcKill)(pid_t pid, int sig) = kill;

int ProcSplitUs(int us, struct timeval *tv) {
    if (us < 0) return -1;
    tv->tv_sec = us / 1000000;
    tv->tv_usec = us % 1000000;
    return 0;
}

int ProcSplitMs(int ms, struct timespec *ts) {
    if (ms <= 0) return -1;
    ts->tv_sec = ms / 1000;
    ts->tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return 0;
}

}  // namespace hc::cmn

extern "C" {

ErrorCode CmnSystem(const char *cmdline, int *status) {
    // system(NULL) only asks whether a shell exists: no command ran.
    if (cmdline == nullptr) return CMN_ERR_SYSCALL;
    int rc = system(cmdline);  // NOLINT(cert-env33-c): running the command line is the job
    if (rc == -1 || !WIFEXITED(rc)) return CMN_ERR_SYSCALL;
    if (status != nullptr) *status = WEXITSTATUS(rc);
    return 0;
}

void CmnSleepMs(int ms) {
    struct timespec ts {};
    if (hc::cmn::ProcSplitMs(ms, &ts) == 0) nanosleep(&ts, nullptr);
}

int CmnSleepUs(int us) {
    struct timeval tv {};
    if (hc::cmn::ProcSplitUs(us, &tv) != 0) {
        errno = EINVAL;
        return -1;
    }
    return select(0, nullptr, nullptr, nullptr, &tv);
}

int CmnKillGroup(int pgid) {
    if (pgid < 2) {
        errno = EINVAL;
        return -1;
    }
    return hc::cmn::ProcKill(-static_cast<pid_t>(pgid), SIGTERM);
}

int CmnGraphicsSize(int a, int b) {
    int c = a > 0 ? a : 1;
    if (b > c) c = b;
    if (c < 300) c *= 300 / c;  // c >= 1 here, and the product stays <= 300

    double factor = 1.4;
    if (const char *text = getenv("QXGSCALE")) {
        double v = strtod(text, nullptr);
        factor = (v >= 0.1) ? v : 1.0;  // also takes NaN to 1.0
    }
    // Compared in double before the conversion: an int cannot hold every
    // product (or an infinite factor), and converting such a value is undefined.
    double scaled = c * factor;
    long long size =
        scaled >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<long long>(scaled);

    long long minimum = 1500;
    if (const char *text = getenv("QXGMINSIZE")) {
        // Read like atoi, saturated at the int range instead of overflowing.
        int64_t value = 0;
        CmnStrDecimal(text, hc::cmn::kIntBits, CMN_DECIMAL_SATURATE, &value, nullptr);
        minimum = value != 0 ? value : 300;
    }
    if (minimum > size) size = minimum;
    long long rounded = (size + 299) / 300 * 300;
    return static_cast<int>(rounded > kMaxGraphicsSize ? kMaxGraphicsSize : rounded);
}

}  // extern "C"
