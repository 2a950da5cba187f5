/* SPDX-License-Identifier: MIT */
/* File and path utilities: tests on paths, splitting and joining path
 * texts, directories, copying, moving and removing files, listing a
 * directory, reading lines with any line end, and the extent lines of a text
 * file. "/" is the only separator. Failures are reported under the module
 * name cmnfile unless said otherwise. */
#ifndef CMN_CMNFILE_H
#define CMN_CMNFILE_H

#include <dirent.h>
#include <stdio.h>
#include <sys/types.h>

#include "cmnerror.h"
#include "cmnstr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMN_ERR_MAKE_DIR 0x0004001Eu  /* "Cannot create directory %s" */
#define CMN_ERR_MOVE_FILE 0x0004001Fu /* "Cannot move file %s to %s" */
#define CMN_ERR_COPY_FILE 0x00040020u /* "Cannot copy file %s to %s" */

/* Whether `path` names a directory (symbolic links followed).
 * Returns: 1 when it does, else 0, also for a missing path or NULL.
 * Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API int CmnFileIsDir(const char *path);

/* access(2) on `path` with `mode` (F_OK, or R_OK | W_OK | X_OK).
 * Returns: 0, or -1 with errno set (EINVAL for a NULL path).
 * Reports: nothing. On failure: nothing changes. Frees: nothing. */
HCCOMMON_API int CmnFileAccess(const char *path, int mode);

/* CmnFileAccess on `dir`/`name` (a NULL part counts as "") with `mode`.
 * Returns: as CmnFileAccess. Reports: nothing.
 * On failure: nothing changes; running out of memory for the joined path
 *   takes the panic exit.
 * Frees: nothing. */
HCCOMMON_API int CmnFileAccessIn(const char *dir, const char *name, int mode);

/* Opens the directory `path` for listing and stores the stream in *dir.
 * Returns: 0; CMN_ERR_CANNOT_OPEN 0x00040011 unreported when it cannot be
 *   opened (a NULL path counts as such) or `dir` is NULL.
 * Reports: nothing.
 * On failure: *dir is NULL (with `dir` NULL nothing is opened).
 * Frees: the caller closes *dir with closedir. */
HCCOMMON_API ErrorCode CmnFileOpenDir(const char *path, DIR **dir);

/* Appends to *list the bare names of the entries of directory `path` that
 * are no directory (after following links; "." and ".." are skipped too) and
 * pass CmnFileAccess with `mode` (F_OK skips broken links), in the order the
 * system delivers them.
 * Returns: 0; CMN_ERR_CANNOT_OPEN 0x00040011 unreported when the directory
 *   cannot be opened or `list` is NULL.
 * Reports: nothing itself; a failed append is reported by the list module
 *   (CMN_ERR_NO_MEMORY 0x00040003 under cmnstr) and the listing goes on.
 * On failure: the list is unchanged when the directory cannot be opened; a
 *   failed append leaves that name out. Running out of memory for a path
 *   takes the panic exit.
 * Frees: the list owns the new nodes; the directory is closed. */
HCCOMMON_API ErrorCode CmnFileListDir(const char *path, int mode, StringList **list);

/* Creates the directory `path` with `mode` (less the umask) unless a
 * directory of that name exists; a missing parent is not created.
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_MAKE_DIR 0x0004001E with the path (NULL: "") under
 *   cmnfile.
 * On failure: nothing is created. Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileMakeDir(const char *path, mode_t mode);

/* Copies `src` to `dst` with the system's cp command. The paths are passed
 * to the shell quoted, so that any name (blanks, quotes, $, backquotes, line
 * ends) is taken literally and after "--", so that a name beginning with "-"
 * is no option; the command reads no terminal (it never asks). A NULL path
 * is taken as an empty one (and fails).
 * Returns: 0, or the report's result; CMN_ERR_SYSCALL 0x00040018 unreported
 *   when the shell did not run or the command was ended by a signal.
 * Reports: CMN_ERR_COPY_FILE 0x00040020 with both paths, when the command
 *   fails, under cmnfile.
 * On failure: the files are as the command left them. Running out of
 *   memory takes the panic exit.
 * Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileCopy(const char *src, const char *dst);

/* Moves `src` to `dst` with the system's mv command, the paths passed as
 * for CmnFileCopy.
 * Returns: as CmnFileCopy.
 * Reports: CMN_ERR_MOVE_FILE 0x0004001F with both paths, when the command
 *   fails, under cmnfile.
 * On failure: as CmnFileCopy. Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileMove(const char *src, const char *dst);

/* Removes the file or empty directory `path` (NULL counts as "").
 * Returns: 0, also after a failure.
 * Reports: a failure, with CmnErrorSystem (CMN_ERR_SYSTEM 0x00040019
 *   "<path>: <system error text>", under cmnerror).
 * On failure: nothing is removed. Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileRemove(const char *path);

/* The path texts below write into the caller's buffer `dst`, which must
 * hold the input plus two bytes (plus the added part where one is added);
 * `dst` may be the same buffer as an input. A NULL input counts as ""; a
 * NULL `dst` is refused as cmn/cmn.h says. None of them frees anything. */

