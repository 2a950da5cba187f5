/* SPDX-License-Identifier: MIT */
/* The public headers must compile as C: this file is built with the C
 * compiler and uses a little of each umbrella header. */
#include "cmd/cmd.h"
#include "cmn/cmn.h"
#include "ini/ini.h"

int hc_c_headers_compile(void);
int hc_c_headers_compile(void) {
    OptionTable *table = NULL;
    StringList *files = NULL;
    OptionValue *values = NULL;
    CmnLink2Entry *tree = NULL;
    IniFile *ini = NULL;
    ErrorCode (*ini_open)(IniFile **, const char *, int, int) = IniOpen;
    void (*set_dates)(void) = CmnDateSetEnv;
    int (*size_rule)(int, int) = CmnGraphicsSize;
    char *(*read_line)(char *, int, FILE *) = CmnFileReadLine;
    DIR *dir = NULL;
    ErrorCode code = CMN_ERR_PLAIN(CMD_ERR_INTERNAL | CMN_ERR_REPORTED);
    (void)table;
    (void)files;
    (void)values;
    (void)tree;
    (void)ini;
    (void)ini_open;
    (void)set_dates;
    (void)size_rule;
    (void)read_line;
    (void)dir;
    return code == CMD_ERR_INTERNAL && CmnErrorCatalogueCount > 0 && CMN_ERR_SYSCALL != 0 &&
           CMN_ERR_COPY_FILE != CMN_ERR_MOVE_FILE;
}
