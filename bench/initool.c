/* SPDX-License-Identifier: MIT */
/* A small command of its own for the side-by-side ini benchmark
 * (bench/ini_peers): one operation of the library per process, as a
 * script would run it.
 *
 *   initool get FILE SECTION NAME          prints the value
 *   initool sections FILE                  lists every section name
 *   initool entries FILE                   lists every entry of every section
 *                                          (IniNextSection, IniNextEntry)
 *   initool variables FILE SECTION         lists the variables of a section
 *                                          (IniNextVariable)
 *
 * A listing prints how many names it met and the sum of their lengths, so
 * that the time is the library's rather than the output's (the floor prints
 * nothing per line either).
 *   initool set FILE SECTION NAME VALUE    sets the variable
 *   initool small FILE SECTION NAME COUNT  COUNT times: open, look up, close
 *   initool setmany FILE SECTION NAME COUNT
 *                                          COUNT times: open, set, close
 *   initool handles FILE COUNT             opens COUNT handles; prints the heap
 *                                          bytes each one holds
 *
 * Exit status 0 on success, 1 on any failure. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ini/ini.h"

static long g_count, g_bytes;

static void Met(const char *name) {
    ++g_count;
    g_bytes += (long)strlen(name);
}

static int Listed(void) {
    printf("%ld %ld\n", g_count, g_bytes);
    return 0;
}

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
        Met(name);
        ++n;
    }
    IniClose(&h);
    return Listed();
}

static int Entries(const char *path) {
    IniFile *h = NULL;
    char section[256] = "", name[256], value[4096];
    long n = 0;
    if (IniOpen(&h, path, 0, 1) != 0 || h == NULL) return 1;
    for (;; ++n) {
        if (IniNextSection(h, n == 0 ? NULL : section, section, (int32_t)sizeof section) != 0)
            goto failed;
        if (section[0] == '\0') break;
        for (;;) {
            name[0] = '\0';
            if (IniNextEntry(h, name, (int32_t)sizeof name, value, (int32_t)sizeof value) != 0)
                goto failed;
            if (name[0] == '\0') break;
            Met(name);
            Met(value);
        }
    }
    IniClose(&h);
    return Listed();
failed:
    IniClose(&h);
    return 1;
}

static int Variables(const char *path, const char *section) {
    IniFile *h = NULL;
    char name[256] = "";
    long n = 0;
    if (IniOpen(&h, path, 0, 1) != 0 || h == NULL) return 1;
    for (;; ++n) {
        if (IniNextVariable(h, section, n == 0 ? NULL : name, name, (int32_t)sizeof name) != 0) {
            IniClose(&h);
            return 1;
        }
        if (name[0] == '\0') break;
        Met(name);
    }
    IniClose(&h);
    return Listed();
}

static int Small(const char *path, const char *section, const char *name, long count) {
    for (long i = 0; i < count; ++i) {
        IniFile *h = NULL;
        char *value = NULL;
        if (IniOpen(&h, path, 0, 1) != 0 || h == NULL) return 1;
        int rc = IniReadVariable(h, section, name, &value) != 0;
        if (rc == 0 && i == 0) puts(value);
        IniClose(&h);
        if (rc != 0) return 1;
    }
    return 0;
}

static int SetMany(const char *path, const char *section, const char *name, long count) {
    for (long i = 0; i < count; ++i) {
        IniFile *h = NULL;
        char value[32];
        snprintf(value, sizeof value, "%ld", i);
        if (IniOpen(&h, path, 1, 1) != 0 || h == NULL) return 1;
        int rc = IniWriteVariable(h, section, name, value) != 0;
        if (IniClose(&h) != 0 || rc != 0) return 1;
    }
    return 0;
}

/* After a lookup, so that every buffer a handle reads through is there. */
static int Handles(const char *path, long count) {
    IniFile **h = calloc((size_t)count, sizeof *h);
    if (h == NULL) return 1;
    const size_t before = mallinfo2().uordblks;
    for (long i = 0; i < count; ++i) {
        char *value = NULL;
        if (IniOpen(&h[i], path, 0, 1) != 0 || h[i] == NULL) return 1;
        (void)IniReadVariable(h[i], NULL, "none", &value);
    }
    const size_t after = mallinfo2().uordblks;
    printf("%zu\n", (after - before) / (size_t)count);
    for (long i = 0; i < count; ++i) IniClose(&h[i]);
    free(h);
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
    if (argc == 3 && strcmp(argv[1], "entries") == 0) return Entries(argv[2]);
    if (argc == 4 && strcmp(argv[1], "variables") == 0) return Variables(argv[2], argv[3]);
    if (argc == 6 && strcmp(argv[1], "set") == 0) return Set(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 6 && strcmp(argv[1], "small") == 0)
        return Small(argv[2], argv[3], argv[4], atol(argv[5]));
    if (argc == 6 && strcmp(argv[1], "setmany") == 0)
        return SetMany(argv[2], argv[3], argv[4], atol(argv[5]));
    if (argc == 4 && strcmp(argv[1], "handles") == 0) return Handles(argv[2], atol(argv[3]));
    fputs("usage: initool get|sections|entries|variables|set|small|setmany|handles ...\n", stderr);
    return 1;
}
