/* SPDX-License-Identifier: MIT */
/* A C program built with the installed library and no flag of its own:
 * `cc plain.c -lhccommon`. The headers come in by <hccommon/...> alone, so
 * each of them must find the others from where it stands. Prints one line
 * and exits 0 when every result is as expected. */
#include <hccommon/cmd/cmd.h>
#include <hccommon/cmn/cmn.h>
#include <hccommon/cmn/cmnversion.h>
#include <hccommon/ini/ini.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    StringList *fields = NULL;
    int failures = 0;
    if (CmnStrSplit("plot.hpgl,raster.bin", ',', &fields) != 0 || fields == NULL ||
        strcmp(fields->str, "plot.hpgl") != 0 || CmnStrInList(fields, "raster.bin") != 1) {
        fprintf(stderr, "plain: wrong split\n");
        ++failures;
    }
    CmnStrFreeList(&fields);
    OptionTable *table = NULL;
    if (CmdCreateTable(&table) != 0 || table == NULL) {
        fprintf(stderr, "plain: no option table\n");
        ++failures;
    }
    CmdFreeTable(&table);
    if (failures != 0) return 1;
    printf("plain: ok, hccommon %s\n", HCCOMMON_VERSION);
    return 0;
}
