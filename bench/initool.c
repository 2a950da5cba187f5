/* SPDX-License-Identifier: MIT */
/* A small command of its own for the side-by-side ini benchmark
 * (bench/ini_peers): one operation of the library per process, as a
 * script would run it.
 *
 *   initool get FILE SECTION NAME          prints the value
 *   initool sections FILE                  prints every section name
 *   initool set FILE SECTION NAME VALUE    sets the variable
 *
 * Exit status 0 on success, 1 on any failure. */
#include <stdio.h>
#include <string.h>

#include "ini/ini.h"

static int Get(const char *path, const char *section, const char *name) {
    IniFile *h = NULL;
    char *value = NULL;
    if (IniOpen(&h, path, 0, 1) != 0 || h == NULL) return 1;
    int rc = IniReadVariable(h, section, name, &value) != 0;
    if (rc == 0) puts(value);
    IniClose(&h);
    return rc;
}

static int Sections(const char *path) {
    IniFile *h = NULL;
    char name[256] = "";
    long n = 0;
    if (IniOpen(&h, path, 0, 1) != 0 || h == NULL) return 1;
    for (;;) {
        if (IniNextSection(h, n == 0 ? NULL : name, name, (int32_t)sizeof name) != 0) {
            IniClose(&h);
            return 1;
        }
        if (name[0] == '\0') break;
        puts(name);
        ++n;
    }
    IniClose(&h);
    return 0;
}

static int Set(const char *path, const char *section, const char *name, const char *value) {
    IniFile *h = NULL;
    if (IniOpen(&h, path, 1, 1) != 0 || h == NULL) return 1;
    int rc = IniWriteVariable(h, section, name, value) != 0;
    if (IniClose(&h) != 0) rc = 1;
    return rc;
}

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3], argv[4]);
    if (argc == 3 && strcmp(argv[1], "sections") == 0) return Sections(argv[2]);
    if (argc == 6 && strcmp(argv[1], "set") == 0) return Set(argv[2], argv[3], argv[4], argv[5]);
    fputs("usage: initool get FILE SECTION NAME | sections FILE | set FILE SECTION NAME VALUE\n",
          stderr);
    return 1;
}
