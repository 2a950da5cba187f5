/* SPDX-License-Identifier: MIT */
/* A C program using hccommon the way an outside project does: string lists,
 * message texts, an error report through its own hook, and its own SIGINT
 * handler, which the option table must install in place of the library's
 * default (also when the library is a shared one). It includes the headers
 * by folder, as "cmn/cmn.h". Built from the installed tree through
 * pkg-config and find_package, and by the subproject consumer. Prints one
 * line and exits 0 when every result is as expected. */
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "cmd/cmd.h"
#include "cmn/cmn.h"

/* The program's own interrupt handler. */
void ZorKleenex(int sig) {
    (void)sig;
}

static ErrorCode hook_code;
static char hook_text[128];

/* The program's own error display: keeps the code and the finished text. */
static void keep_report(ErrorCode code) {
    hook_code = code;
    snprintf(hook_text, sizeof hook_text, "%s", CmnErrorMessage(code, NULL, NULL));
}

static int failures;

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "lists: wrong %s\n", what);
        ++failures;
    }
}

int main(void) {
    StringList *fields = NULL;
    expect(CmnStrSplit("plot.hpgl,,raster.bin", ',', &fields) == 0, "split result");
    const char *want[] = {"plot.hpgl", "", "raster.bin"};
    size_t n = 0;
    for (const StringList *e = fields; e != NULL; e = e->next, ++n)
        expect(n < 3 && strcmp(e->str, want[n]) == 0, "field text");
    expect(n == 3, "field count");
    expect(CmnStrInList(fields, "raster.bin") == 1, "search for a field");
    expect(CmnStrInList(fields, "raster") == 0, "search for a part of a field");
    CmnStrFreeList(&fields);
    expect(fields == NULL, "list after release");

    char *msg = NULL;
    CmnMsgAppend(&msg, "%zu fields", n);
    CmnMsgAppend(&msg, ", %s", "done");
    expect(msg != NULL && strcmp(msg, "3 fields, done") == 0, "message text");
    CmnFreeAndClear(&msg);
    expect(msg == NULL, "message after release");

    CmnErrorSetHandle(keep_report);
    ErrorCode rc = CmnErrorReport("lists", __LINE__, CMN_ERR_CANNOT_OPEN, "plot.hpgl");
    expect(rc == (CMN_ERR_CANNOT_OPEN | CMN_ERR_REPORTED), "report result");
    expect(CMN_ERR_PLAIN(rc) == CMN_ERR_CANNOT_OPEN, "plain code");
    expect(hook_code == CMN_ERR_CANNOT_OPEN, "code seen by the hook");
    expect(strcmp(hook_text, "Cannot open plot.hpgl") == 0, "report text");
    expect(CmnErrno == CMN_ERR_CANNOT_OPEN, "last code");

    OptionTable *table = NULL;
    expect(CmdCreateTable(&table) == 0, "table");
    expect(signal(SIGINT, SIG_DFL) == ZorKleenex, "SIGINT handler");
    CmdFreeTable(&table);

    if (failures != 0) return 1;
    printf("lists: ok\n");
    return 0;
}
