/* SPDX-License-Identifier: MIT */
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
 * plain code otherwise; the others are always reported, all under the
 * module ini (those of ini/iniutil.h under iniutil). A handle given as
 * NULL, or one left without a stream by IniDeleteSection, is reported as
 * INI_ERR_INTERNAL 0x17080001 "Internal error in INI module". Every
 * operation that reads the file may also meet the reading failures, always
 * reported: CMN_ERR_CANNOT_READ 0x00040013 "Cannot read %s" (a read error,
 * or undoing a stopped change), CMN_ERR_NO_MEMORY 0x00040003 and
 * INI_ERR_FILE_BUSY (see Locking and Journal). A failure leaves the handle
 * usable; the stream then stands where the failing operation stopped (a
 * lookup's where it stood).
 *
 * Locking: every operation of this library that reads or changes a file
 * holds an advisory lock on it while it works (an open-file-description
 * lock, fcntl F_OFD_SETLK, on two bytes far beyond the data): shared for
 * reading, exclusive for a change, which reads what it changes under that
 * lock. Two handles, in one process or in two, therefore never interleave a
 * change with another change or with a reading, and no update is lost. A
 * waiting change keeps new readers out, so readers cannot starve it, and a
 * lock that is let go passes to a waiter at once, so a writer cannot starve
 * readers. A lock that is not free is waited for in the kernel, in a waiter
 * thread of the library's own with every signal blocked, which the process
 * keeps for its next wait (one is started when none is idle; one whose wait
 * runs out is cancelled and ends). A wait lasts at most INI_LOCK_WAIT_MS; then the operation
 * fails, changing nothing, with the always reported INI_ERR_FILE_BUSY
 * 0x0004001A "%s%s" (path, INI_TEXT_LOCKED). Anyone who may read the file
 * may hold its shared lock, and so make its changes fail this way while
 * they hold it. Between the calls of an enumeration others may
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
 * INI_ERR_TEMP_FILE 0x17040006 "Cannot open temporary file" and changes
 * nothing; where the journal does not fit (a full disk, a file-size limit)
 * it fails with CMN_ERR_CANNOT_WRITE 0x00040015 "Cannot write %s" and
 * changes nothing. A reader that may not
 * write the file and finds a complete journal returns no data: it fails
 * with the always reported INI_ERR_FILE_BUSY (path, INI_TEXT_UNDO_WAITS)
 * until someone who may write the file reads or changes it through this
 * library.
 *
 * Trust: anyone who may write the folder may put something at the
 * journal's name, so a journal is used only when this library could have
 * written it for this file, by someone who may write the file. It is opened
 * without following a symbolic link and without waiting (O_NOFOLLOW,
 * O_NONBLOCK), and before a byte of it is read its status (fstat) must show
 * a regular file with one link that no one but its owner may write (group
 * and other write bits clear), owned by the file's owner, by root, by
 * anyone when others may write the file, or - when the file's group may
 * write it - by the file's group with the set-group-ID and group-execute
 * bits set (a file of the group made by anyone in a set-group-ID folder of
 * it, then linked or moved beside the file, has the group but not the
 * bits: the kernel keeps them only for a member of the group or root). A
 * change makes its journal so: with the file's read bits only, owned by
 * the file's owner when made by root, and given the file's group and those
 * two bits (set once its bytes are written, flushed with them) when made
 * by a member of it; one that cannot fails with INI_ERR_TEMP_FILE. A
 * trusted journal is then applied only when its lengths are as a change
 * writes them (the kept bytes run to the old end of the file, or the file
 * has kept its old length), so that undoing it never leaves the file longer
 * than its old length nor writes beyond the kept bytes; everything is
 * checked before the first byte is written.
 *
 * Identity: a journal names its file by device and inode number, and by
 * what tells a new file given a removed file's inode number from the old
 * one: the birth time (statx) and the inode generation (FS_IOC_GETVERSION),
 * each where the filesystem keeps it, and the checksum of the 4 KiB before
 * the first changed byte. Where a filesystem keeps neither birth times nor
 * generations, a new file at the old inode that begins with the same bytes
 * up to the old change's first byte would still take the old journal; a
 * journal stays only after a change was stopped.
 *
 * Refused leftovers: anything else at the journal's name (another user's
 * file, a link, a FIFO, a folder, a journal others may write) is passed
 * over: readers read the file as it stands, never wait on it, never fail
 * for it and never remove it. A change cannot make its journal while it
 * stands there: it fails, changing nothing, with the always reported
 * INI_ERR_FILE_BUSY 0x0004001A with the journal's path and
 * INI_TEXT_IN_THE_WAY. So does a change after a stopped change of another
 * user whose journal this process may not remove (a sticky folder such as
 * /tmp): the stopped change is undone, and its journal stays until its
 * owner removes it. Anyone who may write the folder can block the changes
 * of a file this way; whoever may remove the name (its owner, the folder's
 * owner, root) clears it with rm. Readers are never held up by it.
 *
 * Fork: a handle opened before fork(2) may be used on both sides. The
 * child's first operation that reads or changes the file opens the same
 * file again (the same inode, through /proc/self/fd, else through the path)
 * in place of the descriptor it shares with the parent, so that the two
 * never share a lock or a file position and exclude each other as two
 * programs do; where that fails, the operation fails with the always
 * reported CMN_ERR_CANNOT_OPEN 0x00040011 "Cannot open %s" and changes
 * nothing. The library learns of a fork through pthread_atfork, so a child
 * made by a raw clone system call is not told apart. A handle is not to be
 * used by two threads at once.
 *
 * Programs that do not use this library take none of these locks: while a
 * change runs they may read a half written file, and a change they make
 * while a journal stands beside the file is undone with it. They see the
 * journal appear and go beside the file. */
