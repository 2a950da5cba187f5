// SPDX-License-Identifier: MIT
// Seams of the process wrappers for the library's own tests.
#ifndef CMN_CMNPROC_SEAM_H
#define CMN_CMNPROC_SEAM_H

#include <sys/time.h>
#include <sys/types.h>

#include <ctime>

namespace hc::cmn {

// The signal call CmnKillGroup makes; kill(2) unless a test replaces it, so
// that refusals can be checked without ever signalling anything.
extern int (*ProcKill)(pid_t pid, int sig);

// The timeout CmnSleepUs hands to select: `us` div and mod 1000000. Returns
// 0, or -1 for a negative time (then *tv is untouched).
int ProcSplitUs(int us, struct timeval *tv);
// The time CmnSleepMs sleeps, without an intermediate product that could
// overflow. Returns 0, or -1 for 0 or a negative time (no sleep).
int ProcSplitMs(int ms, struct timespec *ts);

}  // namespace hc::cmn

#endif
