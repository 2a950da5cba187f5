/* SPDX-License-Identifier: MIT */
/* A plugin built on the hccommon archive: it teaches two options, parses the
 * argument vector it is given and hands back the value of -speed, or the
 * text of the error the parse reported. */
#include <stdio.h>

#include <hccommon/cmd/cmd.h>
#include <hccommon/cmn/cmn.h>

static char report_text[256];

static void keep_report(ErrorCode code) {
    snprintf(report_text, sizeof report_text, "%s", CmnErrorMessage(code, NULL, NULL));
}

/* Parses argv (argv[0] the program's name) against "-speed <0-3>" and
 * "-verbose"; writes the speed, "-" without one, or "error: <text>" into out.
 * Returns the parse's code. */
__attribute__((visibility("default"))) ErrorCode plugin_speed(int argc, char **argv, char *out,
                                                              size_t size);

ErrorCode plugin_speed(int argc, char **argv, char *out, size_t size) {
    OptionTable *table = NULL;
    OptionValue *values = NULL;
    StringList *files = NULL;
    int32_t errindex = -1;
    int32_t blocklen = 0;
    ErrorCode rc;

    CmnErrorSetHandle(keep_report);
    rc = CmdCreateTable(&table);
    if (rc == 0) rc = CmdTeach(table, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3);
    if (rc == 0) rc = CmdTeach(table, "verbose", 0);
    if (rc == 0) rc = CmdParse(table, argc, argv, &errindex, &values, &files, 0, &blocklen, 1);
    if (rc != 0) {
        snprintf(out, size, "error: %s", report_text);
    } else {
        const OptionValue *speed = CmdFindValue(values, "speed");
        snprintf(out, size, "%s", speed != NULL && speed->value != NULL ? speed->value : "-");
    }
    CmdFreeValues(&values);
    CmdFreeFiles(&files);
    CmdFreeTable(&table);
    return rc;
}
