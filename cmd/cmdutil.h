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
HCCOMMON_API int CmdSameName(const char *a, const char *b);
/* 0 when `a` (of length n) is a prefix of `b` under the same rules, else 1. */
HCCOMMON_API int CmdSamePrefix(const char *a, const char *b, int n);
/* Syntax checks: 1 accepted, 0 rejected (NULL is rejected). */
HCCOMMON_API int CmdIsInteger(const char *s); /* -?digits, a lone "-" accepted */
HCCOMMON_API int CmdIsFloat(const char *s);   /* first '-' or digit, then digits and points */
HCCOMMON_API int CmdIsSize(char *s);          /* N, NxN, xN; turns 'X' into 'x' in place */
HCCOMMON_API int CmdIsGeometry(char *s);      /* NxN+N+N and its shorter forms; 'X' -> 'x' */
HCCOMMON_API int CmdIsOffset(const char *s);  /* N, N+N, +N */

/* Reads the header block of the response file `path` and parses its
 * arguments into *values and *files (a nested CmdParse in the table's mode;
 * the lists stay the caller's, with whatever the nested parse added kept
 * after a failure). Sets *blocklen once the file passed its checks.
 *
 * Returns 0 when the file is not a response file (nothing read, blocklen
 * untouched), or when the table has no header key and probe is 1; 0 when it
 * was read and its arguments parsed with at most unknown keys rejected.
 * Otherwise a code, of three kinds:
 *  - reported here, under module cmdutil (marked when shown): 0x00040011
 *    "Cannot open %s", 0x00040013 "Cannot read %s" (only comment lines, or
 *    a failed read), 0x00040003 for the argument vector, 0x16040012 "No
 *    response file header learned" (no header key, probe 0), 0x1604000A
 *    naming the file when it is already open further up the chain of
 *    nested files, when nesting is deeper than 32 files or when one parse
 *    would read more than 1024 files, and
 *    0x16080001 for a missing table or path;
 *  - returned without a report: 0x1604000A for an odd number of header
 *    keys or a block longer than 2^31-1 bytes, 0x00040003 for the line
 *    buffer, the block or the ordering;
 *  - passed through from the nested parse: its failure (other than unknown
 *    keys), already reported by the parser; among them 0x1604000A naming
 *    `path` (reported under cmdparse) when the parsed arguments of a file
 *    read at depth 1 hold an odd number of header keys, for the nested
 *    parse gets `path` as its argument 0.
 * The table's depth is back to its value at the call on every way out. */
HCCOMMON_API ErrorCode CmdReadResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                                           OptionValue **values, StringList **files, int probe,
                                           int32_t *blocklen);
/* Reorders argv[1..argc-1] in place, last header block first (the pointers
 * move; the texts stay where they are). 0, or 0x00040003 unreported with
 * argv unchanged. */
HCCOMMON_API ErrorCode CmdOrderResponseArgs(OptionTable *table, int argc, char **argv);
/* Removes every CR and LF from `text` in place; NULL is left alone. */
HCCOMMON_API void CmdStripLineEnds(char *text);
/* Removes from the command text every occurrence of a taught key or flag but
 * the last, with its parameters, in place; resets and counts the
 * definitions' occur fields. Returns 0 (also for NULL text), 0x00040003
 * unreported, or 0x16080001 reported under cmdutil for a token that does not
 * begin with "-", a key that matches no definition, or a missing table; a
 * failure leaves the text unchanged. */
HCCOMMON_API ErrorCode CmdRemoveRepeated(OptionTable *table, char *text);
/* Copies `path` to `target` (created or emptied) without its first `skip`
 * bytes. 0, or a code reported under cmdutil (marked when shown): 0x00040011
 * "Cannot open %s" naming the file that cannot be opened (also a target that
 * is the source itself), 0x00040013 "Cannot read %s" (a source shorter than
 * `skip`, or a failed read), 0x00040015 "Cannot write %s" (a failed write or
 * close), 0x00040003, 0x16080001 for a missing path or a negative skip.
 * After a failure the target may hold part of the copy. */
HCCOMMON_API ErrorCode CmdCopyFileTail(const char *path, const char *target, int64_t skip);

#ifdef __cplusplus
}
#endif

#endif