#ifndef INI_INIFILE_H
#define INI_INIFILE_H

#include <stdint.h>
#include <stdio.h>

#include "../cmn/cmnerror.h"
#include "inicodes.h"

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
 * existing one is never truncated. `report` becomes the handle's flag. A
 * file created here has its folder flushed, so that it outlives a power
 * loss with the changes made to it. Opening takes no lock.
 * Returns: 0 with *handle set; 0 with *handle unchanged when the file cannot
 *   be opened for reading (missing or unreadable: callers set *handle to
 *   NULL first and take a NULL handle for an absent file); else the
 *   report's result.
 * Reports: INI_ERR_IS_DIRECTORY 0x17040007 (path is a directory),
 *   CMN_ERR_CANNOT_WRITE 0x00040015 "Cannot write %s" (update of a file
 *   whose owner-write bit 0200 is clear), CMN_ERR_CANNOT_OPEN 0x00040011
 *   "Cannot open %s" (update: neither opened nor created),
 *   CMN_ERR_NO_MEMORY 0x00040003, INI_ERR_INTERNAL 0x17080001 (NULL handle
 *   or path).
 * On failure: *handle is unchanged and nothing is created.
 * Frees: IniClose frees the handle. */
HCCOMMON_API ErrorCode IniOpen(IniFile **handle, const char *path, int update, int report);

/* Closes the stream (if any), frees the handle and everything it owns and
 * sets *handle to NULL.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_INTERNAL 0x17080001 when handle or *handle is NULL;
 *   CMN_ERR_CANNOT_WRITE 0x00040015 when closing a stream opened for update
 *   fails.
 * On failure: a failed close releases the handle all the same.
 * Frees: the handle with its path, buffer and stream. */
HCCOMMON_API ErrorCode IniClose(IniFile **handle);

/* Looks up `name` in `section` (NULL: the unnamed section) from the start of
 * the file of `h`: the value of the section's last line that defines `name`,
 * exactly as written after the '='. The stream is left where it stood, and
 * the place an enumeration kept with it (see IniNextSection): a listing of
 * entries goes on after a lookup as before it.
 * Returns: 0 with *value pointing at the value; else the report's result,
 *   or CMN_ERR_NO_MEMORY 0x00040003 unreported when the buffer cannot grow
 *   for a long value (the buffer is kept).
 * Reports: INI_ERR_NO_SECTION 0x17040002 (section missing),
 *   INI_ERR_NO_VARIABLE 0x17040003 (variable missing) and
 *   INI_ERR_INVALID_LINE 0x17040004 (an invalid line met), all if report;
 *   the reading failures.
 * On failure: *value is left alone.
 * Frees: nothing to free: the value is held in the handle's buffer, valid
 *   until the next operation on the handle. */
