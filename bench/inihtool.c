/* SPDX-License-Identifier: MIT */
/* The peer of bench/initool.c on the inih library: the same lookup and
 * section listing, one per process.
 *
 *   inihtool get FILE SECTION NAME
 *   inihtool sections FILE
 *   inihtool entries FILE
 *   inihtool small FILE SECTION NAME COUNT   COUNT parses, each looking the name up
 *
 * The listings print how many names they met and the sum of their lengths,
 * as bench/initool.c does. */
#include <ini.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Wanted {
    const char *section;
    const char *name;
    char value[4096];
    int found;
};

static int OnGet(void *user, const char *section, const char *name, const char *value) {
    struct Wanted *w = user;
    if (!w->found && strcmp(section, w->section) == 0 && strcmp(name, w->name) == 0) {
        snprintf(w->value, sizeof w->value, "%s", value);
        w->found = 1;
    }
    return 1;
}

static long g_count, g_bytes;

static void Met(const char *name) {
    ++g_count;
    g_bytes += (long)strlen(name);
}

static int OnSection(void *user, const char *section, const char *name, const char *value) {
    char *last = user;
    (void)name;
    (void)value;
    if (strcmp(section, last) != 0) {
        Met(section);
        snprintf(last, 256, "%s", section);
    }
    return 1;
}

static int OnEntry(void *user, const char *section, const char *name, const char *value) {
    (void)user;
    (void)section;
    Met(name);
    Met(value);
    return 1;
}

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "get") == 0) {
        struct Wanted w = {argv[3], argv[4], "", 0};
        if (ini_parse(argv[2], OnGet, &w) != 0 || !w.found) return 1;
        puts(w.value);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "sections") == 0) {
        char last[256] = "";
        if (ini_parse(argv[2], OnSection, last) != 0) return 1;
        printf("%ld %ld\n", g_count, g_bytes);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "entries") == 0) {
        if (ini_parse(argv[2], OnEntry, NULL) != 0) return 1;
        printf("%ld %ld\n", g_count, g_bytes);
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "small") == 0) {
        long count = atol(argv[5]);
        for (long i = 0; i < count; ++i) {
            struct Wanted w = {argv[3], argv[4], "", 0};
            if (ini_parse(argv[2], OnGet, &w) != 0 || !w.found) return 1;
            if (i == 0) puts(w.value);
        }
        return 0;
    }
    fputs("usage: inihtool get|sections|entries|small ...\n", stderr);
    return 1;
}
