/* Name comparisons, parameter form checks and response files. */
#ifndef CMD_CMDUTIL_H
#define CMD_CMDUTIL_H

#include <stdint.h>

#include "cmd/cmdparse.h"
#include "cmd/cmdteach.h"
#include "cmn/cmnerror.h"
#include "cmn/cmnstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when `a` and `b` are equal ignoring letter case, '"' and '_', else 1.
 * A NULL `a` matches only a NULL `b`. */
int CmdSameName(const char *a, const char *b);
/* 0 when `a` (of length n) is a prefix of `b` under the same rules, else 1. */
int CmdSamePrefix(const char *a, const char *b, int n);
/* Syntax checks: 1 accepted, 0 rejected (NULL is rejected). */
int CmdIsInteger(const char *s); /* -?digits, a lone "-" accepted */
int CmdIsFloat(const char *s);   /* first '-' or digit, then digits and points */
int CmdIsSize(char *s);          /* N, NxN, xN; turns 'X' into 'x' in place */
int CmdIsGeometry(char *s);      /* NxN+N+N and its shorter forms; 'X' -> 'x' */
int CmdIsOffset(const char *s);  /* N, N+N, +N */

/* Reads the header block of the response file `path` and parses its
 * arguments into *values and *files (nested CmdParse in the table's mode).
 * Returns 0 when the file is not a response file (blocklen untouched), 0
 * when it was read and parsed (unknown keys included), else an ErrorCode. */
ErrorCode CmdReadResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                              OptionValue **values, StringList **files, int probe,
                              int32_t *blocklen);
/* Reorders argv[1..argc-1] in place, last header block first. 0, or
 * 0x00040003 unreported. */
ErrorCode CmdOrderResponseArgs(OptionTable *table, int argc, char **argv);
/* Removes every CR and LF from `text` in place; NULL is left alone. */
void CmdStripLineEnds(char *text);
/* Removes from the command text every occurrence of a taught key or flag but
 * the last, with its parameters, in place. */
ErrorCode CmdRemoveRepeated(OptionTable *table, char *text);
/* Copies `path` to `target` (created or emptied) without its first `skip`
 * bytes. 0 or the reported code. */
ErrorCode CmdCopyFileTail(const char *path, const char *target, int64_t skip);

#ifdef __cplusplus
}
#endif

#endif
