/* Options from ini sections: every variable of one section of an ini file
 * becomes an entry of the parsed-option list, under its name as written and
 * with its value as its text. Names are not compared with the taught keys
 * and no parameter check is made. */
#ifndef CMD_CMDPARSE_INI_H
#define CMD_CMDPARSE_INI_H

#include "cmd/cmdparse.h"
#include "cmn/cmnerror.h"
#include "ini/inifile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `path` with IniOpen(update, report), adds the variables of
 * `section` (NULL: those before the first header line) to *values with
 * CmdAddIniSection and closes the file. Returns 0 when the file cannot be
 * opened for reading (nothing added); the open's code, passed through
 * CmnErrorReport under cmdparse once more (a marked code is not shown
 * again), when the open fails; else CmdAddIniSection's result. Entries added
 * before a failure stay in the list; CmdFreeValues frees it. */
HCCOMMON_API ErrorCode CmdOptionsFromIni(const char *path, const char *section,
                                         OptionValue **values, int update, int report);

/* Finds `section` from the stream's current position (NULL: back to the
 * start, the unnamed section) and adds its variables with CmdAddIniEntries.
 * 0 when `h` is NULL or the section is missing (nothing added); the
 * search's failure (0x17040004 for an invalid header on the way, reported
 * if the handle's `report`, or a reported read or memory failure). The
 * search and the entries share one shared lock of the file, so another
 * program's change cannot fall between them (INI_ERR_FILE_BUSY, reported,
 * when the wait for it runs out). */
HCCOMMON_API ErrorCode CmdAddIniSection(IniFile *h, const char *section, OptionValue **values);

/* Adds every variable line from the stream's position to the end of the
 * current section with CmdSetValue: the name exactly as written (case and
 * blanks before the '=' kept), the value less the blanks right after the
 * '='; names and values of any length are taken whole. A later entry of the
 * same name replaces the value of an earlier one, from the file or the
 * command line. Invalid lines (reported if the handle's `report`) and lines
 * with an empty name are passed over. Returns 0 (also for a NULL `h`); or,
 * with the entries before it kept in the list, CmdSetValue's reported
 * 0x00040003, or the reported 0x00040013 or 0x00040003 when the file cannot
 * be read on. */
HCCOMMON_API ErrorCode CmdAddIniEntries(IniFile *h, OptionValue **values);

#ifdef __cplusplus
}
#endif

#endif
