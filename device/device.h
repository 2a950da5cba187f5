/* SPDX-License-Identifier: MIT */
/* The hcsend device program: run settings, the device job with its requests,
 * the double-buffered block transfer, and the usage and version texts. */
#ifndef DEVICE_DEVICE_H
#define DEVICE_DEVICE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

#include "cmd/cmdteach.h"
#include "cmn/cmnstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Requests understood by the interface board's character-device driver. The
 * value of each is passed by address as a 32-bit int. */
#define SPEED _IOW('H', 1, int)           /* 0x40044801: handshake speed 0, 4, 8 or 12 */
#define SET_VMODE _IOW('H', 7, int)       /* 0x40044807: interface mode */
#define REMOTE_FUNCTION _IOW('H', 9, int) /* 0x40044809: remote function */

#define PLOT 1 /* SET_VMODE value: plot mode */
#define VFED 2 /* REMOTE_FUNCTION value: form feed */
#define VEOT 1 /* REMOTE_FUNCTION value: end of transmission */

#define DEVICE_NAME_MAX 255    /* longest accepted device path */
#define DMA_DEFAULT_SIZE 16384 /* default size of each transfer buffer */
#define DMA_MAX_READ 65534     /* largest single read request */
#define DEVICE_SPEED_COUNT 4   /* speed indices 0..3 */

/* Value sent with SPEED for each speed index. */
extern const int32_t device_speed_table[DEVICE_SPEED_COUNT];

/* The settings and the open descriptor of one run. */
typedef struct DeviceSettings {
    char device_name[DEVICE_NAME_MAX + 1]; /* output device path (-o); "" = standard output */
    int32_t speed;                         /* speed index 0..3 (-speed); -1 = no SPEED request */
    uint64_t dma_size;                     /* bytes per transfer buffer; DMA_DEFAULT_SIZE */
    int continue_on_error;                 /* -continue: go on after SPEED/SET_VMODE fail; 0 */
    int form_feed;                         /* -ff: form feed before end of transmission; 0 */
    int verbose;                           /* -verbose: progress lines on stderr; 0 */
    int32_t device_fd;                     /* open output descriptor; -1 while none is open */
} DeviceSettings;

/* The values a record holds before the command line is read. */
#define DEVICE_SETTINGS_DEFAULTS \
    { "", -1, DMA_DEFAULT_SIZE, 0, 0, 0, -1 }

/* Three lines, each starting with a blank and ending with a newline; shown at
 * the top of the usage text and the version text. */
extern const char device_rights_notice[];
/* The product's name shown in the version text. */
extern const char device_product_name[];

/* Runs the job: opens the output (settings->device_name, or standard output),
 * sends SPEED (when speed >= 0) and SET_VMODE, sends every file of `files`
 * up to the first empty name (or standard input when `files` is NULL, or the
 * usage text when standard input is a terminal), then VFED (with form_feed)
 * and VEOT, and closes the output. Sets settings->device_fd while it runs and
 * leaves it -1. Returns the exit status: 0 when everything was sent and every
 * closing step succeeded, 1 otherwise; every failure has been written to
 * standard error. */
int device_job(DeviceSettings *settings, const StringList *files);

/* Sends everything readable from `fd` (not closed here) to settings->device_fd
 * in blocks of settings->dma_size bytes through two buffers used in turn;
 * each block is gathered from reads of at most DMA_MAX_READ bytes. Returns 0
 * at the end of the input with every block written, 1 on any failure after
 * writing its message; both buffers are released on every way out. */
int dma_file(const DeviceSettings *settings, int fd);

/* Writes `len` bytes at `data` to settings->device_fd with one write call.
 * Returns 0 when exactly `len` bytes were accepted, else 1 after writing
 * "Error on write in dma_one_block: <reason>" (a short write, which carries no
 * system error of its own, is reported as an input/output error). */
int dma_one_block(const DeviceSettings *settings, const void *data, size_t len);

/* Teaches hcsend's eight options to `t`: o (one text), continue, dmasize (one
 * integer 1..128), ff, help, speed (one integer 0..3), verbose, version.
 * Returns 0, or 1 after the first refused teaching (reported by the option
 * facility). */
int device_teach_options(OptionTable *t);

/* Writes the usage text to standard error. */
void print_usage(void);

/* 0 when standard input is a terminal (the old-style terminal-attribute
 * request TCGETA succeeds on descriptor 0), -1 otherwise. */
int32_t CmnStdinRedirected(void);

/* Builds the version text from the product's name, `version` (tens: major,
 * units: minor), `release`, the program path as started (NULL: no program
 * lines) and the rights notice, and hands it to CmnInfoOutput under the title
 * "Version Information". */
void print_version_info(const char *product, int version, int release, const char *program,
                        const char *notice);

#ifdef __cplusplus
}
#endif

#endif
