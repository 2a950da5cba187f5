/* SPDX-License-Identifier: MIT */
/* Options from ini sections: every variable of one section of an ini file
 * becomes an entry of the parsed-option list, under its name as written and
 * with its value as its text. Names are not compared with the taught keys
 * and no parameter check is made. */
#ifndef CMD_CMDPARSE_INI_H
#define CMD_CMDPARSE_INI_H

#include "cmdparse.h"
#include "../cmn/cmnerror.h"
#include "../ini/inifile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `path` with IniOpen(update, report), adds the variables of
 * `section` (NULL: those before the first header line) to *values with
 * CmdAddIniSection and closes the file.
 * Returns: 0 when the file cannot be opened for reading (nothing added);
 *   the open's code when the open fails; else CmdAddIniSection's result.
 * Reports: the open's code once more, under cmdparse (a marked code is not
 *   shown again); CMD_ERR_INTERNAL 0x16080001 for a NULL path, under
 *   cmdparse; CmdAddIniSection's codes; a failed close is reported by
 *   IniClose and not returned.
 * On failure: the entries added before it stay in the list.
 * Frees: the handle, before it returns; CmdFreeValues frees the list. */
HCCOMMON_API ErrorCode CmdOptionsFromIni(const char *path, const char *section,
                                         OptionValue **values, int update, int report);

/* Finds `section` from the stream's current position (NULL: back to the start,
 * the unnamed section) and adds its variables to *values with
 * CmdAddIniEntries. The search and the entries share one shared lock of the
 * file, so another program's change cannot fall between them.
 * Returns: 0 when `h` is NULL or the section is missing (nothing added);
 *   else the search's failure or CmdAddIniEntries's result.
 * Reports: INI_ERR_INVALID_LINE 0x17040004 for an invalid header on the way
 *   (if the handle's `report`), a read or memory failure (CMN_ERR_CANNOT_READ
 *   0x00040013, CMN_ERR_NO_MEMORY 0x00040003), INI_ERR_FILE_BUSY 0x0004001A
 *   when the wait for the lock runs out, INI_ERR_INTERNAL 0x17080001 for a
 *   handle without a stream, all under iniutil; CmdAddIniEntries's codes.
 * On failure: the entries added before it stay in the list.
 * Frees: nothing; CmdFreeValues frees the list. */
HCCOMMON_API ErrorCode CmdAddIniSection(IniFile *h, const char *section, OptionValue **values);

/* Adds every variable line from the stream's position to the end of the
 * current section with CmdSetValue: the name exactly as written (case and
 * blanks before the '=' kept), the value less the blanks right after the
 * '='; names and values of any length are taken whole. A later entry of the
 * same name replaces the value of an earlier one, from the file or the
 * command line. Invalid lines (reported if the handle's `report`) and lines
 * with an empty name are passed over.
 * Returns: 0 (also for a NULL `h`, a handle without a stream or a NULL
 *   `values`), or the report's result.
 * Reports: CmdSetValue's CMN_ERR_NO_MEMORY 0x00040003 under cmdparse;
 *   CMN_ERR_CANNOT_READ 0x00040013 or CMN_ERR_NO_MEMORY 0x00040003 when the
 *   file cannot be read on, and INI_ERR_FILE_BUSY 0x0004001A, under iniutil.
 * On failure: the entries before it stay in the list.
 * Frees: nothing; CmdFreeValues frees the list. */
HCCOMMON_API ErrorCode CmdAddIniEntries(IniFile *h, OptionValue **values);

#ifdef __cplusplus
}
#endif

#endif
