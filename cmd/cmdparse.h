/* Command-line parser and the lists it fills. */
#ifndef CMD_CMDPARSE_H
#define CMD_CMDPARSE_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmdteach.h"
#include "cmn/cmnerror.h"
#include "cmn/cmnstr.h"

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
 * 1). errindex and blocklen may be NULL.
 *
 * Returns the unknown-key code 0x16040002 when one was met, else the last
 * code; every code comes from a report made under module cmdparse (or
 * cmdutil, cmdteach for nested work) and carries the mark when shown. A
 * caller must test both the result and *errindex: in quiet mode a rejected
 * argument sets *errindex while the result stays 0. 0x16080001 (reported)
 * for a missing table or list.
 *
 * The lists belong to the caller, who frees them with CmdFreeValues and
 * CmdFreeFiles whatever the result; after a failure they keep every entry
 * and file added before it (including those of response files). The table
 * keeps its definitions; its report and dash fields are set. */
HCCOMMON_API ErrorCode CmdParse(OptionTable *table, int argc, char **argv, int32_t *errindex,
                                OptionValue **values, StringList **files, int probe,
                                int32_t *blocklen, int report);

/* First entry whose name equals `name` exactly, or NULL (the list keeps
 * it). */
HCCOMMON_API OptionValue *CmdFindValue(const OptionValue *first, const char *name);
/* Adds the entry for `name`, or replaces its value (a NULL value keeps the
 * old one). 0, or the reported 0x00040003: a failed new entry is not left
 * in the list; a failed replacement leaves the entry without a value. */
HCCOMMON_API ErrorCode CmdSetValue(OptionValue **list, const char *name, const char *value);
/* CmdSetValue for each entry of `other`; 0 or the first failing (reported)
 * code, with the entries merged before it kept. */
HCCOMMON_API ErrorCode CmdMergeValues(OptionValue **list, const OptionValue *other);
/* Finds like CmdFindValue; when found copies its value into `dst`, whose
 * size it cannot know: a long value from the command line or a response file
 * overruns a short buffer. Kept for existing callers; use CmdCopyValue. For
 * a flag `dst` receives the empty text. Returns the entry or NULL. */
HCCOMMON_API OptionValue *CmdGetValue(const OptionValue *first, const char *name, char *dst);
/* Finds like CmdFindValue and copies at most size-1 characters of its value
 * (the empty text for a flag) into `dst`, always terminated when size > 0;
 * never writes past `size` bytes. Returns -1 when there is no such entry
 * (dst untouched), else the value's full length: the value fitted exactly
 * when the result is below `size`. Reports nothing. */
HCCOMMON_API long CmdCopyValue(const OptionValue *first, const char *name, char *dst, size_t size);
/* One line per entry on standard error: "cmdparse <line>: name = value"
 * (an empty value for a flag). */
HCCOMMON_API void CmdShowValues(const OptionValue *first);
/* Frees every entry with its texts; *list becomes NULL. Freeing an empty
 * list is harmless. */
HCCOMMON_API void CmdFreeValues(OptionValue **list);

/* Appends a copy of `text` to the input-file list. 0 or the reported
 * 0x00040003 (list unchanged). */
HCCOMMON_API ErrorCode CmdAddFile(StringList **list, const char *text);
/* CmdAddFile for each node of `other` (a list may be appended to itself);
 * 0 or the first failing (reported) code, with the files added before it
 * kept. */
HCCOMMON_API ErrorCode CmdAddFiles(StringList **list, const StringList *other);
/* One line per node on standard error: "cmdparse <line>: param = text ". */
HCCOMMON_API void CmdShowFiles(const StringList *first);
/* Frees every node with its text; *list becomes NULL. Freeing an empty list
 * is harmless. */
HCCOMMON_API void CmdFreeFiles(StringList **list);

#ifdef __cplusplus
}
#endif

#endif
