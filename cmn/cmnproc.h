/* Small operations on the process and its environment: running a shell
 * command line, sleeping, terminating a process group, and the size rule of
 * the graphics programs. None of them keeps state. */
#ifndef CMN_CMNPROC_H
#define CMN_CMNPROC_H

#include "cmn/cmnerror.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMN_ERR_SYSCALL 0x00040018u /* "General system call error" */

/* Runs `cmdline` with the system shell (system(3)) and waits for it.
 * Returns 0 and stores the command's exit status (0 to 255) in *status when
 * the shell ran the command to its end; a command the shell cannot find gives
 * 127 and the result 0. Returns 0x00040018 without reporting it, *status
 * untouched, when the shell could not be started, when the command was
 * stopped or ended by a signal, or when `cmdline` is NULL. `status` may be
 * NULL: the exit status is then dropped. */
HCCOMMON_API ErrorCode CmnSystem(const char *cmdline, int *status);

/* Suspends the calling thread for `ms` milliseconds (the whole int range,
 * no overflow); 0 or a negative time returns at once. A signal caught by a
 * handler ends the sleep early. */
HCCOMMON_API void CmnSleepMs(int ms);

/* Waits `us` microseconds with select() and no descriptors: `us` div
 * 1000000 seconds and `us` mod 1000000 microseconds. Returns 0; -1 with errno
 * EINTR when a caught signal ended the wait, or with errno EINVAL for a
 * negative time (then it does not wait). */
HCCOMMON_API int CmnSleepUs(int us);

/* Sends SIGTERM to every process of the process group `pgid`. Returns 0, or
 * -1 with the errno of kill(2). A `pgid` below 2 is refused with -1 and
 * errno EINVAL and nothing is sent: 0 would be the caller's own group, 1
 * every process the user may signal, and a negative one a single process. */
HCCOMMON_API int CmnKillGroup(int pgid);

/* The size rule of the graphics programs, a positive multiple of 300:
 * c = the larger of (a > 0 ? a : 1) and b, raised below 300 to the largest
 * multiple of itself not above 300; scaled by QXGSCALE (read as a floating
 * number; a value below 0.1 or unreadable gives 1.0, unset 1.4) and truncated;
 * raised to the minimum QXGMINSIZE (decimal; 0 or unreadable gives 300, unset
 * 1500); then rounded up to a multiple of 300. A result beyond the int range
 * (huge sizes, QXGSCALE or QXGMINSIZE) gives 2147483400, the largest multiple
 * of 300 an int holds. Cannot fail. */
HCCOMMON_API int CmnGraphicsSize(int a, int b);

#ifdef __cplusplus
}
#endif

#endif
