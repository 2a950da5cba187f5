// SPDX-License-Identifier: MIT
// Module iniutil: the rewrite of an ini file in place, and the line deletion
// and insertion built on it.
//
// A rewrite keeps the file itself (same inode: owner, permissions, hard and
// symbolic links stay as they are) and is all or nothing, whatever stops it.
// Under the exclusive lock: the old bytes that the change overwrites go to
// the journal beside the file, flushed with its folder (see
// iniutil_journal.cpp); room for a file that grows is secured without
// changing its length, so that a full disk shows before anything changes
// and no reader meets a tail of zeros; the file is rewritten from its first
// changed byte only, cut to its new length, and flushed; then the journal
// goes, and the folder is flushed again. A failure once the file was touched
// puts the old bytes back at once; if even that fails, the journal stays
// and the next one to lock the file does it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmn/cmnboundary_lib.h"
#include "ini/iniutil.h"
#include "ini/iniutil_local.h"

namespace hc::ini {

namespace {

RewriteResult Failed(Fault fault, int error) {
    return RewriteResult{fault, error != 0 ? error : EIO};
}

// Where the new bytes go and what they are: each edit's text, then the old
// bytes up to the next edit, read back from the journal (which holds the
// old bytes from `first` on). Stops after the last edit when the rest of
// the file stays where it is.
int WriteNew(int fd, int journal, const std::vector<Edit> &edits, int64_t first, int64_t kept_end,
             char *buffer) {
    int64_t at = first;
    for (size_t i = 0; i < edits.size(); ++i) {
        const std::string &text = edits[i].text;
        if (int e = WriteAt(fd, text.data(), text.size(), at)) return e;
        at += static_cast<int64_t>(text.size());
        const int64_t from = edits[i].end;
        const int64_t to = i + 1 < edits.size() ? edits[i + 1].begin : kept_end;
        if (to > from) {
            if (int e = CopyAt(journal, kJournalHeader + (from - first), fd, at, to - from, buffer,
                               nullptr))
                return e;
            at += to - from;
        }
    }
    return 0;
}

// Room for [old_size, new_size) without changing the length. Filesystems
// that cannot do that show a full disk at the writes, which are undone.
int Reserve(int fd, int64_t old_size, int64_t new_size) {
    if (new_size <= old_size) return 0;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, old_size, new_size - old_size) == 0) return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

}  // namespace

bool WritableVariable(const char *name, const char *value) {
    if (name == nullptr || name[0] == '\0' || strpbrk(name, "=\r\n") != nullptr) return false;
    if (name[0] == ' ' || name[0] == '#' || name[0] == '[') return false;
    return value == nullptr || strpbrk(value, "\r\n") == nullptr;
}

bool WritableSection(const char *section) {
    return section == nullptr || strpbrk(section, "]\r\n") == nullptr;
}

