/* SPDX-License-Identifier: MIT */
/* The change of the ini benchmark (bench/ini_peers) written by hand: the
 * same journal protocol as the library's, with nothing around it. Under an
 * exclusive lock it reads the file in 64 KiB blocks up to the line of NAME
 * in SECTION, writes the journal (a 96-byte header, the old bytes the
 * change overwrites, the same checksums), flushes it and the folder,
 * reserves room, writes the new bytes, cuts the file, flushes it, removes
 * the journal and flushes the folder: the same bytes and the same four
 * flushes. What the library must do for the journal to be trusted is done
 * too: the file's birth time and inode generation in the header, the
 * journal given the file's read bits and owner (or group, for a member of
 * it, with the group's mark once the bytes are in) and its status checked,
 * and the look for a stopped change's journal under the lock.
 *
 *   inijournal FILE SECTION NAME VALUE */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 65536, kHeader = 96, kPrefix = 4096 };

static uint64_t Fnv(uint64_t h, const void *data, size_t n) {
    const unsigned char *p = data;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

static int Copy(int from, off_t from_at, int to, off_t to_at, off_t count, char *buf,
                uint64_t *sum) {
    while (count > 0) {
        size_t n = count > kBlock ? kBlock : (size_t)count;
        if (pread(from, buf, n, from_at) != (ssize_t)n) return -1;
        if (sum != NULL) *sum = Fnv(*sum, buf, n);
        if (pwrite(to, buf, n, to_at) != (ssize_t)n) return -1;
        from_at += (off_t)n;
        to_at += (off_t)n;
        count -= (off_t)n;
    }
    return 0;
}

static int SyncDir(const char *dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -1;
    int rc = fsync(fd);
    close(fd);
    return rc;
}

/* Finds the line of NAME in SECTION: its start and end, or -1. */
static int Find(int fd, const char *section, const char *name, off_t *begin, off_t *end) {
    static char block[kBlock + 4096];
    char header[512], key[512];
    snprintf(header, sizeof header, "[%s]", section);
    snprintf(key, sizeof key, "%s=", name);
    size_t hlen = strlen(header), klen = strlen(key);
    int in = 0;
    off_t at = 0;
    for (;;) {
        ssize_t got = pread(fd, block, kBlock, at);
        if (got <= 0) return -1;
        const char *p = block, *stop = block + got;
        for (;;) {
            const char *nl = memchr(p, '\n', (size_t)(stop - p));
            if (nl == NULL) break;
            size_t len = (size_t)(nl - p);
            if (p[0] == '[') {
                if (in) return -1;
                in = len >= hlen && memcmp(p, header, hlen) == 0;
            } else if (in && len >= klen && memcmp(p, key, klen) == 0) {
                *begin = at + (p - block);
                *end = *begin + (off_t)len + 1;
                return 0;
            }
            p = nl + 1;
        }
        if (p == block) return -1; /* a line longer than a block: not in these files */
        at += p - block;
    }
}

int main(int argc, char **argv) {
    static char buf[kBlock];
    if (argc != 5) {
        fputs("usage: inijournal FILE SECTION NAME VALUE\n", stderr);
        return 1;
    }
    const char *path = argv[1];
    char journal[4096], dir[4096];
    snprintf(journal, sizeof journal, "%s-journal", path);
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (slash != NULL)
        slash[1] = '\0';
    else
        strcpy(dir, ".");
    int fd = open(path, O_RDWR);
    if (fd < 0) return 1;
    struct flock fl = {
        .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = (off_t)1 << 62, .l_len = 2};
    if (fcntl(fd, F_OFD_SETLKW, &fl) != 0) return 1;
    /* A stopped change's journal is undone before anything is read: here
     * there is none, as a run that finds one fails. */
    int probe = open(journal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe >= 0 || errno != ENOENT) return 1;
    struct stat st;
    if (fstat(fd, &st) != 0) return 1;
    off_t begin = 0, end = 0;
    if (Find(fd, argv[2], argv[3], &begin, &end) != 0) return 1;
    char line[4096];
    int n = snprintf(line, sizeof line, "%s=%s\n", argv[3], argv[4]);
    off_t old_size = st.st_size, new_size = old_size + n - (end - begin);
    off_t kept_end = new_size == old_size ? end : old_size;

    unsigned char header[kHeader] = {0};
    int j = open(journal, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (j < 0) return 1;
    uid_t me = geteuid();
    int member = me != 0 && me != st.st_uid;
    if (fchmod(j, st.st_mode & 0444) != 0) return 1;
    if (me == 0 && fchown(j, st.st_uid, st.st_gid) != 0) return 1;
    if (member && fchown(j, (uid_t)-1, st.st_gid) != 0) return 1;
    struct stat js;
    if (fstat(j, &js) != 0 || !S_ISREG(js.st_mode) || js.st_nlink != 1) return 1;
    struct statx sx = {0};
    int64_t born[2] = {0, 0};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        born[0] = sx.stx_btime.tv_sec;
        born[1] = sx.stx_btime.tv_nsec;
    }
    long generation = 0;
    uint64_t age[2] = {0, 0}; /* the generation and whether there is one */
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
        age[0] = (uint32_t)generation;
        age[1] = 1;
    }
    off_t from = begin > kPrefix ? begin - kPrefix : 0;
    if (pread(fd, buf, (size_t)(begin - from), from) != begin - from) return 1;
    uint64_t fields[8] = {(uint64_t)st.st_dev,
                          (uint64_t)st.st_ino,
                          (uint64_t)old_size,
                          (uint64_t)begin,
                          (uint64_t)(kept_end - begin),
                          Fnv(14695981039346656037ULL, buf, (size_t)(begin - from)),
                          (uint64_t)born[0],
                          (uint64_t)born[1]};
    memcpy(header, "HCINIJ1\n", 8);
    memcpy(header + 8, fields, sizeof fields);
    memcpy(header + 8 + sizeof fields, age, sizeof age);
    uint64_t sum = Fnv(14695981039346656037ULL, header, kHeader - 8);
    if (Copy(fd, begin, j, kHeader, kept_end - begin, buf, &sum) != 0) return 1;
    memcpy(header + kHeader - 8, &sum, 8);
    if (pwrite(j, header, kHeader, 0) != kHeader) return 1;
    if (member && fchmod(j, (st.st_mode & 0444) | S_ISGID | S_IXGRP) != 0) return 1;
    if ((member ? fsync(j) : fdatasync(j)) != 0 || SyncDir(dir) != 0) return 1;
    if (new_size > old_size && fallocate(fd, FALLOC_FL_KEEP_SIZE, old_size, new_size - old_size))
        return 1;
    if (pwrite(fd, line, (size_t)n, begin) != n) return 1;
    if (kept_end > end &&
        Copy(j, kHeader + (end - begin), fd, begin + n, kept_end - end, buf, NULL) != 0)
        return 1;
    if (new_size < old_size && ftruncate(fd, new_size) != 0) return 1;
    if (fdatasync(fd) != 0) return 1;
    close(j);
    if (unlink(journal) != 0 || SyncDir(dir) != 0) return 1;
    close(fd);
    return 0;
}
