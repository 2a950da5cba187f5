/* SPDX-License-Identifier: MIT */
/* The print-server backend of hcsend: cupsd runs it for each job of a queue
 * whose device URI is hcsend:/dev/ihcpN, and it sends the job through the
 * device job of hcsend itself. The pieces the tests reach are declared here. */
#ifndef BACKEND_BACKEND_H
#define BACKEND_BACKEND_H

#include <stddef.h>
#include <stdio.h>

#include "device/device.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exit codes of a backend, as the print server reads them. */
enum {
    BACKEND_OK = 0,           /* the job was sent */
    BACKEND_FAILED = 1,       /* it was not; the queue's error policy decides */
    BACKEND_STOP = 4,         /* the queue's setup is wrong: stop the queue, keep the job */
    BACKEND_RETRY_CURRENT = 7 /* try this job again at once */
};

#define BACKEND_SCHEME "hcsend"
#define BACKEND_MAX_COPIES 99999 /* copies of a named file in one transmission */

/* Reads a device URI, hcsend:<path>[?<setting>=<value>&...], into `settings`:
 * device_name from the path (%XX escapes decoded), and the settings speed
 * (0..3), dmasize (1..128 KiB), ff and continue (yes/no, true/false, on/off,
 * 1/0, in any letter case), the last of a repeated one counting. The other
 * fields are left as they are. Returns 0, or 1 after writing into `why` (of
 * `size` bytes) what is wrong, naming the setting; `settings` may then be
 * changed in part. */
int backend_parse_uri(const char *uri, DeviceSettings *settings, char *why, size_t size);

/* Lists the boards in `dir` for the print server: one line
 * direct hcsend:<dir>/ihcpN "Unknown" "..." for each character device (links
 * followed) whose name is ihcp, a digit, then letters, digits, '.', '_' or
 * '-', in the order of their numbers; with none, the scheme line
 * direct hcsend "Unknown" "...". Returns the number of boards listed. */
int backend_discover(const char *dir, FILE *out);

#ifdef __cplusplus
}
#endif

#endif
