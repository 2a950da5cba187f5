/* Message formatting into growing heap texts, info and debug output, the
 * panic exit, and small file helpers for messages. */
#ifndef CMN_CMNINFO_H
#define CMN_CMNINFO_H

#include <stdarg.h>
#include <stdint.h>

#include "cmn/cmnerror.h"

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

extern CmnInfoHandler CmnInfoHandle;         /* default CmnInfoToStderr */
extern CmnDebugOutputHook CmnDebugOutputPtr; /* NULL at start */
extern CmnDebugCheckHook CmnDebugCheckPtr;   /* NULL at start */

/* Expands `format` and appends it to *msg (a new heap text when *msg is
 * NULL). Returns *msg. With msg NULL returns the shared scratch text, valid
 * only until the next formatting call of any thread: do not free or keep it.
 * With format NULL returns *msg (or NULL) and changes nothing. Running out of
 * memory takes the panic exit. */
char *CmnMsgAppend(char **msg, const char *format, ...) CMN_PRINTF(2, 3);

/* Appends like CmnMsgAppend (msg may be NULL: a temporary text is used), then
 * shows the whole accumulated text with CmnInfoShow. */
void CmnMsgInfo(char **msg, const char *format, ...) CMN_PRINTF(2, 3);

/* Appends `value` in decimal with "," between groups of three digits. */
char *CmnMsgAppendNumber(char **msg, uint32_t value);

/* Appends the whole content of the text file `path`. Returns *msg, or NULL
 * when the file cannot be opened (then an "Error" info message names the
 * path, and *msg is unchanged). CmnMsgReadFile is the same without the
 * message. */
char *CmnMsgAppendFile(char **msg, const char *path);
char *CmnMsgReadFile(char **msg, const char *path);

/* Writes `text` into `path` (created or truncated), creating missing parent
 * directories. Returns 0, or the reported 0x00040011 "Cannot open %s". */
ErrorCode CmnMsgWriteFile(const char *text, const char *path);

/* Calls CmnInfoHandle(title, msg); without a handler writes
 * "cmninfo <line>: Info handler not set" and leaves the message alone. */
void CmnInfoOutput(const char *title, char **msg);
/* CmnInfoOutput("Info", msg) when *msg holds a text. */
void CmnInfoShow(char **msg);
void CmnInfoSetHandle(CmnInfoHandler handler);
/* Default info handler: writes the text to standard error (no title, no added
 * newline), flushes, frees it and clears *msg. */
void CmnInfoToStderr(const char *title, char **msg);

/* `p` is the address of any heap pointer: frees the block it holds, if any,
 * and sets the pointer to NULL. */
void CmnFreeAndClear(void *p);

/* Panic exit: "\nPanic in line <line> of file cmninfo: Out of memory\n" on
 * standard error, then abort(). */
void CmnOutOfMemory(int line) CMN_NORETURN;

/* Writes "All strings free'd - List empty\n" to standard error. */
void CmnShowUnfreedStrings(void);

/* Forwards to CmnDebugOutputPtr when set and returns its result; else 0. */
int CmnDebugOutput(const char *format, ...);
/* Forwards to CmnDebugCheckPtr when set; else returns `value`. */
int CmnDebugCheck(const char *tag, int value);

#ifdef __cplusplus
}
#endif

#endif
