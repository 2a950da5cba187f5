/* SPDX-License-Identifier: MIT */
/* Command-line parser and the lists it fills. */
#ifndef CMD_CMDPARSE_H
#define CMD_CMDPARSE_H

#include <stddef.h>
#include <stdint.h>

#include "cmdteach.h"
#include "../cmn/cmnerror.h"
#include "../cmn/cmnstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One parsed key or flag; a singly linked list in order of first addition. */
typedef struct OptionValue {
    struct OptionValue *next; /* next entry, or NULL */
    char *name;               /* the name as taught, never NULL */
    char *value;              /* the parameter text, or NULL for a flag */
} OptionValue;

/* Parses argv[1..argc-1] against `table`: keys and flags into *values,
 * input files into *files, "@file" through the response-file reader. `report`
 * 1 reports every rejected argument, 0 only the always-reported ones (range,
 * size, geometry, offset and integer failures, internal errors). Sets
 * *errindex to -1, or to the index of the argument at fault; sets *blocklen
 * to 0, or to the header block length of a probed first input file (`probe`
 * 1). errindex and blocklen may be NULL. The table keeps its definitions;
 * its report and dash fields are set.
 * Returns: CMD_ERR_UNKNOWN_KEY 0x16040002 when an unknown key was met, else
 *   the last code (0 when there was none). A caller tests both the result
 *   and *errindex: in quiet mode a rejected argument sets *errindex while
 *   the result stays 0. For a probed first input file the result is the
 *   reader's, as CmdReadResponseFile returns it.
 * Reports: every other code it returns, under cmdparse (cmdutil and
 *   cmdteach for nested work): the codes of cmd/cmdcodes.h for the argument
 *   at fault, CMN_ERR_NO_MEMORY 0x00040003, and CMD_ERR_INTERNAL 0x16080001
 *   for a missing table or list.
 * On failure: the lists keep every entry and file added before it
 *   (including those of response files).
 * Frees: the lists belong to the caller, who frees them with CmdFreeValues
 *   and CmdFreeFiles whatever the result. */
HCCOMMON_API ErrorCode CmdParse(OptionTable *table, int argc, char **argv, int32_t *errindex,
                                OptionValue **values, StringList **files, int probe,
                                int32_t *blocklen, int report);

/* Finds the first entry whose name equals `name` exactly.
 * Returns: the entry, or NULL. Reports: nothing. On failure: cannot fail.
 * Frees: nothing; the entry stays the list's. */
HCCOMMON_API OptionValue *CmdFindValue(const OptionValue *first, const char *name);

/* Adds the entry for `name`, or replaces its value (a NULL value keeps the
 * old one).
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_NO_MEMORY 0x00040003, CMD_ERR_INTERNAL 0x16080001, under
 *   cmdparse.
 * On failure: a failed new entry is not left in the list; a failed
 *   replacement leaves the entry without a value.
 * Frees: the list owns its copies of the texts (CmdFreeValues). */
HCCOMMON_API ErrorCode CmdSetValue(OptionValue **list, const char *name, const char *value);

/* CmdSetValue on `list` for each entry of `other`.
 * Returns: 0, or the first failing code, the report's result.
 * Reports: as CmdSetValue.
 * On failure: the entries merged before it stay.
 * Frees: as CmdSetValue; `other` stays the caller's. */
HCCOMMON_API ErrorCode CmdMergeValues(OptionValue **list, const OptionValue *other);

/* Finds `name` in the list from `first` like CmdFindValue; when found copies
 * its value into `dst` (NULL: nothing copied), whose size it cannot know: a
 * long value from the command line or a response file overruns a short buffer.
 * Kept for existing callers; use CmdCopyValue. For a flag `dst` receives the
 * empty text.
 * Returns: the entry, or NULL. Reports: nothing.
 * On failure: cannot fail. Frees: nothing. */
HCCOMMON_API OptionValue *CmdGetValue(const OptionValue *first, const char *name, char *dst);

/* Finds `name` in the list from `first` like CmdFindValue and copies at most
 * size-1 characters of its value (the empty text for a flag) into `dst` (NULL:
 * nothing copied), always terminated when size > 0; never writes past `size`
 * bytes.
 * Returns: -1 when there is no such entry (dst untouched), else the value's
 *   full length: the value fitted exactly when the result is below `size`.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API long CmdCopyValue(const OptionValue *first, const char *name, char *dst, size_t size);

/* One line per entry of the list from `first` on standard error: "cmdparse
 * <line>: name = value" (an empty value for a flag).
 * Returns: nothing. Reports: nothing.
 * On failure: a failed write is not noticed. Frees: nothing. */
HCCOMMON_API void CmdShowValues(const OptionValue *first);

/* Frees every entry with its texts; *list becomes NULL. Freeing an empty
 * list is harmless.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: everything the list owns. */
HCCOMMON_API void CmdFreeValues(OptionValue **list);

/* Appends a copy of `text` to the input-file list.
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_NO_MEMORY 0x00040003, CMD_ERR_INTERNAL 0x16080001, under
 *   cmdparse.
 * On failure: the list is unchanged.
 * Frees: the list owns the copy (CmdFreeFiles). */
HCCOMMON_API ErrorCode CmdAddFile(StringList **list, const char *text);

/* CmdAddFile for each node of `other` (a list may be appended to itself).
 * Returns: 0, or the first failing code, the report's result.
 * Reports: as CmdAddFile.
 * On failure: the files added before it stay.
 * Frees: as CmdAddFile; `other` stays the caller's. */
HCCOMMON_API ErrorCode CmdAddFiles(StringList **list, const StringList *other);

/* One line per node of the list from `first` on standard error: "cmdparse
 * <line>: param = text ".
 * Returns: nothing. Reports: nothing.
 * On failure: a failed write is not noticed. Frees: nothing. */
HCCOMMON_API void CmdShowFiles(const StringList *first);

/* Frees every node with its text; *list becomes NULL. Freeing an empty list
 * is harmless.
 * Returns: nothing. Reports: nothing. On failure: cannot fail.
 * Frees: everything the list owns. */
HCCOMMON_API void CmdFreeFiles(StringList **list);

#ifdef __cplusplus
}
#endif

#endif
