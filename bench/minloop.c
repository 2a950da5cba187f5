/* The smallest copy loop with hcsend's data path: blocks of <block> bytes
 * gathered from reads of at most 65534 bytes, one write per block, from
 * standard input to standard output. The reference the benchmark holds
 * hcsend against.
 *
 *   minloop <block-bytes> <in >out
 */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: minloop <block-bytes>\n");
        return 2;
    }
    size_t size = (size_t)strtoul(argv[1], NULL, 10);
    char *buf = size > 0 ? malloc(size) : NULL;
    if (buf == NULL) {
        perror("minloop");
        return 1;
    }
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
    free(buf);
    return 0;
}
