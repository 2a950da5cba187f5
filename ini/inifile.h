/* Ini files: the handle of an open file, opening and closing, the lookup of
 * one variable, the enumerations of sections and variables, and the changes
 * (setting a variable, deleting a variable or a section).
 *
 * Format as read: lines end with LF and are read whole whatever their length;
 * each line is cut at its first CR or LF, so CR LF files read like LF files.
 * Leading spaces (not tabs) are skipped before a line is classified by its
 * first character: none - blank line; '#' - comment; '[' - section header,
 * the name running up to the first ']' (a header without ']' is an invalid
 * line); anything else - variable line, the name running up to the first '='
 * (blanks before it included), the value being the rest of the line (a line
 * without '=' is an invalid line). Names compare exactly. The variable lines
 * before the first header form the unnamed section, addressed with a section
 * of NULL. Of two sections with the same name lookups and changes use the
 * first; the enumerations visit both.
 *
 * Reporting: every failure below marked "if report" is shown through
 * CmnErrorReport only when the handle's `report` is 1, and returned as a
 * plain code otherwise; the others are always reported. A handle given as
 * NULL, or one left without a stream by IniDeleteSection, is reported as
 * 0x17080001 "Internal error in INI module". A failure leaves the handle
 * usable; the stream then stands where the failing operation stopped.
 *
 * Locking: every operation of this library that reads or changes a file
 * holds an advisory lock on it while it works (an open-file-description
 * lock, fcntl F_OFD_SETLK, on two bytes far beyond the data): shared for
 * reading, exclusive for a change, which reads what it changes under that
 * lock. Two handles, in one process or in two, therefore never interleave a
 * change with another change or with a reading, and no update is lost. A
 * waiting change keeps new readers out, so readers cannot starve it, and a
 * lock that is let go passes to a waiter at once, so a writer cannot starve
 * readers. A lock that is not free is waited for in a short-lived thread of
 * the library's own, with every signal blocked, which is cancelled when the
 * wait runs out. A wait lasts at most INI_LOCK_WAIT_MS; then the operation
 * fails, changing nothing, with the always reported INI_ERR_FILE_BUSY
 * 0x0004001A "%s%s" (path, INI_TEXT_LOCKED). Between the calls of an enumeration others may
 * change the file; each call then sees the file as it was or as it is,
 * never a line half written. On a filesystem without locks the operations
 * go on unlocked.
 *
 * Journal: before a change overwrites a byte of the file, it writes the old
 * bytes it will overwrite (from the first changed byte to the end of the
 * file, or just the changed bytes when the rest keeps its place), the old
 * length and a checksum to the journal, the file's path followed by
 * INI_JOURNAL_SUFFIX (made absolute at IniOpen), and flushes it and its
 * folder. The file is then rewritten in place from its first changed byte
 * only (same inode, owner, mode and links), flushed (fdatasync), cut to its
 * length, and the journal removed and the folder flushed. A change that
 * returned 0 survives a power loss. A change stopped at any moment (a kill,
 * a crash, a lasting I/O error) is undone by the next operation of this
 * library that locks the file, in any process, a reader included: it writes
 * the old bytes back and removes the journal, so the file reads exactly as
 * before the change. A journal left incomplete means the file was never
 * touched; one that does not belong to the file (another inode, birth time
 * or bytes before the change) is ignored; the next change removes both. A
 * change needs to create the journal: where it cannot (a folder the caller
 * may not write, no file descriptor left, a name too long) it fails with
 * 0x17040006 "Cannot open temporary file" and changes nothing; where the
 * journal does not fit (a full disk, a file-size limit) it fails with
 * 0x00040015 "Cannot write %s" and changes nothing. A reader that may not
 * write the file and finds a complete journal returns no data: it fails
 * with the always reported INI_ERR_FILE_BUSY (path, INI_TEXT_UNDO_WAITS)
 * until someone who may write the file reads or changes it through this
 * library.
 *
 * Programs that do not use this library take none of these locks: while a
 * change runs they may read a half written file, and a change they make
 * while a journal stands beside the file is undone with it. They see the
 * journal appear and go beside the file. */
#ifndef INI_INIFILE_H
#define INI_INIFILE_H

#include <stdint.h>
#include <stdio.h>

