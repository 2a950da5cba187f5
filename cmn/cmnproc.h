/* SPDX-License-Identifier: MIT */
/* Small operations on the process and its environment: running a shell
 * command line, sleeping, terminating a process group, and the size rule of
 * the graphics programs. None of them keeps state. */
#ifndef CMN_CMNPROC_H
#define CMN_CMNPROC_H

#include "cmnerror.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMN_ERR_SYSCALL 0x00040018u /* "General system call error" */

/* Runs `cmdline` with the system shell (system(3)) and waits for it.
 * `status` may be NULL: the exit status is then dropped.
 * Returns: 0 with the command's exit status (0 to 255) in *status when the
 *   shell ran the command to its end (a command the shell cannot find gives
 *   127 and the result 0); CMN_ERR_SYSCALL 0x00040018 unreported when the
 *   shell could not be started, when the command was stopped or ended by a
 *   signal, or when `cmdline` is NULL.
 * Reports: nothing. On failure: *status is untouched. Frees: nothing. */
HCCOMMON_API ErrorCode CmnSystem(const char *cmdline, int *status);

/* Suspends the calling thread for `ms` milliseconds (the whole int range,
 * no overflow); 0 or a negative time returns at once. A signal caught by a
 * handler ends the sleep early.
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnSleepMs(int ms);

/* Waits `us` microseconds with select() and no descriptors: `us` div
 * 1000000 seconds and `us` mod 1000000 microseconds.
 * Returns: 0; -1 with errno EINTR when a caught signal ended the wait, or
 *   with errno EINVAL for a negative time (then it does not wait).
 * Reports: nothing. On failure: see Returns. Frees: nothing. */
HCCOMMON_API int CmnSleepUs(int us);

/* Sends SIGTERM to every process of the process group `pgid`. A `pgid`
 * below 2 is refused: 0 would be the caller's own group, 1 every process the
 * user may signal, and a negative one a single process.
 * Returns: 0, or -1 with the errno of kill(2); -1 with errno EINVAL for a
 *   refused `pgid`.
 * Reports: nothing. On failure: a refused `pgid` sends nothing.
 * Frees: nothing. */
HCCOMMON_API int CmnKillGroup(int pgid);

/* The size rule of the graphics programs, a positive multiple of 300:
 * c = the larger of (a > 0 ? a : 1) and b, raised below 300 to the largest
 * multiple of itself not above 300; scaled by QXGSCALE (read as a floating
 * number; a value below 0.1 or unreadable gives 1.0, unset 1.4) and truncated;
 * raised to the minimum QXGMINSIZE (decimal, read with CmnStrDecimal
 * saturating at the int range; 0 or unreadable gives 300, unset 1500); then
 * rounded up to a multiple of 300.
 * Returns: the size; a result beyond the int range (huge sizes, QXGSCALE or
 *   QXGMINSIZE) gives 2147483400, the largest multiple of 300 an int holds.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnGraphicsSize(int a, int b);

#ifdef __cplusplus
}
#endif

#endif
