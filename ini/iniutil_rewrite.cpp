// Module iniutil: the rewrite of an ini file in place, and the line deletion
// and insertion built on it.
//
// A rewrite keeps the file itself (same inode: owner, permissions, hard and
// symbolic links stay as they are) and never loses it: the old bytes from the
// first change on are kept in an anonymous temporary file first; a file that
// grows is extended to its new length before any old byte is overwritten, so
// a full disk or a size limit shows while the file is still intact; then the
// new bytes are written, every write and the flush checked, and the file is
// cut to its new length last. Should anything fail once the file has been
// touched, the kept bytes are written back and the old length restored.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cmn/cmnboundary_internal.h"
#include "cmn/cmnraii_internal.h"
#include "ini/iniutil.h"
#include "ini/iniutil_internal.h"

namespace ini {

namespace {

constexpr size_t kCopyBuffer = size_t{64} * 1024;

RewriteResult Failed(Fault fault, int error) {
    return RewriteResult{fault, error != 0 ? error : EIO};
}

// Copies `length` bytes from `from` (at its position) to `to` (at its).
RewriteResult Copy(FILE *from, FILE *to, int64_t length, char *buffer) {
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBuffer));
        size_t got = fread(buffer, 1, want, from);
        if (got == 0) return Failed(Fault::kRead, ferror(from) ? errno : EIO);
        if (fwrite(buffer, 1, got, to) != got) return Failed(Fault::kWrite, errno);
        length -= static_cast<int64_t>(got);
    }
    return {};
}

RewriteResult Write(FILE *to, const std::string &text) {
    if (!text.empty() && fwrite(text.data(), 1, text.size(), to) != text.size())
        return Failed(Fault::kWrite, errno);
    return {};
}

// The old bytes from `first` on, taken back from `kept`, and the old length.
void Restore(FILE *f, FILE *kept, int64_t first, int64_t old_size, char *buffer) {
    clearerr(f);
    if (fseeko(f, first, SEEK_SET) == 0 && fseeko(kept, 0, SEEK_SET) == 0)
        (void)Copy(kept, f, old_size - first, buffer);
    fflush(f);
    clearerr(f);
    (void)ftruncate(fileno(f), old_size);
}

// The new bytes from `first` on: each edit's text, then the kept old bytes up
// to the next edit.
RewriteResult WriteNew(FILE *f, FILE *kept, const std::vector<Edit> &edits, int64_t old_size,
                       char *buffer) {
    const int64_t first = edits.front().begin;
    if (fseeko(f, first, SEEK_SET) != 0) return Failed(Fault::kWrite, errno);
    for (size_t i = 0; i < edits.size(); ++i) {
        if (RewriteResult r = Write(f, edits[i].text); r.fault != Fault::kNone) return r;
        const int64_t from = edits[i].end;
        const int64_t to = i + 1 < edits.size() ? edits[i + 1].begin : old_size;
        if (to > from) {
            if (fseeko(kept, from - first, SEEK_SET) != 0) return Failed(Fault::kRead, errno);
            if (RewriteResult r = Copy(kept, f, to - from, buffer); r.fault != Fault::kNone)
                return r;
        }
    }
    if (fflush(f) != 0) return Failed(Fault::kWrite, errno);
    return {};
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
    FILE *f = r.handle()->file;
    const int fd = fileno(f);
    // A handle opened for reading cannot change the file.
    if (const int flags = fcntl(fd, F_GETFL); flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return Failed(Fault::kWrite, flags < 0 ? errno : EBADF);
    struct stat st {};
    if (fflush(f) != 0) return Failed(Fault::kWrite, errno);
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

    cmn::HeapPtr<char> buffer(static_cast<char *>(malloc(kCopyBuffer)));
    if (!buffer) throw std::bad_alloc();

    // The old bytes that the rewrite overwrites, kept until it is done.
    cmn::FilePtr kept;
    if (first < old_size) {
        kept.reset(tmpfile());
        if (!kept) return Failed(Fault::kTempFile, errno);
        if (fseeko(f, first, SEEK_SET) != 0) return Failed(Fault::kRead, errno);
        if (RewriteResult r = Copy(f, kept.get(), old_size - first, buffer.get());
            r.fault != Fault::kNone)
            return r;
        if (fflush(kept.get()) != 0) return Failed(Fault::kWrite, errno);
    }

    if (new_size > old_size) {
        if (int e = posix_fallocate(fd, old_size, new_size - old_size); e != 0) {
            (void)ftruncate(fd, old_size);  // an emulated allocation may have grown it
            return Failed(Fault::kWrite, e);
        }
    }
    RewriteResult result = WriteNew(f, kept.get(), edits, old_size, buffer.get());
    if (result.fault == Fault::kNone && new_size < old_size && ftruncate(fd, new_size) != 0)
        result = Failed(Fault::kWrite, errno);
    if (result.fault != Fault::kNone) {
        if (kept) {
            Restore(f, kept.get(), first, old_size, buffer.get());
        } else {
            clearerr(f);
            fflush(f);
            (void)ftruncate(fd, old_size);
        }
        clearerr(f);
        fseeko(f, first, SEEK_SET);
        return result;
    }
    if (fseeko(f, last_at, SEEK_SET) != 0) return Failed(Fault::kRead, errno);
    return {};
}

ErrorCode RewriteFailed(IniFile *h, const char *module, int line, const RewriteResult &result) {
    switch (result.fault) {
        case Fault::kNone:
            return 0;
        case Fault::kTempFile:
            return IfReport(h, module, line, INI_ERR_TEMP_FILE);
        case Fault::kRead:
            return CmnErrorReport(module, line, CMN_ERR_CANNOT_READ, h->path);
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
    return r.Seek(start);
}

}  // namespace

}  // namespace ini

namespace {

using ini::kUtilModule;

ErrorCode Internal(int line) {
    return CmnErrorReport(kUtilModule, line, INI_ERR_INTERNAL);
}

}  // namespace

extern "C" {

ErrorCode IniDeleteLine(IniFile *h) {
    if (h == nullptr || h->file == nullptr) return Internal(__LINE__);
    return cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        ini::LineReader r(h, kUtilModule);
        if (ErrorCode rc = r.status()) return rc;
        bool at_end = false;
        if (ErrorCode rc = ini::LineAtStream(r, &at_end)) return rc;
        if (at_end) return 0;
        bool got = false;
        ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        ini::RewriteResult result = ini::Rewrite(r, {{line.begin, line.end, std::string()}});
        return ini::RewriteFailed(h, kUtilModule, __LINE__, result);
    });
}

ErrorCode IniInsertLine(IniFile *h, const char *name, const char *value) {
    if (h == nullptr || h->file == nullptr || name == nullptr || value == nullptr)
        return Internal(__LINE__);
    return cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        std::string text = std::string(name) + '=' + value;
        if (!ini::WritableVariable(name, value))
            return ini::IfReport(h, kUtilModule, __LINE__, INI_ERR_INVALID_LINE, text.c_str());
        text += '\n';
        ini::LineReader r(h, kUtilModule);
        if (ErrorCode rc = r.status()) return rc;
        bool at_end = false;
        if (ErrorCode rc = ini::LineAtStream(r, &at_end)) return rc;
        const int64_t at = r.pos();
        ini::RewriteResult result = ini::Rewrite(r, {{at, at, std::move(text)}});
        return ini::RewriteFailed(h, kUtilModule, __LINE__, result);
    });
}

}  // extern "C"