#include "cmn/cmnerror.h"
#include "ini/inicodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Initial size of an IniFile's value buffer. */
#define INI_BUFFER_SIZE 4352

/* Longest wait, in milliseconds, for the lock of a file that others hold. */
#define INI_LOCK_WAIT_MS 10000

/* The journal of a change stands beside the file: its path followed by this. */
#define INI_JOURNAL_SUFFIX "-journal"

/* One open ini file, made by IniOpen and released by IniClose. */
typedef struct IniFile {
    char *path;       /* heap copy of the name given to IniOpen; used in messages */
    FILE *file;       /* the stream: read-only, or read-write for update; NULL
                         after a successful IniDeleteSection */
    char *buffer;     /* heap value buffer: the value found last by a lookup */
    int32_t capacity; /* size of `buffer` in bytes: INI_BUFFER_SIZE at open,
                         raised when a longer value has to be held */
    int32_t lines;    /* line counter of IniNextVariable; 0 at open */
    int32_t report;   /* 1: the "if report" failures are reported; 0: returned only */
    int64_t mark;     /* offset where the section enumerations resume; 0 at open */
} IniFile;

/* Opens `path` and stores a new handle in *handle (whose old value is not
 * looked at or freed). `update` 0 opens for reading, 1 for reading and
 * writing (needed by the changes): a missing file is then created empty, an
 * existing one is never truncated. `report` becomes the handle's flag.
 * Returns 0 with *handle set; 0 with *handle unchanged when the file cannot
 * be opened for reading (missing or unreadable: callers set *handle to NULL
 * first and take a NULL handle for an absent file); or, with *handle
 * unchanged and nothing created, the reported 0x17040007 (path is a
 * directory), 0x00040015 "Cannot write %s" (update of a file whose owner-write
 * bit 0200 is clear), 0x00040011 "Cannot open %s" (update: neither opened nor
 * created), 0x00040003 (out of memory). A file created here has its folder
 * flushed, so that it outlives a power loss with the changes made to it.
 * Opening takes no lock. IniClose frees the handle. */
HCCOMMON_API ErrorCode IniOpen(IniFile **handle, const char *path, int update, int report);

/* Closes the stream (if any), frees the handle and everything it owns and
 * sets *handle to NULL. Returns 0; the reported 0x17080001 when handle or
 * *handle is NULL; the reported 0x00040015 when closing a stream opened for
 * update fails (the handle is released all the same). */
HCCOMMON_API ErrorCode IniClose(IniFile **handle);

/* Looks up `name` in `section` (NULL: the unnamed section) from the start of
 * the file; on 0 *value points at the value of the section's last line that
 * defines `name`, exactly as written after the '=', held in the handle's
 * buffer and valid until the next operation on the handle (do not free it).
 * *value is left alone on a failure. Failures: 0x17040002 (section missing)
 * and 0x17040003 (variable missing), 0x17040004 (an invalid line met), all if
 * report; 0x00040013 "Cannot read %s" (read error) and 0x00040003 reported;
 * 0x00040003 returned unreported when the buffer cannot grow for a long
 * value (the buffer is kept); INI_ERR_FILE_BUSY and the failures of undoing
 * a stopped change (0x00040013) reported, as every reading operation of
 * ini/inifile.h and ini/iniutil.h may (see Locking and Journal above). */
HCCOMMON_API ErrorCode IniReadVariable(IniFile *h, const char *section, const char *name,
                                       char **value);

/* Section enumeration: `previous` NULL or empty starts it, otherwise the name
 * returned last continues it. Copies the next section name into `out` (`size`
 * bytes), or makes `out` empty at the end. Failures: 0x17040002 (`previous`
 * not found from the resumption point), 0x17040004 (invalid header),
 * 0x17040005 "Not enough space in supplied buffer" (name and terminator do not
 * fit in `size`; `out` is then empty), all if report. Shares `mark` with
 * IniNextSectionOfKind: do not interleave the two. A continuing call is
 * served from the block of the file the handle read last when it holds the
 * answer (no lock, no system call), so it may not yet see a change made
 * since that read. The stream's own position is left alone: the library's
 * operations that work from the stream's position go on after the header
 * returned, as long as the stream has not been moved in between; a program
 * that reads h->file itself puts it where it wants first. */
HCCOMMON_API ErrorCode IniNextSection(IniFile *h, const char *previous, char *out, int32_t size);

