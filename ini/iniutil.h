/* SPDX-License-Identifier: MIT */
/* Ini support operations: they work from wherever the handle's stream stands
 * and leave it at a defined place, so callers can chain them. Reporting
 * (under the module iniutil, the reading failures included), locking and
 * the journal as described in ini/inifile.h: each takes the lock for its
 * own call only (INI_ERR_FILE_BUSY when the wait runs out), so a chain of
 * them may see another program's change between two calls. Every one that
 * takes a handle needs one with a stream and reports INI_ERR_INTERNAL
 * 0x17080001 without one. */
#ifndef INI_INIUTIL_H
#define INI_INIUTIL_H

#include <stdint.h>
#include <stdio.h>

#include "../cmn/cmnerror.h"
#include "inifile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the header line of `section` from the position of the stream of `h`.
 * NULL `section`: the stream goes back to the start, *found 1, *offset 0 (the
 * unnamed section). Otherwise *found is 1 with the stream right after the
 * header line and *offset its start, or 0 with the stream and *offset at the
 * end of the file. `found` and `offset` may be NULL.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_INVALID_LINE 0x17040004 for a header without ']' met on
 *   the way (if report); CMN_ERR_CANNOT_READ 0x00040013 and
 *   CMN_ERR_NO_MEMORY 0x00040003; the reading failures.
 * On failure: after INI_ERR_INVALID_LINE *offset is that line's start.
 * Frees: nothing. */
HCCOMMON_API ErrorCode IniFindSection(IniFile *h, const char *section, int32_t *found,
                                      int64_t *offset);

/* Reads the next variable line of the current section from the position of the
 * stream of `h`: copies its name into `name` (`name_size` bytes) and its
 * value, less the blanks right after the '=', into `value` (`value_size`
 * bytes). Both are left untouched when a header line (which has then been
 * read) or the end of the file comes first. Called on while the stream is
 * left alone, it goes on where the last call (or an enumeration) stopped,
 * with the block and the place kept in the handle as for IniNextSection
 * (ini/inifile.h): a listing of entries reads each block once.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_INVALID_LINE 0x17040004 (variable line without '=') and
 *   INI_ERR_NO_SPACE 0x17040005 (the name or the value does not fit), if
 *   report; CMN_ERR_CANNOT_READ 0x00040013, CMN_ERR_NO_MEMORY 0x00040003.
 * On failure: both buffers are untouched and the line is read.
 * Frees: nothing. */
HCCOMMON_API ErrorCode IniNextEntry(IniFile *h, char *name, int32_t name_size, char *value,
                                    int32_t value_size);

/* Searches the rest of the current section of the file of `h` for `name`.
 * *found 1 and *value the value (exactly as written after the '='), with the
 * stream at the start of the matching line; or *found 0 and *value NULL, with
 * the stream right after the last variable line looked at, or where the search
 * began when it met none (blank and comment lines that end a section lie after
 * that point). `value` may be NULL.
 * Returns: 0, or the report's result; CMN_ERR_NO_MEMORY 0x00040003
 *   unreported when the buffer cannot grow (the buffer is kept).
 * Reports: INI_ERR_INVALID_LINE 0x17040004 (a line without '=' ends the
 *   search, if report), CMN_ERR_CANNOT_READ 0x00040013, CMN_ERR_NO_MEMORY
 *   0x00040003.
 * On failure: the stream stands where that line or the search began.
 * Frees: nothing to free: the value is held in the handle's buffer, valid
 *   until the next operation on the handle. */
HCCOMMON_API ErrorCode IniFindVariable(IniFile *h, const char *name, int32_t *found, char **value);

/* Reads one whole line from `stream` and cuts it at its first CR or LF.
 * Returns: `buffer`; NULL at the end of the file or on a read error; NULL
 *   with errno ERANGE when the line and its terminator do not fit in `size`
 *   bytes; NULL with errno EINVAL for a NULL `buffer` or `stream` or a
 *   `size` below 1.
 * Reports: nothing.
 * On failure: after ERANGE the stream stands at the start of that line
 *   again (when it can seek), so the line can be read with a larger buffer.
 * Frees: nothing. */
HCCOMMON_API char *IniReadLine(char *buffer, int32_t size, FILE *stream);

/* Removes one pair of enclosing double or single quotes from `text` in place
 * (any length; a text shorter than two characters stays).
 * Returns: `text`. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API char *IniStripQuotes(char *text);

/* Removes the line that starts at the stream's position (a position inside a
 * line stands for the start of the next line), in one rewrite of the file
 * that keeps its identity, locked and journalled like the changes of
 * ini/inifile.h; nothing changes at the end of the file. The stream then
 * stands where the line stood.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_TEMP_FILE 0x17040006 (if report), CMN_ERR_CANNOT_READ
 *   0x00040013, CMN_ERR_CANNOT_WRITE 0x00040015, CMN_ERR_NO_MEMORY
 *   0x00040003.
 * On failure: the file is as it was. Frees: nothing. */
HCCOMMON_API ErrorCode IniDeleteLine(IniFile *h);

/* Inserts the line "name=value" (LF-ended) at the position of the stream of
 * `h` (read as for IniDeleteLine; a last line without a line end gets one
 * first) and leaves the stream at the start of the new line.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_INTERNAL 0x17080001 for a NULL `name` or `value`; the
 *   others as IniDeleteLine.
 * On failure: as IniDeleteLine. Frees: nothing. */
HCCOMMON_API ErrorCode IniInsertLine(IniFile *h, const char *name, const char *value);

#ifdef __cplusplus
}
#endif

#endif
