/* SPDX-License-Identifier: MIT */
/* String lists: singly linked nodes that each own one heap text; and two
 * text helpers, lower-casing and the decimal reader. */
#ifndef CMN_CMNSTR_H
#define CMN_CMNSTR_H

#include <stdint.h>

#include "cmnerror.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StringList {
    struct StringList *next; /* following node, NULL at the end */
    char *str;               /* the node's own zero-terminated heap text, never NULL */
} StringList;

/* Stores a new heap copy of `text` in *dst (the old value is not looked at).
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_NO_MEMORY 0x00040003, CMN_ERR_INVALID_ARGUMENT 0x00080001
 *   (NULL `dst` or `text`), under cmnstr.
 * On failure: *dst is NULL (with `dst` NULL nothing is stored).
 * Frees: the caller frees *dst with free. */
HCCOMMON_API ErrorCode CmnStrDup(char **dst, const char *text);

/* Appends a node holding a copy of `text`.
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_NO_MEMORY 0x00040003, CMN_ERR_INVALID_ARGUMENT 0x00080001,
 *   under cmnstr.
 * On failure: the list is unchanged.
 * Frees: the list owns the node and its text (CmnStrFreeList). */
HCCOMMON_API ErrorCode CmnStrAppend(StringList **list, const char *text);

/* Frees every node and its text; *list becomes NULL, so freeing twice is
 * harmless.
 * Returns: 0. Reports: nothing. On failure: cannot fail.
 * Frees: everything the list owns. */
HCCOMMON_API ErrorCode CmnStrFreeList(StringList **list);

/* Whether some node of the list from `first` holds a text equal to `text`
 * (exact, case-sensitive).
 * Returns: 1 when one does, else 0. Reports: nothing.
 * On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnStrInList(const StringList *first, const char *text);

/* Removes and frees every node whose text equals `text`; the others keep
 * their order.
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_INVALID_ARGUMENT 0x00080001 under cmnstr.
 * On failure: the list is unchanged.
 * Frees: the nodes removed, with their texts. */
HCCOMMON_API ErrorCode CmnStrRemove(StringList **list, const char *text);

/* Removes and frees every node whose text is not in `other` (an empty
 * `other` empties the list); the others keep their order.
 * Returns: 0. Reports: nothing. On failure: cannot fail.
 * Frees: the nodes removed, with their texts; `other` stays the caller's. */
HCCOMMON_API ErrorCode CmnStrKeepCommon(StringList **list, const StringList *other);

/* Appends the fields of `text` between `sep` characters behind the nodes the
 * list holds (empty fields included; an empty text appends nothing).
 * Returns: 0, or the first failing code, the report's result.
 * Reports: CMN_ERR_NO_MEMORY 0x00040003, CMN_ERR_INVALID_ARGUMENT 0x00080001,
 *   under cmnstr.
 * On failure: the fields appended before it stay, whole and in order.
 * Frees: the list owns the new nodes; the working copy is freed. */
HCCOMMON_API ErrorCode CmnStrSplit(const char *text, char sep, StringList **list);

/* Appends the words of `text` separated by runs of blanks and tabs (a line
 * end is no separator) behind the nodes the list holds; a text of only
 * blanks and tabs appends nothing.
 * Returns: 0, or the first failing code, the report's result.
 * Reports: CMN_ERR_NO_MEMORY 0x00040003, CMN_ERR_INVALID_ARGUMENT 0x00080001,
 *   under cmnstr.
 * On failure: the words appended before it stay, whole and in order.
 * Frees: the list owns the new nodes; the working copy is freed. */
HCCOMMON_API ErrorCode CmnStrSplitWords(const char *text, StringList **list);

/* Prints the list from `first` to standard error, a heading line and one line
 * per node.
 * Returns: 0. Reports: nothing.
 * On failure: a failed write is not noticed. Frees: nothing. */
HCCOMMON_API ErrorCode CmnStrShowList(const StringList *first);

/* Lower-cases `text` in place (current locale).
 * Returns: nothing. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API void CmnStrLower(char *text);

/* What CmnStrDecimal makes of a number beyond the range it reads into. */
#define CMN_DECIMAL_SATURATE 1 /* the nearer end of the range */
#define CMN_DECIMAL_WRAP 2     /* the number modulo 2^bits, read as two's complement */
#define CMN_DECIMAL_FAIL 3     /* no number at all */

/* Reads the decimal number at the start of `text`: white space (isspace),
 * one optional '+' or '-', then the digits up to the first other character,
 * into the signed range of `bits` bits (2 to 64); a number beyond it is
 * treated as `overflow` says. `value` and `end` may be NULL.
 * Returns: 1 with *value the number and *end just after its last digit; 0
 *   with *value 0 and *end `text` when there are no digits, when
 *   CMN_DECIMAL_FAIL meets a number beyond the range, and for a `bits` or
 *   `overflow` not listed here.
 * Reports: nothing. On failure: see Returns.
 * Frees: nothing; *end points into `text`. */
HCCOMMON_API int CmnStrDecimal(const char *text, int bits, int overflow, int64_t *value,
                               const char **end);

#ifdef __cplusplus
}
#endif

#endif