HCCOMMON_API ErrorCode IniReadVariable(IniFile *h, const char *section, const char *name,
                                       char **value);

/* Section enumeration: `previous` NULL or empty starts it, otherwise the name
 * returned last continues it. Copies the next section name into `out` (`size`
 * bytes), or makes `out` empty at the end. Shares `mark` with
 * IniNextSectionOfKind: do not interleave the two. A continuing call goes on
 * right after the header returned last, without searching for it again,
 * and is served from the block of the file the handle read last while it
 * holds the answer (no lock, no system call), so it may not yet see a change
 * made since that read; where it must read the file it takes the lock, and
 * a place that no longer starts a line then stands for the next line, so no
 * line is ever seen in part. The place is kept in the handle: on a handle
 * opened for reading the stream is parked far beyond the end of the file
 * (ftello shows 2^40), on one opened for update it is moved after the
 * header. The operations of ini/iniutil.h that work from the stream's
 * position go on from that place as long as the program leaves the stream
 * alone; once it moves the stream (even to where it stood) they start where
 * it was put. A program that reads or writes h->file itself puts it where it
 * wants first.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_NO_SECTION 0x17040002 (`previous` not found from the
 *   resumption point), INI_ERR_INVALID_LINE 0x17040004 (invalid header),
 *   INI_ERR_NO_SPACE 0x17040005 "Not enough space in supplied buffer" (name
 *   and terminator do not fit in `size`), all if report; the reading
 *   failures.
 * On failure: `out` is empty after INI_ERR_NO_SPACE.
 * Frees: nothing. */
HCCOMMON_API ErrorCode IniNextSection(IniFile *h, const char *previous, char *out, int32_t size);

/* As IniNextSection (with `h`, `out` and `size` alike), limited to sections
 * whose name holds a ',' and whose text before the first ',' equals `kind`
 * (NULL `kind`: every section). Only a NULL `previous` starts over; an empty
 * one continues after a section with an empty name. The whole name is
 * returned, kind and comma included.
 * Returns: as IniNextSection. Reports: as IniNextSection.
 * On failure: as IniNextSection. Frees: nothing. */
HCCOMMON_API ErrorCode IniNextSectionOfKind(IniFile *h, const char *kind, const char *previous,
                                            char *out, int32_t size);

/* Variable enumeration of `section` (NULL: the unnamed section) of the file of
 * `h`: `previous` NULL starts it, otherwise the name returned last continues
 * it. Copies the next variable name whose value is not empty (after spaces,
 * tabs, CR and LF) into `out` (`size` bytes), or makes `out` empty at the end
 * of the section. Do not interleave with changes on the same handle. A
 * continuing call goes on right after the line of the variable returned
 * last, with the block and the place kept as for IniNextSection.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_NO_SECTION 0x17040002, INI_ERR_NO_VARIABLE 0x17040003
 *   (`previous` no longer found), INI_ERR_INVALID_LINE 0x17040004,
 *   INI_ERR_NO_SPACE 0x17040005 (as for IniNextSection), all if report;
 *   the reading failures.
 * On failure: as IniNextSection. Frees: nothing. */
HCCOMMON_API ErrorCode IniNextVariable(IniFile *h, const char *section, const char *previous,
                                       char *out, int32_t size);

/* Reads on from the position of the stream of `h` (or the place an
 * enumeration kept, see IniNextSection) to the next variable line of the
 * current section whose value is not empty and copies its name into `out`
 * (`size` bytes); `out` is empty when a header line or the end of the file
 * comes first. Each line read raises `lines` by one. The place after the
 * line read last is kept as by IniNextSection.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_INVALID_LINE 0x17040004 and INI_ERR_NO_SPACE 0x17040005,
 *   both if report; the reading failures.
 * On failure: the line has been read. Frees: nothing. */