RewriteResult Rewrite(LineReader &r, std::vector<Edit> edits) {
    r.Release();
    IniFile *h = r.handle();
    HandleState *s = State(h);
    s->pending = false;  // the stream is put where the change says
    FILE *f = h->file;
    const int fd = fileno(f);
    // A handle opened for reading cannot change the file.
    if (const int flags = fcntl(fd, F_GETFL); flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return Failed(Fault::kWrite, flags < 0 ? errno : EBADF);
    struct stat st {};
    if (fstat(fd, &st) != 0) return Failed(Fault::kRead, errno);
    const int64_t old_size = st.st_size;
    const int64_t first = edits.front().begin;

    // A text that goes after a last line without a line end starts one.
    Edit &last = edits.back();
    bool cut_before = edits.size() > 1 && edits[edits.size() - 2].end == old_size;
    bool line_end_added = false;
    if (last.begin == old_size && old_size > 0 && !last.text.empty() && !cut_before) {
        char c = '\n';
        if (pread(fd, &c, 1, old_size - 1) != 1) return Failed(Fault::kRead, errno);
        if (c != '\n') {
            last.text.insert(0, 1, '\n');
            line_end_added = true;
        }
    }
    int64_t new_size = old_size;
    int64_t last_at = last.begin;  // new place of the last edit's text
    for (const Edit &e : edits) {
        const int64_t delta = static_cast<int64_t>(e.text.size()) - (e.end - e.begin);
        new_size += delta;
        if (&e != &last) last_at += delta;
    }
    if (line_end_added) last_at += 1;
    // Of the old bytes, those from `first` to `kept_end` are overwritten: up
    // to the last edit's end when the rest stays where it is, else the rest
    // of the file.
    const int64_t kept_end = new_size == old_size ? last.end : old_size;

    // The copy buffer lives for this change only.
    Scratch scratch;
    char *buffer = scratch.get();
    if (buffer == nullptr) throw std::bad_alloc();
    // What was read of the file is no longer what it holds.
    s->block_len = 0;
    s->block_eof = false;

    Fd journal;
    bool created = false;
    if (int e = WriteJournal(s, fd, st, first, kept_end - first, buffer, &journal, &created)) {
        if (created) return Failed(Fault::kWrite, e);
        return Failed(e == EEXIST ? Fault::kInTheWay : Fault::kTempFile, e);
    }
    if (int e = Reserve(fd, old_size, new_size)) {
        (void)RemoveJournal(s);
        return Failed(Fault::kWrite, e);
    }
    int e = WriteNew(fd, journal.get(), edits, first, kept_end, buffer);
    if (e == 0 && new_size < old_size && ftruncate(fd, new_size) != 0) e = errno;
    if (e == 0 && fdatasync(fd) != 0) e = errno;
    if (e == 0) {
        // Until the journal has gone for good, a crash takes the change back;
        // a failure to remove it does the same now.
        e = RemoveJournal(s);
        if (e == 0) {
            if (fseeko(f, last_at, SEEK_SET) != 0) return Failed(Fault::kRead, errno);
            return {};
        }
    }
    JournalHeader header{};
    header.old_size = old_size;
    header.first = first;
    header.count = kept_end - first;
    (void)RollBack(s, fd, journal.get(), header, buffer);
    clearerr(f);
    fseeko(f, first, SEEK_SET);
    return Failed(Fault::kWrite, e);
}

ErrorCode RewriteFailed(IniFile *h, const char *module, int line, const RewriteResult &result) {
    switch (result.fault) {
        case Fault::kNone:
            return 0;
        case Fault::kTempFile:
            return IfReport(h, module, line, INI_ERR_TEMP_FILE);
        case Fault::kRead:
            return CmnErrorReport(module, line, CMN_ERR_CANNOT_READ, h->path);
        case Fault::kInTheWay:
            return CmnErrorReport(module, line, INI_ERR_FILE_BUSY, State(h)->journal,
                                  INI_TEXT_IN_THE_WAY);
        case Fault::kWrite:
            break;
    }
    return CmnErrorReport(module, line, CMN_ERR_CANNOT_WRITE, h->path);
}

namespace {

// The start of the line at the stream's position: the position itself at a
// line start, else the start of the next line. *at_end when no line starts
// there.
ErrorCode LineAtStream(LineReader &r, bool *at_end) {
    *at_end = false;
    const int64_t at = r.pos();
    bool got = false;
    Line line;
    if (at > 0) {
        char c = '\n';  // unreadable: taken for a line start
        if (pread(fileno(r.handle()->file), &c, 1, at - 1) == 1 && c != '\n') {
            if (ErrorCode rc = r.Next(&got, &line)) return rc;
        }
    }
    const int64_t start = r.pos();
    if (ErrorCode rc = r.Next(&got, &line)) return rc;
    *at_end = !got;
    r.Seek(start);
    return 0;
}

}  // namespace

}  // namespace hc::ini

namespace {

using hc::ini::kUtilModule;

ErrorCode Internal(int line) {
    return CmnErrorReport(kUtilModule, line, INI_ERR_INTERNAL);
}

}  // namespace

extern "C" {

ErrorCode IniDeleteLine(IniFile *h) {
    if (h == nullptr || h->file == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::Locked lock(h, hc::ini::ChangeLock(h), kUtilModule);
        if (ErrorCode rc = lock.status()) return rc;
        hc::ini::LineReader r(h, kUtilModule);
        if (ErrorCode rc = r.status()) return rc;
        bool at_end = false;
        if (ErrorCode rc = hc::ini::LineAtStream(r, &at_end)) return rc;
        if (at_end) return 0;
        bool got = false;
        hc::ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        hc::ini::RewriteResult result =
            hc::ini::Rewrite(r, {{line.begin, line.end, std::string()}});
        return hc::ini::RewriteFailed(h, kUtilModule, __LINE__, result);
    });
}

ErrorCode IniInsertLine(IniFile *h, const char *name, const char *value) {
    if (h == nullptr || h->file == nullptr || name == nullptr || value == nullptr)
        return Internal(__LINE__);
    return hc::cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        std::string text = std::string(name) + '=' + value;
        if (!hc::ini::WritableVariable(name, value))
            return hc::ini::IfReport(h, kUtilModule, __LINE__, INI_ERR_INVALID_LINE, text.c_str());
        text += '\n';
        hc::ini::Locked lock(h, hc::ini::ChangeLock(h), kUtilModule);
        if (ErrorCode rc = lock.status()) return rc;
        hc::ini::LineReader r(h, kUtilModule);
        if (ErrorCode rc = r.status()) return rc;
        bool at_end = false;
        if (ErrorCode rc = hc::ini::LineAtStream(r, &at_end)) return rc;
        const int64_t at = r.pos();
        hc::ini::RewriteResult result = hc::ini::Rewrite(r, {{at, at, std::move(text)}});
        return hc::ini::RewriteFailed(h, kUtilModule, __LINE__, result);
    });
}

}  // extern "C"
