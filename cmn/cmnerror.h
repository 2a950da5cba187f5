/* SPDX-License-Identifier: MIT */
/* Central error facility: numbered codes, reporting with module and line,
 * severity suppression, the message catalogue and the debug print.
 *
 * Threads: the reporting state (CmnErrno, the hooks, the suppression
 * counters, the location of the last report and the message buffer) is
 * process-wide and not locked. Reports, CmnErrorMessage and CmnDebugPrint
 * are made from one thread at a time, and a hook is never entered from two
 * threads at once; a program that reports from several threads serializes
 * the calls itself. */
#ifndef CMN_CMNERROR_H
#define CMN_CMNERROR_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "cmnapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 32-bit status word: bits 31-24 module, bit 20 reported mark, bits 19-16
 * severity (1 info, 2 warning, 4 error, 8 internal), bits 15-0 number.
 * 0 is success. */
typedef uint32_t ErrorCode;

#define CMN_ERR_REPORTED 0x00100000u /* set once a hook has shown the error */
#define CMN_ERR_SEVERITY 0x000F0000u
#define CMN_SEV_INFO 0x00010000u
#define CMN_SEV_WARNING 0x00020000u
#define CMN_SEV_ERROR 0x00040000u
#define CMN_SEV_INTERNAL 0x00080000u
/* Removes the reported mark so that codes can be compared. */
#define CMN_ERR_PLAIN(code) (((ErrorCode)(code)) & 0xFFEFFFFFu)

/* Codes the library raises itself (never renumbered). */
#define CMN_ERR_NO_MEMORY 0x00040003u        /* "Not enough memory" */
#define CMN_ERR_CANNOT_OPEN 0x00040011u      /* "Cannot open %s" */
#define CMN_ERR_CANNOT_READ 0x00040013u      /* "Cannot read %s" */
#define CMN_ERR_CANNOT_WRITE 0x00040015u     /* "Cannot write %s" */
#define CMN_ERR_SYSTEM 0x00040019u           /* "%s" */
#define CMN_ERR_INVALID_ARGUMENT 0x00080001u /* "Invalid argument" */

/* One catalogue row: a code and its printf-style message format. An extra
 * table passed to CmnErrorMessage ends with a row whose text is NULL. */
typedef struct CmnErrorEntry {
    ErrorCode code;
    const char *text;
} CmnErrorEntry;

/* The fixed message catalogue, CmnErrorCatalogueCount rows, no end row. */
extern HCCOMMON_API const CmnErrorEntry CmnErrorCatalogue[];
extern HCCOMMON_API const size_t CmnErrorCatalogueCount;

typedef void (*CmnErrorHook)(ErrorCode code);
typedef void (*CmnDebugHook)(const char *text);

/* Code of the most recent recorded report, never carrying the mark; 0 at start. */
extern HCCOMMON_API ErrorCode CmnErrno;
/* Error display hook; NULL records reports without showing them.
 * Default: CmnErrorToStderr. */
extern HCCOMMON_API CmnErrorHook CmnHandleError;
/* Debug output hook; NULL drops debug prints. Default: CmnDebugToStderr. */
extern HCCOMMON_API CmnDebugHook CmnHandleDebug;
/* Debug level; 0 at start. */
extern HCCOMMON_API int16_t qxdebug;

/* Records a report of `code` from module `file` (kept, not copied; NULL: no
 * location suffix) at `line`, sets CmnErrno to it and lets CmnHandleError
 * show it; the variadic arguments fill the code's catalogue text. Code 0,
 * and a code that already carries the mark, are returned unchanged and not
 * recorded.
 * Returns: 0 for a shown info or warning; code with CMN_ERR_REPORTED
 *   0x00100000 for a shown error or internal error; the plain code when
 *   nothing was shown (no hook installed, or the severity silenced).
 * Reports: `code` itself.
 * On failure: cannot fail.
 * Frees: nothing; `file` must stay valid until the next report. */
HCCOMMON_API ErrorCode CmnErrorReport(const char *file, int line, ErrorCode code, ...);

/* Raises the suppression counter of every severity bit set in `mask`. A
 * severity is silent while its counter is above 0.
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnErrorSuppress(uint32_t mask);

/* Lowers (not below 0) the suppression counter of every severity bit set in
 * `mask`.
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnErrorResume(uint32_t mask);

/* Stores `hook` (may be NULL) in CmnHandleError.
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnErrorSetHandle(CmnErrorHook hook);

/* Builds the message of `code` (mark ignored) in the shared 512-byte message
 * buffer: catalogue (last row first), then `extra`, else "Unknown Error
 * 0x%lX". The report's arguments fill the text only while its hook call
 * runs; outside one the text is shown with its placeholders unexpanded. Adds
 * the location suffix in debug mode or for internal errors, removes
 * backspace sequences, and writes the text plus a newline to `stream` when
 * given.
 * Returns: the message, never NULL.
 * Reports: nothing. On failure: cannot fail.
 * Frees: nothing to free: the text is the library's, valid until the next
 *   CmnErrorMessage or CmnDebugPrint. */
HCCOMMON_API const char *CmnErrorMessage(ErrorCode code, const CmnErrorEntry *extra, FILE *stream);

/* Default error hook: "Info: ", "Warning: ", "Error: " or "Internal Error: "
 * by the severity of `code`, and its message on standard error, then a newline
 * and a flush.
 * Returns: nothing. Reports: nothing.
 * On failure: a failed write is not noticed. Frees: nothing. */
HCCOMMON_API void CmnErrorToStderr(ErrorCode code);

/* The unformatted catalogue text of exactly `code` (first row first, mark not
 * removed).
 * Returns: the text, or "" when there is none.
 * Reports: nothing. On failure: cannot fail.
 * Frees: nothing to free: the text is the catalogue's. */
HCCOMMON_API const char *CmnErrorText(ErrorCode code);

/* When qxdebug >= level: formats (a NULL format gives the empty text) into
 * the message buffer, removes backspace sequences and hands the text to
 * CmnHandleDebug (none installed: dropped).
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: nothing; the hook gets the message buffer itself, valid until the
 *   next CmnErrorMessage or CmnDebugPrint. */
HCCOMMON_API void CmnDebugPrint(int16_t level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Reports CMN_ERR_SYSTEM with "<path>: <system error text>" (the text of the
 * errno value at the call; a NULL path counts as ""). errno is read first,
 * so the caller calls it right after the failing system call. The text is
 * built on the heap under the message lock, so other threads may format
 * messages meanwhile; the report itself is made like any other, so no
 * other thread may report, or call CmnErrorMessage or CmnDebugPrint, at the
 * same time.
 * Returns: the report's result.
 * Reports: CMN_ERR_SYSTEM 0x00040019 "%s" under cmnerror.
 * On failure: running out of memory takes the panic exit.
 * Frees: its copy of the text, before it returns. */
HCCOMMON_API ErrorCode CmnErrorSystem(const char *path);

/* Default debug hook: writes the text unchanged to standard error (NULL:
 * nothing) and flushes.
 * Returns: nothing. Reports: nothing.
 * On failure: a failed write is not noticed. Frees: nothing. */
HCCOMMON_API void CmnDebugToStderr(const char *text);

#ifdef __cplusplus
}
#endif

#endif