HCCOMMON_API ErrorCode IniNextVariableName(IniFile *h, char *out, int32_t size);

/* Sets `name` to `value` in the first section called `section` (NULL: the
 * unnamed section) in one rewrite of the file of `h`: every line of the
 * section that defines `name` goes and the line "name=value" stands where the
 * last of them stood; a new name goes right after the section's last variable
 * line (for a section without one, right after its header; for the unnamed
 * section, at the start of the file). A missing section is appended at the end
 * of the file, after a blank separator line when the file is not empty, as
 * "[section]" followed by "name=value", or by an empty line when `name` or
 * `value` is NULL. With `name` NULL an existing section is left as it is; with
 * `value` NULL every line of the section that defines `name` is removed and
 * none written. A last line without a line end gets one before anything is
 * written after it. Lines written end with LF; untouched lines are kept byte
 * for byte. On 0 the stream stands at the start of the new line (or where the
 * removed lines stood). The file is locked, journalled and flushed as
 * described at the top.
 * Returns: 0, or the report's result; CMN_ERR_CANNOT_WRITE 0x00040015
 *   unreported when appending a section fails to write (then
 *   "<path>: <system error text>" is written to standard error instead).
 * Reports: INI_ERR_INVALID_LINE 0x17040004 (an invalid line met by the
 *   searches, or a name, value or section that cannot be written as such a
 *   line: empty name, a name holding '=' or beginning with a blank, '#' or
 *   '[', a section name holding ']', any CR or LF) and INI_ERR_TEMP_FILE
 *   0x17040006 "Cannot open temporary file" (no journal could be made),
 *   both if report; CMN_ERR_CANNOT_READ 0x00040013, CMN_ERR_CANNOT_WRITE
 *   0x00040015 "Cannot write %s", CMN_ERR_NO_MEMORY 0x00040003 and
 *   INI_ERR_FILE_BUSY 0x0004001A, always.
 * On failure: the file is as it was. One case leaves the new file instead
 *   of the old: a failure to flush the journal's removal, which makes the
 *   change unsure to outlive a power loss (CMN_ERR_CANNOT_WRITE).
 * Frees: nothing; the texts stay the caller's. */
HCCOMMON_API ErrorCode IniWriteVariable(IniFile *h, const char *section, const char *name,
                                        const char *value);

/* Removes the first line of `section` (NULL: the unnamed section) of the file
 * of `h` that defines `name`; the stream then stands where that line stood.
 * Returns: 0, or the report's result.
 * Reports: INI_ERR_NO_SECTION 0x17040002, INI_ERR_NO_VARIABLE 0x17040003,
 *   INI_ERR_INVALID_LINE 0x17040004, INI_ERR_TEMP_FILE 0x17040006, if
 *   report; CMN_ERR_CANNOT_READ 0x00040013, CMN_ERR_CANNOT_WRITE 0x00040015,
 *   CMN_ERR_NO_MEMORY 0x00040003, INI_ERR_FILE_BUSY 0x0004001A, always.
 * On failure: the file is as it was (or new, as for IniWriteVariable).
 * Frees: nothing. */
HCCOMMON_API ErrorCode IniDeleteVariable(IniFile *h, const char *section, const char *name);

/* Removes the first section called `section` from the file of `h`: its header
 * line and every line up to the next line beginning with '[' (after blanks) or
 * the end of the file. With `section` NULL removes only the lines before the
 * first header line (none when the file begins with one: nothing changes).
 * Returns: 0, with the handle's stream closed and NULL: only IniClose may
 *   follow; else the report's result.
 * Reports: as IniDeleteVariable (INI_ERR_NO_SECTION 0x17040002 for a missing
 *   section); CMN_ERR_CANNOT_WRITE 0x00040015 when closing the stream after
 *   the change fails.
 * On failure: the file is as it was and the stream open (or new, as for
 *   IniWriteVariable); a failed close leaves the file changed and the
 *   stream closed.
 * Frees: nothing; IniClose frees the handle. */
HCCOMMON_API ErrorCode IniDeleteSection(IniFile *h, const char *section);

#ifdef __cplusplus
}
#endif

#endif
