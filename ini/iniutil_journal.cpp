// SPDX-License-Identifier: MIT
// Module iniutil: the rollback journal of a change.
//
// Before the first byte of a file changes, the old bytes the change will
// overwrite are written to a journal beside it (the file's path followed by
// INI_JOURNAL_SUFFIX) and flushed, with its folder. The header names the
// file (device and inode), its old length, where the kept bytes belong, and
// a checksum over all of it, so that a journal torn by a crash is told from
// a complete one: a torn journal means the file was never touched. Whoever
// next locks the file and finds a complete journal writes the old bytes
// back, restores the old length, flushes, and removes it.
//
// Anyone who may write the folder may put something at the journal's name,
// so a journal is used only when this library could have written it for
// this file, by someone who may write the file. It is opened without
// following a link and without waiting (a FIFO), and before a byte of it is
// read its status must show a regular file with one link that no one but
// its owner may write, owned by the file's owner, by root, by anyone when
// others may write the file, or - when the file's group may write it - by
// the file's group with the set-group-ID and group-execute bits, which only
// a member of the group can give it (a file of the group made by anyone in
// a set-group-ID folder of it, and linked or moved here, lacks them; the
// kernel drops the bit when someone else asks for it). Anything else is
// refused: passed over by readers, never removed, and in the way of a
// change, which cannot make its journal. A trusted journal is then applied
// only to the file it was made for: same device and inode, same birth time
// and inode generation where the filesystem keeps them (an inode number is
// given to a new file once the old one is removed), the same bytes right
// before the change, which a stopped change never touched, and lengths as a
// change writes them - the kept bytes run to the old end of the file, or
// the file kept its length - so that undoing it never makes the file longer
// than it was nor writes beyond the kept bytes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "ini/iniutil_local.h"
#include "ini/iniutil_seam.h"

namespace hc::ini {

namespace {

constexpr char kMagic[8] = {'H', 'C', 'I', 'N', 'I', 'J', '1', '\n'};
constexpr int64_t kHeaderSize = kJournalHeader;
static_assert(sizeof(JournalHeader) == kJournalHeader);

uint64_t HeaderSum(const JournalHeader &h) {
    return Fnv(kFnvStart, &h, offsetof(JournalHeader, sum));
}

// Bytes before the change that identify the file along with its inode.
constexpr int64_t kPrefix = 4096;

std::atomic<bool> g_hide_birth{false};
std::atomic<bool> g_hide_generation{false};

// What tells this file from a new one given its inode number: its birth
// time (0 0 where the filesystem keeps none) and its inode generation
// (flags without kHasGeneration where there is none).
void AgeOf(int fd, JournalHeader *h) {
    h->born_sec = h->born_nsec = 0;
    h->generation = 0;
    h->flags &= ~kHasGeneration;
    struct statx sx {};
    if (!g_hide_birth.load() && statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME) != 0) {
        h->born_sec = sx.stx_btime.tv_sec;
        h->born_nsec = sx.stx_btime.tv_nsec;
    }
    // The kernel writes an int there, whatever the request's type says.
    long generation = 0;
    if (!g_hide_generation.load() && ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
        h->generation = static_cast<uint32_t>(generation);
        h->flags |= kHasGeneration;
    }
}

// What a member of the file's group sets on its journal. A file of any
// group comes out of a set-group-ID folder of it, whoever made it; these
// two bits the kernel keeps only for a member (or root), at its creation
// and at a change of mode alike.
constexpr mode_t kGroupMark = S_ISGID | S_IXGRP;

// Whether the journal `js` may be one this library wrote for the file `fs`,
// by someone who may write that file.
bool Trusted(const struct stat &js, const struct stat &fs) {
    if (!S_ISREG(js.st_mode) || js.st_nlink != 1 || (js.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    if (js.st_uid == fs.st_uid || js.st_uid == 0 || (fs.st_mode & S_IWOTH) != 0) return true;
    return (fs.st_mode & S_IWGRP) != 0 && js.st_gid == fs.st_gid &&
           (js.st_mode & kGroupMark) == kGroupMark;
}

// Checksum of the bytes [first - kPrefix, first) of `fd` (fewer at the
// start); false when they cannot all be read.
bool PrefixSum(int fd, int64_t first, char *buffer, uint64_t *sum) {
    const int64_t from = first > kPrefix ? first - kPrefix : 0;
    if (ReadAt(fd, buffer, static_cast<size_t>(first - from), from) != 0) return false;
    *sum = Fnv(kFnvStart, buffer, static_cast<size_t>(first - from));
    return true;
}

}  // namespace

int ReadAt(int fd, char *to, size_t n, int64_t at) {
    while (n > 0) {
        ssize_t got = pread(fd, to, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;
        to += got;
        n -= static_cast<size_t>(got);
        at += got;
    }
    return 0;
}

int WriteAt(int fd, const char *from, size_t n, int64_t at) {
    while (n > 0) {
        ssize_t put = pwrite(fd, from, n, at);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return EIO;
        from += put;
        n -= static_cast<size_t>(put);
        at += put;
    }
    return 0;
}

// Copies `count` bytes from `from` at `from_at` to `to` at `to_at` through
// `buffer` (kBlock bytes), adding them to *sum when it is given.
int CopyAt(int from, int64_t from_at, int to, int64_t to_at, int64_t count, char *buffer,
           uint64_t *sum) {
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, kBlock));
        if (int e = ReadAt(from, buffer, n, from_at)) return e;
        if (sum != nullptr) *sum = Fnv(*sum, buffer, n);
        if (int e = WriteAt(to, buffer, n, to_at)) return e;
        from_at += static_cast<int64_t>(n);
        to_at += static_cast<int64_t>(n);
        count -= static_cast<int64_t>(n);
    }
    return 0;
}

