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

/* What went wrong in a job, as told to an observer (below). */
typedef enum DeviceFailure {
    DEVICE_FAILED_OPEN = 1, /* opening the output */
    DEVICE_FAILED_SPEED,    /* the SPEED request */
    DEVICE_FAILED_MODE,     /* the SET_VMODE request */
    DEVICE_FAILED_INPUT,    /* opening an input file */
    DEVICE_FAILED_MEMORY,   /* allocating a transfer buffer */
    DEVICE_FAILED_READ,     /* reading an input */
    DEVICE_FAILED_WRITE,    /* writing a block, or a short write */
    DEVICE_STOPPED,         /* the observer's block callback asked to stop */
    DEVICE_FAILED_VFED,     /* the form feed */
    DEVICE_FAILED_VEOT,     /* the end of transmission */
    DEVICE_FAILED_CLOSE     /* closing the output */
} DeviceFailure;

/* Someone who watches a job: a progress display, or a program that reports
 * on the job in its own words. Each callback may be NULL; `context` is handed
 * to each. */
typedef struct DeviceObserver {
    /* After each block written, with its size in bytes. A result other than
     * 0 stops the transfer: dma_file returns 1 without a message of its own. */
    int (*block)(void *context, uint64_t bytes);
    /* At each failure, before its message is written; `error` is the errno
     * value behind it (EIO for a short write, 0 when there is none). */
    void (*failed)(void *context, DeviceFailure what, int error);
    /* When dma_file is done with an input, before its closing verbose lines
     * and before it returns, whether it succeeded or not. */
    void (*end)(void *context);
    void *context;
} DeviceObserver;

/* The settings and the open descriptor of one run. */
typedef struct DeviceSettings {
    char device_name[DEVICE_NAME_MAX + 1]; /* output device path (-o); "" = standard output */
    int32_t speed;                         /* speed index 0..3 (-speed); -1 = no SPEED request */
    uint64_t dma_size;                     /* bytes per transfer buffer; DMA_DEFAULT_SIZE */
    int continue_on_error;                 /* -continue: go on after SPEED/SET_VMODE fail; 0 */
    int form_feed;                         /* -ff: form feed before end of transmission; 0 */
    int verbose;                           /* -verbose: progress lines on stderr; 0 */
    int32_t device_fd;                     /* open output descriptor; -1 while none is open */
    const DeviceObserver *observer;        /* told of blocks and failures; NULL: nobody */
} DeviceSettings;

/* The values a record holds before the command line is read. */
#define DEVICE_SETTINGS_DEFAULTS \
    { "", -1, DMA_DEFAULT_SIZE, 0, 0, 0, -1, NULL }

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

/* The first step of device_job alone: opens settings->device_name write-only
 * (never created or shortened) into settings->device_fd, kept off the
 * standard descriptors, or takes standard output when the name is empty.
 * Returns 0, or the errno value of the failed open with device_fd left -1;
 * with `report` the failure has been written as device_job writes it
 * ("Error opening device %s: " and the system's reason), without it nothing
 * is written, so that a caller may try again later. */
int device_open(DeviceSettings *settings, int report);

/* The rest of device_job, on the output device_open took: SPEED, SET_VMODE,
 * the data of `files` (as device_job), VFED and VEOT, and the close. Returns
 * the exit status, 0 or 1; device_fd is -1 afterwards. */
int device_send(DeviceSettings *settings, const StringList *files);

/* Sends everything readable from `fd` (not closed here) to settings->device_fd
 * in blocks of settings->dma_size bytes through two buffers used in turn;
 * each block is gathered from reads of at most DMA_MAX_READ bytes. Returns 0
 * at the end of the input with every block written, 1 on any failure after
 * writing its message (or when settings->observer asked to stop); both
 * buffers are released on every way out. */
int dma_file(const DeviceSettings *settings, int fd);

/* Writes `len` bytes at `data` to settings->device_fd with one write call.
 * Returns 0 when exactly `len` bytes were accepted, else 1 after writing
 * "Error on write in dma_one_block: <reason>" (a short write, which carries no
 * system error of its own, is reported as an input/output error). */
int dma_one_block(const DeviceSettings *settings, const void *data, size_t len);

/* Tells settings->observer, if it has a `failed` callback, of the failure
 * `what` with the system error `error` (0: none), right before the failure's
 * message is written; leaves errno set to `error` for that message. */
void device_tell_failure(const DeviceSettings *settings, DeviceFailure what, int error);

/* The progress line that hcsend -verbose draws on a terminal: one line,
 * rewritten in place at most ten times a second from the transfer loop (no
 * timer), ended with a line end when a transfer ends or fails. */
typedef struct DeviceProgressLine {
    int fd;                  /* the terminal (standard error) */
    int64_t total;           /* bytes of the whole job; -1 when not known */
    uint64_t sent;           /* bytes sent so far, over all inputs */
    int64_t start_ns;        /* monotonic clock at the start, in nanoseconds */
    int64_t drawn_ns;        /* ... at the last drawing */
    size_t width;            /* length of the text drawn last, blanked by the next */
    int open;                /* a line is drawn and not yet ended */
    DeviceObserver observer; /* what settings->observer points to */
} DeviceProgressLine;

/* Starts `line` on `fd` for a job of `total` bytes (-1: not known) and fills
 * line->observer, for settings->observer. Nothing is drawn before a tenth of
 * a second has passed. */
void device_progress_start(DeviceProgressLine *line, int fd, int64_t total);

/* The bytes a job will send: the sizes of `files` up to the first empty name
 * (standard input when `files` is NULL) added up when each is a regular file,
 * else -1. */
int64_t device_input_total(const StringList *files);

/* Writes the line's text for `sent` of `total` bytes (-1: not known) after
 * `seconds` into `out` (of `size` bytes, at least 1), e.g. "Sent 3.0 MiB of
 * 12.0 MiB (25 %), 1.5 MiB/s, 0:06 left"; returns its length, cut to fit. */
size_t device_progress_text(char *out, size_t size, uint64_t sent, int64_t total, double seconds);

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
