/* SPDX-License-Identifier: MIT */
/* The floor of the ini benchmark (bench/ini_peers): what any reader of the
 * file must do at the least, and nothing else - read it in 64 KiB blocks
 * and find every line end with memchr. Prints the number of lines.
 *
 *   inifloor FILE */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    static char block[65536];
    if (argc != 2) {
        fputs("usage: inifloor FILE\n", stderr);
        return 1;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    long lines = 0;
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0) return 1;
        if (got == 0) break;
        const char *p = block, *end = block + got;
        while ((p = memchr(p, '\n', (size_t)(end - p))) != NULL) {
            ++lines;
            ++p;
        }
    }
    close(fd);
    printf("%ld\n", lines);
    return 0;
}
