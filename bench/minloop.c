/* SPDX-License-Identifier: MIT */
/* The smallest copy loop with hcsend's data path: blocks of <block> bytes
 * gathered from reads of at most 65534 bytes, one write per block, from
 * standard input to standard output. The reference the benchmark holds
 * hcsend against. The buffer starts <offset> bytes past a page boundary
 * (default 0: on the boundary), since where it lies changes the speed of the
 * copies from the page cache.
 *
 *   minloop <block-bytes> [<offset>] <in >out
 */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: minloop <block-bytes> [<offset>]\n");
        return 2;
    }
    size_t size = (size_t)strtoul(argv[1], NULL, 10);
    size_t offset = argc == 3 ? (size_t)strtoul(argv[2], NULL, 10) : 0;
    long page = sysconf(_SC_PAGESIZE);
    void *block = NULL;
    if (size == 0 || page <= 0 || posix_memalign(&block, (size_t)page, size + offset) != 0) {
        perror("minloop");
        return 1;
    }
    char *buf = (char *)block + offset;
    for (;;) {
        size_t n = 0;
        while (n < size) {
            size_t want = size - n > 65534 ? 65534 : size - n;
            ssize_t got = read(0, buf + n, want);
            if (got < 0) {
                perror("minloop: read");
                return 1;
            }
            if (got == 0) break;
            n += (size_t)got;
        }
        if (n == 0) break;
        ssize_t w = write(1, buf, n);
        if (w < 0 || (size_t)w != n) {
            perror("minloop: write");
            return 1;
        }
    }
    free(block);
    return 0;
}
