/* String lists: singly linked nodes that each own one heap text. */
#ifndef CMN_CMNSTR_H
#define CMN_CMNSTR_H

#include <stdint.h>

#include "cmn/cmnerror.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StringList {
    struct StringList *next; /* following node, NULL at the end */
    char *str;               /* the node's own zero-terminated heap text, never NULL */
} StringList;

/* Stores a new heap copy of `text` in *dst. 0, or the reported 0x00040003
 * with *dst left NULL. */
HCCOMMON_API ErrorCode CmnStrDup(char **dst, const char *text);
/* Appends a node holding a copy of `text`. 0, or the reported 0x00040003
 * with the list unchanged. */
HCCOMMON_API ErrorCode CmnStrAppend(StringList **list, const char *text);
/* Frees every node and its text; *list becomes NULL. Returns 0. */
HCCOMMON_API ErrorCode CmnStrFreeList(StringList **list);
/* 1 when some node's text equals `text` exactly, else 0. */
HCCOMMON_API int CmnStrInList(const StringList *first, const char *text);
/* Removes and frees every node whose text equals `text`. Returns 0. */
HCCOMMON_API ErrorCode CmnStrRemove(StringList **list, const char *text);
/* Removes and frees every node whose text is not in `other`. Returns 0. */
HCCOMMON_API ErrorCode CmnStrKeepCommon(StringList **list, const StringList *other);
/* Appends the fields of `text` between `sep` characters (empty fields
 * included; an empty text appends nothing). 0 or the first failing code;
 * fields appended before a failure stay. */
HCCOMMON_API ErrorCode CmnStrSplit(const char *text, char sep, StringList **list);
/* Appends the words of `text` separated by runs of blanks and tabs. */
HCCOMMON_API ErrorCode CmnStrSplitWords(const char *text, StringList **list);
/* Prints the list to standard error. Returns 0. */
HCCOMMON_API ErrorCode CmnStrShowList(const StringList *first);
/* Lower-cases `text` in place (current locale). */
HCCOMMON_API void CmnStrLower(char *text);

/* What CmnStrDecimal makes of a number beyond the range it reads into. */
#define CMN_DECIMAL_SATURATE 1 /* the nearer end of the range */
#define CMN_DECIMAL_WRAP 2     /* the number modulo 2^bits, read as two's complement */
#define CMN_DECIMAL_FAIL 3     /* no number at all */

/* Reads the decimal number at the start of `text`: white space (isspace),
 * one optional '+' or '-', then the digits up to the first other character,
 * into the signed range of `bits` bits (2 to 64); a number beyond it is
 * treated as `overflow` says. Returns 1 with *value the number and *end just
 * after its last digit; 0 with *value 0 and *end `text` when there are no
 * digits, when CMN_DECIMAL_FAIL meets a number beyond the range, and for a
 * `bits` or `overflow` not listed here. `value` and `end` may be NULL.
 * Reports nothing. */
HCCOMMON_API int CmnStrDecimal(const char *text, int bits, int overflow, int64_t *value,
                               const char **end);

#ifdef __cplusplus
}
#endif

#endif
