/* SPDX-License-Identifier: MIT */
/* A C program linked against libhccommon.so, as a program of a user of the
 * library is: it calls into each layer and uses the library's variables,
 * so it links only when the library exports them. Prints one line and
 * exits 0 when every result is as expected. */
#include <stdio.h>
#include <string.h>

#include "cmd/cmd.h"
#include "cmn/cmn.h"
#include "ini/ini.h"

static int failures;
static ErrorCode hook_code;

/* The program's own error display: keeps the code, shows nothing. */
static void keep_report(ErrorCode code) {
    hook_code = code;
}

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "shared consumer: wrong %s\n", what);
        ++failures;
    }
}

int main(void) {
    StringList *words = NULL;
    expect(CmnStrSplitWords("plot  raster", &words) == 0 && words != NULL &&
               strcmp(words->str, "plot") == 0,
           "word split");
    CmnStrFreeList(&words);

    CmnErrorSetHandle(keep_report);
    ErrorCode rc = CmnErrorReport("consumer", __LINE__, CMN_ERR_CANNOT_OPEN, "plot.hpgl");
    expect(CMN_ERR_PLAIN(rc) == CMN_ERR_CANNOT_OPEN && hook_code == CMN_ERR_CANNOT_OPEN,
           "report result");
    expect(CmnErrno == CMN_ERR_CANNOT_OPEN, "last code in CmnErrno");
    qxdebug = 0;

    IniFile *ini = NULL;
    expect(IniOpen(&ini, "/nonexistent/hccommon-consumer.ini", 0, 0) == 0 && ini == NULL,
           "open of a missing ini file");

    OptionTable *table = NULL;
    expect(CmdCreateTable(&table) == 0 && table != NULL, "option table");
    CmdFreeTable(&table);

    if (failures != 0) return 1;
    printf("shared consumer: ok\n");
    return 0;
}
