/* SPDX-License-Identifier: MIT */
/* Message formatting into growing heap texts, info and debug output, the
 * panic exit, and small file helpers for messages. */
#ifndef CMN_CMNINFO_H
#define CMN_CMNINFO_H

#include <stdarg.h>
#include <stdint.h>

#include "cmnerror.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CMN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define CMN_NORETURN __attribute__((noreturn))
#else
#define CMN_PRINTF(f, a)
#define CMN_NORETURN
#endif

/* Info handler: takes the title and the address of the message pointer, and
 * takes the message over (the default frees it and clears the pointer). */
typedef void (*CmnInfoHandler)(const char *title, char **msg);
/* Debug hooks a program may install; nothing in the library sets them. */
typedef int (*CmnDebugOutputHook)(const char *format, va_list args);
typedef int (*CmnDebugCheckHook)(const char *tag, int value);

extern HCCOMMON_API CmnInfoHandler CmnInfoHandle;         /* default CmnInfoToStderr */
extern HCCOMMON_API CmnDebugOutputHook CmnDebugOutputPtr; /* NULL at start */
extern HCCOMMON_API CmnDebugCheckHook CmnDebugCheckPtr;   /* NULL at start */

/* Expands `format` and appends it to *msg (a new heap text when *msg is
 * NULL). With msg NULL the expansion goes to the shared scratch text; with
 * format NULL nothing changes.
 * Returns: *msg; with msg NULL the scratch text (NULL when format is NULL
 *   too), valid only until the next formatting call of any thread.
 * Reports: nothing.
 * On failure: none to handle; running out of memory takes the panic exit.
 * Frees: the caller owns *msg and frees it with CmnFreeAndClear (or hands it
 *   to the info handler); the scratch text is never freed or kept. */
HCCOMMON_API char *CmnMsgAppend(char **msg, const char *format, ...) CMN_PRINTF(2, 3);

/* Appends like CmnMsgAppend (msg may be NULL: a temporary text is used),
 * then shows the whole accumulated text with CmnInfoShow. A NULL format
 * does nothing.
 * Returns: nothing. Reports: nothing.
 * On failure: none to handle; running out of memory takes the panic exit.
 * Frees: the default handler frees the text and clears *msg; a handler that
 *   keeps it owns it. A temporary text is freed here. */
HCCOMMON_API void CmnMsgInfo(char **msg, const char *format, ...) CMN_PRINTF(2, 3);

/* Appends `value` in decimal with "," between groups of three digits
 * (1000 gives "1,000") to *msg, like CmnMsgAppend.
 * Returns: *msg, or NULL with nothing done when msg is NULL.
 * Reports: nothing.
 * On failure: none to handle; running out of memory takes the panic exit.
 * Frees: as CmnMsgAppend. */
HCCOMMON_API char *CmnMsgAppendNumber(char **msg, uint32_t value);

/* Appends the whole content of the text file `path` to *msg (caller-owned,
 * as with CmnMsgAppend). When the file cannot be opened (a NULL path counts
 * as such), hands the info message "Cannot open file: [<path>]" to
 * CmnInfoOutput under the title "Error".
 * Returns: *msg, or NULL when msg is NULL or the file cannot be opened.
 * Reports: nothing through CmnErrorReport.
 * On failure: *msg is unchanged; running out of memory takes the panic exit.
 * Frees: as CmnMsgAppend; the info message goes to the handler (freed here
 *   when none takes it). */
HCCOMMON_API char *CmnMsgAppendFile(char **msg, const char *path);

/* As CmnMsgAppendFile (`path` appended to *msg), but a file that cannot be
 * opened shows nothing.
 * Returns: *msg, or NULL when msg is NULL or the file cannot be opened.
 * Reports: nothing through CmnErrorReport.
 * On failure: *msg is unchanged; running out of memory takes the panic exit.
 * Frees: as CmnMsgAppend. */
HCCOMMON_API char *CmnMsgReadFile(char **msg, const char *path);

/* Writes `text` (NULL: nothing) into `path` (created or truncated), creating
 * missing parent directories.
 * Returns: 0, or the report's result.
 * Reports: under cmninfo, CMN_ERR_CANNOT_OPEN 0x00040011 "Cannot open %s"
 *   when the file cannot be opened (a NULL path, reported as ""), with
 *   "<path>: <system error text>" written to standard error first when it
 *   still fails after the directories were made; CMN_ERR_CANNOT_WRITE
 *   0x00040015 "Cannot write %s" when the text did not reach the file (a
 *   write or the close failed).
 * On failure: directories created before it stay; after a failed write the
 *   file may hold part of the text. Running out of memory takes the panic
 *   exit.
 * Frees: nothing; `text` stays the caller's. */
HCCOMMON_API ErrorCode CmnMsgWriteFile(const char *text, const char *path);

/* Calls CmnInfoHandle(title, msg) with the title as given; without a handler
 * writes "cmninfo <line>: Info handler not set" to standard error.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: the handler takes the message over; without one it stays with the
 *   caller. */
HCCOMMON_API void CmnInfoOutput(const char *title, char **msg);

/* CmnInfoOutput("Info", msg) when msg and *msg are not NULL; else nothing.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: as CmnInfoOutput. */
HCCOMMON_API void CmnInfoShow(char **msg);

/* Stores `handler` in CmnInfoHandle; NULL leaves every message with its
 * caller (see CmnInfoOutput).
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnInfoSetHandle(CmnInfoHandler handler);

/* Default info handler: writes the text to standard error (no title, no added
 * newline) and flushes; msg or *msg NULL: nothing.
 * Returns: nothing. Reports: nothing.
 * On failure: a failed write is not noticed.
 * Frees: the text, and clears *msg. */
HCCOMMON_API void CmnInfoToStderr(const char *title, char **msg);

/* `p` is the address of any heap pointer: frees the block it holds, if any,
 * and sets the pointer to NULL.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: the block. */
HCCOMMON_API void CmnFreeAndClear(void *p);

/* Panic exit: "\nPanic in line <line> of file cmninfo: Out of memory\n" on
 * standard error, then abort().
 * Returns: never. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnOutOfMemory(int line) CMN_NORETURN;

/* Writes "All strings free'd - List empty\n" to standard error.
 * Returns: nothing. Reports: nothing.
 * On failure: a failed write is not noticed. Frees: nothing. */
HCCOMMON_API void CmnShowUnfreedStrings(void);

/* Forwards `format` and the arguments to CmnDebugOutputPtr when set.
 * Returns: the hook's result; without a hook 0.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnDebugOutput(const char *format, ...);

/* Forwards `tag` and `value` to CmnDebugCheckPtr when set.
 * Returns: the hook's result; without a hook `value`.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnDebugCheck(const char *tag, int value);

#ifdef __cplusplus
}
#endif

#endif
