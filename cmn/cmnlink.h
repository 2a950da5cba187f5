/* Link lists of caller-defined records that begin with a `next` link, and
 * two-level link lists whose records also carry a `child` sub-list.
 *
 * An anchor is the address of the caller's head pointer; since `next` is the
 * first field of every record, a record's address serves as an anchor for
 * the records after it. */
#ifndef CMN_CMNLINK_H
#define CMN_CMNLINK_H

#include <stddef.h>

#include "cmn/cmnapi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CmnLinkEntry {
    struct CmnLinkEntry *next; /* following record, NULL at the end */
} CmnLinkEntry;

typedef struct CmnLink2Entry {
    struct CmnLink2Entry *next;  /* following record, NULL at the end */
    struct CmnLink2Entry *child; /* first record of the sub-list, or NULL */
} CmnLink2Entry;

/* Appends a zero-filled record of `size` bytes (at least the link fields) at
 * the end. Returns it, or NULL when memory runs out (list unchanged). */
HCCOMMON_API void *CmnLinkAppend(void *anchor, size_t size);
/* Inserts a zero-filled record: pos 0 (or an empty list) first, pos 1 or
 * negative after the first, pos >= 2 at index pos (at the end when the list
 * is shorter). Returns it, or NULL when memory runs out. */
HCCOMMON_API void *CmnLinkInsert(void *anchor, size_t size, int pos);
/* Frees every record after the anchor and clears the anchor's link. */
HCCOMMON_API void CmnLinkFree(void *anchor);
/* Follows `next` n times from `start` (start itself for n <= 0). When the
 * chain ends first, writes the OUT OF RANGE line and returns NULL. */
HCCOMMON_API void *CmnLinkGetEntry(void *start, int n);
/* Number of records of the chain starting at `first` (0 for NULL). */
HCCOMMON_API int CmnLinkCount(const void *first);
/* Unlinks and frees the record at 0-based `index` after the anchor; an index
 * out of range is ignored. */
HCCOMMON_API void CmnLinkRemove(void *anchor, int index);

/* Appends a zero-filled record of `size` bytes (at least the two link
 * fields; child NULL) at the end of the top-level chain. Returns it, or NULL
 * when memory runs out (list unchanged). Reports nothing; the list owns the
 * record, freed by CmnLink2Free or CmnLink2Remove. */
HCCOMMON_API void *CmnLink2Append(void *anchor, size_t size);
/* Frees the whole tree after the anchor and clears the anchor's link. */
HCCOMMON_API void CmnLink2Free(void *anchor);
/* As CmnLinkGetEntry; a NULL result also writes "(called from CmnLink2GetEntry)". */
HCCOMMON_API void *CmnLink2GetEntry(void *start, int n);
/* Number of top-level records of the chain starting at `first` (0 for
 * NULL); sub-lists are not counted. */
HCCOMMON_API int CmnLink2Count(const void *first);
/* Unlinks and frees the record at `index` with its whole sub-tree. */
HCCOMMON_API void CmnLink2Remove(void *anchor, int index);

#ifdef __cplusplus
}
#endif

#endif
