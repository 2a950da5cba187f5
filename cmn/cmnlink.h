/* SPDX-License-Identifier: MIT */
/* Link lists of caller-defined records that begin with a `next` link, and
 * two-level link lists whose records also carry a `child` sub-list.
 *
 * An anchor is the address of the caller's head pointer; since `next` is the
 * first field of every record, a record's address serves as an anchor for
 * the records after it. */
#ifndef CMN_CMNLINK_H
#define CMN_CMNLINK_H

#include <stddef.h>

#include "cmnapi.h"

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
 * the end of the list behind `anchor`.
 * Returns: the record, or NULL when memory runs out.
 * Reports: nothing. On failure: the list is unchanged.
 * Frees: the list owns the record (CmnLinkFree, CmnLinkRemove), freed as one
 *   block: what its own fields point to the caller frees first. */
HCCOMMON_API void *CmnLinkAppend(void *anchor, size_t size);

/* Inserts a zero-filled record of `size` bytes into the list behind `anchor`:
 * pos 0 (or an empty list) first, pos 1 or negative after the first, pos >= 2
 * at index pos (at the end when the list is shorter).
 * Returns: the record, or NULL when memory runs out.
 * Reports: nothing. On failure: the list is unchanged.
 * Frees: as CmnLinkAppend. */
HCCOMMON_API void *CmnLinkInsert(void *anchor, size_t size, int pos);

/* Frees every record after the anchor and clears the anchor's link.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: the records, each as one block. */
HCCOMMON_API void CmnLinkFree(void *anchor);

/* Follows `next` n times from `start` (start itself for n <= 0).
 * Returns: the record reached, or NULL when the chain ends first.
 * Reports: nothing; a chain that ends first writes the OUT OF RANGE line to
 *   standard error. On failure: nothing changes. Frees: nothing. */
HCCOMMON_API void *CmnLinkGetEntry(void *start, int n);

/* Number of records of the chain starting at `first` (0 for NULL).
 * Returns: the count. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnLinkCount(const void *first);

/* Unlinks and frees the record at 0-based `index` after the anchor; an index
 * out of range is ignored.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: the record, as one block. */
HCCOMMON_API void CmnLinkRemove(void *anchor, int index);

/* Appends a zero-filled record of `size` bytes (at least the two link fields;
 * child NULL) at the end of the top-level chain behind `anchor`.
 * Returns: the record, or NULL when memory runs out.
 * Reports: nothing. On failure: the list is unchanged.
 * Frees: the list owns the record (CmnLink2Free, CmnLink2Remove). */
HCCOMMON_API void *CmnLink2Append(void *anchor, size_t size);

/* Frees the whole tree after the anchor and clears the anchor's link.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: every record of the tree. */
HCCOMMON_API void CmnLink2Free(void *anchor);

/* As CmnLinkGetEntry: follows `next` n times from `start`; a NULL result also
 * writes "(called from CmnLink2GetEntry)".
 * Returns: the record reached, or NULL. Reports: nothing.
 * On failure: nothing changes. Frees: nothing. */
HCCOMMON_API void *CmnLink2GetEntry(void *start, int n);

/* Number of top-level records of the chain starting at `first` (0 for
 * NULL); sub-lists are not counted.
 * Returns: the count. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnLink2Count(const void *first);

/* Unlinks and frees the record at `index` after the anchor with its whole
 * sub-tree; an index out of range is ignored.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: the record and its sub-tree. */
HCCOMMON_API void CmnLink2Remove(void *anchor, int index);

#ifdef __cplusplus
}
#endif

#endif
