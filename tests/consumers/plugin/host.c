/* SPDX-License-Identifier: MIT */
/* Loads the plugin (HC_PLUGIN) with dlopen and runs it on a good and a bad
 * command line. Prints one line and exits 0 when both results are as
 * expected. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint32_t (*SpeedFn)(int argc, char **argv, char *out, size_t size);

static int failures;

static void expect(int ok, const char *what, const char *got) {
    if (!ok) {
        fprintf(stderr, "host: wrong %s: %s\n", what, got);
        ++failures;
    }
}

int main(void) {
    void *plugin = dlopen(HC_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    SpeedFn speed;
    *(void **)&speed = dlsym(plugin, "plugin_speed");
    if (speed == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    char good0[] = "host", good1[] = "-verb", good2[] = "-sp", good3[] = "2";
    char *good[] = {good0, good1, good2, good3, NULL};
    char out[300];
    expect(speed(4, good, out, sizeof out) == 0, "result of a good parse", out);
    expect(strcmp(out, "2") == 0, "speed", out);

    char bad0[] = "host", bad1[] = "-speed", bad2[] = "7";
    char *bad[] = {bad0, bad1, bad2, NULL};
    expect(speed(3, bad, out, sizeof out) != 0, "result of a bad parse", out);
    expect(strcmp(out, "error: Parameter 7 to '-speed' not in range") == 0, "report", out);

    dlclose(plugin);
    if (failures != 0) return 1;
    printf("plugin: ok\n");
    return 0;
}
