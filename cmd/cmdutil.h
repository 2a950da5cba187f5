/* SPDX-License-Identifier: MIT */
/* Name comparisons, parameter form checks and response files. */
#ifndef CMD_CMDUTIL_H
#define CMD_CMDUTIL_H

#include <stdint.h>

#include "cmdparse.h"
#include "cmdteach.h"
#include "../cmn/cmnerror.h"
#include "../cmn/cmnstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name comparison ignoring letter case, '"' and '_'. A NULL `a` matches only
 * a NULL `b`.
 * Returns: 0 when `a` and `b` are equal, else 1.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmdSameName(const char *a, const char *b);

/* Prefix comparison under the same rules: `a` (of length n) against `b`.
 * Returns: 0 when `a` is a prefix of `b`, else 1.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmdSamePrefix(const char *a, const char *b, int n);

/* Syntax checks of the parameter forms. Each answers whether `s` has its
 * form: 1 accepted, 0 rejected (NULL is rejected).
 * Integer: -?digits, a lone "-" accepted.
 * Returns: 1 or 0. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmdIsInteger(const char *s);

/* Float: the form of `s` is a '-' or a digit first, then digits and points.
 * Returns: 1 or 0. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmdIsFloat(const char *s);

/* Size: the form of `s` is N, NxN or xN; turns 'X' into 'x' in place.
 * Returns: 1 or 0.
 * Reports: CMD_ERR_INTERNAL 0x16080001 under cmdutil for more than one 'x'
 *   (then 0).
 * On failure: the 'X' are 'x' all the same. Frees: nothing. */
HCCOMMON_API int CmdIsSize(char *s);

/* Geometry: the form of `s` is NxN+N+N or one of its shorter forms; turns
 * 'X' into 'x' in place.
 * Returns: 1 or 0. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmdIsGeometry(char *s);

/* Offset: the form of `s` is N, N+N or +N.
 * Returns: 1 or 0.
 * Reports: CMD_ERR_INTERNAL 0x16080001 under cmdutil for more than one '+'
 *   (then 0).
 * On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmdIsOffset(const char *s);

/* Reads the response file `path` and parses the arguments of its header
 * block into *values and *files with a nested CmdParse in the table's mode
 * (errindex, which may be NULL, goes to it).
 *
 * A file is a response file when its first line that is no comment line
 * (one whose first character is '#') begins with the table's header key H
 * (the key taught with count -1, compared case-sensitively), followed
 * directly by a blank, a CR, a LF or the end of the file. Its header block
 * runs from the start of the file through the line end of the last line
 * that holds H anywhere; H must occur an even number of times in the file
 * (comment lines and overlapping finds count). Lines after the block are
 * not parsed. How the lines of the block become arguments:
 * hccommon-response(5). Sets *blocklen (may be NULL) to the block's length
 * in bytes once the file passed these checks. The table's depth is back to
 * its value at the call on every way out.
 * Returns: 0 when the file is not a response file (nothing parsed,
 *   blocklen untouched), or when the table has no header key and probe is
 *   1; 0 when it was read and its arguments parsed with at most unknown
 *   keys rejected; else a reported code (below), or unreported
 *   CMD_ERR_RESPONSE_FILE 0x1604000A for an odd number of H or a block
 *   longer than 2^31-1 bytes and CMN_ERR_NO_MEMORY 0x00040003 for the line
 *   buffer, the block or the ordering; or the nested parse's failure other
 *   than unknown keys, already reported by the parser: among them
 *   CMD_ERR_RESPONSE_FILE 0x1604000A naming `path` (under cmdparse) when the
 *   parsed arguments of a file read at depth 1 hold an odd number of header
 *   keys, for the nested parse gets `path` as its argument 0.
 * Reports: under cmdutil, CMN_ERR_CANNOT_OPEN 0x00040011 "Cannot open %s";
 *   CMN_ERR_CANNOT_READ 0x00040013 "Cannot read %s" (only comment lines, or
 *   a failed read); CMN_ERR_NO_MEMORY 0x00040003 for the argument vector;
 *   CMD_ERR_NO_HEADER 0x16040012 "No response file header learned" (no
 *   header key, probe 0); CMD_ERR_RESPONSE_FILE 0x1604000A naming the file
 *   when it is already open further up the chain of nested files, when the
 *   table's depth already is 32 (nesting deeper than 32 files) or when one
 *   parse would read more than 1024 files;
 *   CMD_ERR_INTERNAL 0x16080001 for a missing table or path.
 * On failure: the lists keep whatever the nested parse added.
 * Frees: nothing of the caller's; the lists stay the caller's
 *   (CmdFreeValues, CmdFreeFiles). */
HCCOMMON_API ErrorCode CmdReadResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                                           OptionValue **values, StringList **files, int probe,
                                           int32_t *blocklen);

/* Reorders argv[1..argc-1] in place, last header block first (the pointers
 * move; the texts stay where they are); fewer than two elements, or a NULL
 * table or argv, change nothing.
 * Returns: 0; CMN_ERR_NO_MEMORY 0x00040003 unreported.
 * Reports: nothing. On failure: argv is unchanged. Frees: nothing. */
HCCOMMON_API ErrorCode CmdOrderResponseArgs(OptionTable *table, int argc, char **argv);

/* Removes every CR and LF from `text` in place; NULL is left alone.
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmdStripLineEnds(char *text);

/* Removes from the command text every occurrence of a taught key or flag but
 * the last, with its parameters, in place; resets and counts the
 * definitions' occur fields. A NULL text is left alone.
 * Returns: 0, or the report's result; CMN_ERR_NO_MEMORY 0x00040003
 *   unreported.
 * Reports: CMD_ERR_INTERNAL 0x16080001 under cmdutil for a token that does
 *   not begin with "-", a key that matches no definition, or a missing
 *   table.
 * On failure: the text is unchanged; the occur fields may be counted part
 *   way. Frees: nothing. */
HCCOMMON_API ErrorCode CmdRemoveRepeated(OptionTable *table, char *text);

/* Copies `path` to `target` (created or emptied) without its first `skip`
 * bytes.
 * Returns: 0, or the report's result.
 * Reports: under cmdutil, CMN_ERR_CANNOT_OPEN 0x00040011 "Cannot open %s"
 *   naming the file that cannot be opened (also a target that is the source
 *   itself); CMN_ERR_CANNOT_READ 0x00040013 "Cannot read %s" (a source
 *   shorter than `skip`, or a failed read); CMN_ERR_CANNOT_WRITE 0x00040015
 *   "Cannot write %s" (a failed write or close); CMN_ERR_NO_MEMORY
 *   0x00040003; CMD_ERR_INTERNAL 0x16080001 for a missing path or a negative
 *   skip.
 * On failure: the target may hold part of the copy.
 * Frees: nothing. */
HCCOMMON_API ErrorCode CmdCopyFileTail(const char *path, const char *target, int64_t skip);

#ifdef __cplusplus
}
#endif

#endif