/* As IniNextSection, limited to sections whose name holds a ',' and whose
 * text before the first ',' equals `kind` (NULL `kind`: every section). Only
 * a NULL `previous` starts over; an empty one continues after a section with
 * an empty name. The whole name is returned, kind and comma included. */
HCCOMMON_API ErrorCode IniNextSectionOfKind(IniFile *h, const char *kind, const char *previous,
                                            char *out, int32_t size);

/* Variable enumeration of `section` (NULL: the unnamed section): `previous`
 * NULL starts it, otherwise the name returned last continues it. Copies the
 * next variable name whose value is not empty (after spaces, tabs, CR and LF)
 * into `out`, or makes `out` empty at the end of the section. Failures:
 * 0x17040002, 0x17040003 (`previous` no longer found), 0x17040004,
 * 0x17040005 (as for IniNextSection), all if report. Do not interleave with
 * changes on the same handle. */
HCCOMMON_API ErrorCode IniNextVariable(IniFile *h, const char *section, const char *previous,
                                       char *out, int32_t size);

/* Reads on from the stream's position to the next variable line of the
 * current section whose value is not empty and copies its name into `out`;
 * `out` is empty when a header line or the end of the file comes first. Each
 * line read raises `lines` by one. Failures: 0x17040004 and 0x17040005 (both
 * if report; the line has been read). */
HCCOMMON_API ErrorCode IniNextVariableName(IniFile *h, char *out, int32_t size);

/* Sets `name` to `value` in the first section called `section` (NULL: the
 * unnamed section) in one rewrite of the file: every line of the section that
 * defines `name` goes and the line "name=value" stands where the last of them
 * stood; a new name goes right after the section's last variable line (for a
 * section without one, right after its header; for the unnamed section, at
 * the start of the file). A missing section is appended at the end of the
 * file, after a blank separator line when the file is not empty, as
 * "[section]" followed by "name=value", or by an empty line when `name` or
 * `value` is NULL. With `name` NULL an existing section is left as it is;
 * with `value` NULL every line of the section that defines `name` is removed
 * and none written. A last line without a line end gets one before anything
 * is written after it. Lines written end with LF; untouched lines are kept
 * byte for byte. On 0 the stream stands at the start of the new line (or
 * where the removed lines stood). Failures, with the file as it was:
 * 0x17040004 (an invalid line met by the searches, or a name, value or
 * section that cannot be written as such a line: empty name, a name holding
 * '=' or beginning with a blank, '#' or '[', a section name holding ']', any
 * CR or LF), 0x17040006 "Cannot open temporary file" (no journal could be
 * made), both if report; 0x00040013, 0x00040015 "Cannot write %s",
 * 0x00040003 and INI_ERR_FILE_BUSY, reported; when appending a section fails
 * to write, "<path>: <system error text>" is written to standard error
 * instead and 0x00040015 is returned unreported. One case leaves the new
 * file instead of the old: a failure to flush the journal's removal, which
 * makes the change unsure to outlive a power loss (0x00040015). The file is
 * locked, journalled and flushed as described at the top. */
HCCOMMON_API ErrorCode IniWriteVariable(IniFile *h, const char *section, const char *name,
                                        const char *value);

/* Removes the first line of `section` (NULL: the unnamed section) that
 * defines `name`; the stream then stands where that line stood. Failures,
 * with the file as it was (or new, as for IniWriteVariable): 0x17040002,
 * 0x17040003, 0x17040004, 0x17040006 (if report); 0x00040013, 0x00040015,
 * 0x00040003, INI_ERR_FILE_BUSY (reported). */
HCCOMMON_API ErrorCode IniDeleteVariable(IniFile *h, const char *section, const char *name);

/* Removes the first section called `section`: its header line and every line
 * up to the next line beginning with '[' (after blanks) or the end of the
 * file. With `section` NULL removes only the lines before the first header
 * line (none when the file begins with one: nothing changes). On 0 the
 * handle's stream is closed and NULL: only IniClose may follow. Failures,
 * with the file as it was and the stream open: as for IniDeleteVariable
 * (0x17040002 for a missing section). */
HCCOMMON_API ErrorCode IniDeleteSection(IniFile *h, const char *section);

#ifdef __cplusplus
}
#endif

#endif