void Fd::Reset(int fd) {
    if (fd_ >= 0) (void)close(fd_);
    fd_ = fd;
}

int SyncFolder(const HandleState *s) {
    Fd dir(open(s->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno;
    // Some filesystems cannot flush a folder; their names are as safe as they get.
    if (fsync(dir.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

int RemoveJournal(HandleState *s) {
    if (unlink(s->journal) != 0 && errno != ENOENT) return errno;
    return SyncFolder(s);
}

int WriteJournal(HandleState *s, int fd, const struct stat &st, int64_t first, int64_t count,
                 char *buffer, Fd *journal, bool *created) {
    *created = false;
    // Never through a link someone put in its place, never over another journal.
    journal->Reset(open(s->journal, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!*journal) return errno;
    // Made so that the next one to lock the file trusts it: those who may
    // read the file may read its old bytes, nobody but its owner may write
    // it, and its owner or group is one that may write the file.
    const uid_t me = geteuid();
    const bool member = me != 0 && me != st.st_uid;  // may write it through its group, or others'
    int e = 0;
    if (fchmod(journal->get(), st.st_mode & 0444) != 0) e = errno;
    // A change of owner or group that fails leaves a journal the check
    // below refuses; its error is then the one returned.
    int owner = 0;
    if (e == 0 && me == 0 && fchown(journal->get(), st.st_uid, st.st_gid) != 0) owner = errno;
    if (e == 0 && member && fchown(journal->get(), static_cast<uid_t>(-1), st.st_gid) != 0)
        owner = errno;
    struct stat js {};
    if (e == 0 && fstat(journal->get(), &js) != 0) e = errno;
    // The group's mark goes on once the bytes are in, as a write takes it off.
    const bool mark = e == 0 && member && owner == 0;
    if (mark) js.st_mode |= kGroupMark;
    if (e == 0 && !Trusted(js, st)) e = owner != 0 ? owner : EACCES;
    if (e != 0) {
        journal->Reset();
        (void)unlink(s->journal);
        return e;
    }
    *created = true;
    JournalHeader h{};
    memcpy(h.magic, kMagic, sizeof kMagic);
    h.dev = static_cast<uint64_t>(st.st_dev);
    h.ino = static_cast<uint64_t>(st.st_ino);
    h.old_size = st.st_size;
    h.first = first;
    h.count = count;
    AgeOf(fd, &h);
    if (!PrefixSum(fd, first, buffer, &h.prefix)) {
        journal->Reset();
        (void)unlink(s->journal);
        return EIO;
    }
    uint64_t sum = HeaderSum(h);
    e = CopyAt(fd, first, journal->get(), kHeaderSize, count, buffer, &sum);
    h.sum = sum;
    if (e == 0) e = WriteAt(journal->get(), reinterpret_cast<const char *>(&h), sizeof h, 0);
    if (e == 0 && mark && fchmod(journal->get(), (st.st_mode & 0444) | kGroupMark) != 0) e = errno;
    // The mark must outlast a power loss with the bytes: fsync keeps the mode too.
    if (e == 0 && (mark ? fsync(journal->get()) : fdatasync(journal->get())) != 0) e = errno;
    if (e == 0) e = SyncFolder(s);
    if (e != 0) {
        journal->Reset();
        (void)unlink(s->journal);  // the file is untouched: a journal left here is harmless
    }
    return e;
}

Leftover ProbeJournal(const HandleState *s, int fd, Fd *journal, JournalHeader *header,
                      Scratch *scratch) {
    struct stat js {
    }, fs{};
    // Nearly always there is none: a name that is not there costs less to
    // look up than to fail to open. Whatever is there is opened and checked
    // below; one that comes after this look is one that came after the probe.
    // A name too long for a journal means none was ever made.
    const auto none = [] { return errno == ENOENT || errno == ENAMETOOLONG || errno == ENOTDIR; };
    if (fstatat(AT_FDCWD, s->journal, &js, AT_SYMLINK_NOFOLLOW) != 0 && none())
        return Leftover::kNone;
    journal->Reset(open(s->journal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!*journal) {
        if (none()) return Leftover::kNone;
        // One this process may not read counts when its status shows it trusted.
        if (errno != EACCES || lstat(s->journal, &js) != 0 || fstat(fd, &fs) != 0)
            return Leftover::kRefused;
        return Trusted(js, fs) ? Leftover::kUnreadable : Leftover::kRefused;
    }
    if (fstat(journal->get(), &js) != 0 || fstat(fd, &fs) != 0) return Leftover::kUnreadable;
    if (!Trusted(js, fs)) return Leftover::kRefused;
    JournalHeader h{};
    if (js.st_size < kHeaderSize) return Leftover::kStale;
    if (int e = ReadAt(journal->get(), reinterpret_cast<char *>(&h), sizeof h, 0))
        return e == EIO ? Leftover::kStale : Leftover::kUnreadable;
    if (memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.first < 0 || h.count < 0 ||
        h.old_size < 0 || h.count > h.old_size || h.first > h.old_size - h.count ||
        js.st_size - kHeaderSize != h.count)
        return Leftover::kStale;
    // As a change keeps them: up to the old end, or the changed bytes of a
    // file that keeps its length.
    if (h.first + h.count != h.old_size && fs.st_size != h.old_size) return Leftover::kStale;
    // A journal of another file (the name now stands for a new one) must not touch this one.
    if (h.dev != static_cast<uint64_t>(fs.st_dev) || h.ino != static_cast<uint64_t>(fs.st_ino))
        return Leftover::kStale;
    JournalHeader now{};
    AgeOf(fd, &now);
    if ((now.born_sec != 0 || now.born_nsec != 0) &&
        (now.born_sec != h.born_sec || now.born_nsec != h.born_nsec))
        return Leftover::kStale;
    if ((now.flags & h.flags & kHasGeneration) != 0 && now.generation != h.generation)
        return Leftover::kStale;
    char *buffer = scratch->get();
    if (buffer == nullptr) return Leftover::kNoMemory;
    uint64_t prefix = 0;
    if (!PrefixSum(fd, h.first, buffer, &prefix) || prefix != h.prefix) return Leftover::kStale;
    // Half the buffer for the kept bytes, half for the file's bytes there.
    const size_t half = kBlock / 2;
    uint64_t sum = HeaderSum(h);
    bool same = fs.st_size == h.old_size;
    for (int64_t at = 0; at < h.count;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(h.count - at, half));
        if (int e = ReadAt(journal->get(), buffer, n, kHeaderSize + at))
            return e == EIO ? Leftover::kStale : Leftover::kUnreadable;
        sum = Fnv(sum, buffer, n);
        same = same && ReadAt(fd, buffer + half, n, h.first + at) == 0 &&
               memcmp(buffer, buffer + half, n) == 0;
        at += static_cast<int64_t>(n);
    }
    if (sum != h.sum) return Leftover::kStale;
    *header = h;
    return same ? Leftover::kSpent : Leftover::kComplete;
}

int RollBack(HandleState *s, int fd, int journal, const JournalHeader &header, char *buffer) {
    if (buffer == nullptr) return ENOMEM;
    s->block_len = 0;  // what was read of the file is no longer what it holds
    s->block_eof = false;
    if (int e = CopyAt(journal, kHeaderSize, fd, header.first, header.count, buffer, nullptr))
        return e;
    if (ftruncate(fd, header.old_size) != 0) return errno;
    if (fdatasync(fd) != 0) return errno;
    const int e = RemoveJournal(s);
    // Another's journal in a folder that keeps it from us: spent, it stays.
    return e == EPERM || e == EACCES ? 0 : e;
}

void HideFileAge(bool birth, bool generation) {
    g_hide_birth.store(birth);
    g_hide_generation.store(generation);
}

}  // namespace hc::ini