/* The last component of `path`: what follows the last "/" ("" when the path
 * ends in "/"), or the whole path when it holds no "/".
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_INVALID_ARGUMENT 0x00080001 (NULL `dst`) under cmnfile.
 * On failure: nothing is written. Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileBaseName(const char *path, char *dst);

/* The directory part: `path` cut at its last "/" (a/b/c gives a/b, /c gives
 * ""), or "." when it holds no "/".
 * Returns: 0, or the report's result.
 * Reports: CMN_ERR_INVALID_ARGUMENT 0x00080001 (NULL `dst`) under cmnfile.
 * On failure: nothing is written. Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileDirName(const char *path, char *dst);

/* Cuts the extension off the last component in place: a final "." goes
 * (x. gives x); else the text is cut at the last "." that comes after the
 * last "/" and before the last character (a/b.c.d gives a/b.c, .profile gives
 * ""); a path ending in "/" or with no such "." is unchanged.
 * Returns: 0. Reports: nothing. On failure: cannot fail. Frees: nothing. */
HCCOMMON_API ErrorCode CmnFileCutExt(char *path);

/* Writes a, "/", b into `dst` (always exactly one "/" inserted: a/ and b
 * give a//b).
 * Returns: dst (NULL for a NULL `dst`). Reports: nothing.
 * On failure: cannot fail. Frees: nothing. */
HCCOMMON_API char *CmnFileJoin(const char *a, const char *b, char *dst);

/* Appends "/" and b to the path in `dst`.
 * Returns: dst (NULL for a NULL `dst`). Reports: nothing.
 * On failure: cannot fail. Frees: nothing. */
HCCOMMON_API char *CmnFileAddPart(char *dst, const char *b);

/* Appends a, "/", b to the accumulated message *msg with CmnMsgAppend (a new
 * heap text when *msg is NULL).
 * Returns: 0. Reports: nothing.
 * On failure: none to handle; running out of memory takes the panic exit.
 * Frees: the caller frees *msg. */
HCCOMMON_API ErrorCode CmnFileJoinMsg(const char *a, const char *b, char **msg);

/* Reads one line of at most size - 1 characters into `buf`, zero-terminated.
 * CR LF, LF and a lone CR each end the line and are stored as one "\n"; a
 * longer line goes on at the next call (without "\n" in this piece), and the
 * last line may lack one.
 * Returns: buf, or NULL when nothing was stored: end of input or a read
 *   error at once, a NULL `file`, or size of 1 or less.
 * Reports: nothing.
 * On failure: buf is "" (with size 0 or less, or a NULL `buf`, it is not
 *   touched). Frees: nothing. */
HCCOMMON_API char *CmnFileReadLine(char *buf, int size, FILE *file);

/* Sets the five values to 0, then reads the text file `path`: a line
 * beginning with "VDC_EXTENT" is read as "VDC_EXTENT(%d,%d,%d,%d)" into x1,
 * y1, x2 and y2, a line beginning with "resolution" as "resolution = %d"
 * (blanks around "=" optional) into *res, as scanf reads them. Lines are
 * taken whole, whatever their length; a later line overwrites an earlier
 * one's values; a line that matches only in part sets the values before the
 * mismatch. A number beyond the int range is a mismatch there (the value
 * and those after it keep what they held). A NULL address skips its value.
 * Returns: nothing. Reports: nothing.
 * On failure: a file that cannot be opened (a NULL path counts as such)
 *   leaves the zeros; running out of memory takes the panic exit.
 * Frees: nothing. */
HCCOMMON_API void CmnFileReadExtent(const char *path, int *x1, int *y1, int *x2, int *y2, int *res);

#ifdef __cplusplus
}
#endif

#endif
