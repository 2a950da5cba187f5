// SPDX-License-Identifier: MIT
// Module ini: opening and closing a handle, the lookup of one variable and
// the enumerations of sections and variables.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "cmn/cmnboundary_lib.h"
#include "cmn/cmnstr_lib.h"
#include "ini/inifile.h"
#include "ini/iniutil_local.h"

namespace {

using hc::ini::IfReport;
using hc::ini::kIniModule;
using hc::ini::Shown;

using hc::ini::Internal;
using hc::ini::NoStream;

void FreeHandle(IniFile *h) {
    if (h == nullptr) return;
    hc::ini::HandleState *s = hc::ini::State(h);
    free(h->path);
    free(h->buffer);
    free(s->journal);
    free(s->folder);
    free(s->block);
    free(s);
}

// The journal's path and its folder, made absolute so that a change of the
// working folder cannot separate a file from its journal.

bool NameJournal(hc::ini::HandleState *s, const char *path) {
    std::string full;
    if (path[0] != '/') {
        std::string cwd(256, '\0');
        while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE)
            cwd.resize(cwd.size() * 2);
        if (cwd[0] == '/') full = cwd.c_str() + std::string("/");
    }
    full += path;
    const size_t slash = full.find_last_of('/');
    s->folder = slash == std::string::npos ? hc::cmn::StrCopyN(".", 1)
                                           : hc::cmn::StrCopyN(full.c_str(), slash + 1);
    full += INI_JOURNAL_SUFFIX;
    s->journal = hc::cmn::StrCopyN(full.c_str(), full.size());
    return s->journal != nullptr && s->folder != nullptr;
}

struct HandleDeleter {
    void operator()(IniFile *h) const noexcept { FreeHandle(h); }
};

// Opens `path` for reading and writing without ever truncating it; creates
// it empty when it is missing. *created tells whether it was made here.
// Returns the descriptor, or -1 with errno set.
int OpenForUpdate(const char *path, bool *created) {
    *created = false;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) *created = true;
    return fd;
}

void Saturating(int32_t *counter, int delta) {
    if (delta > 0 && *counter < std::numeric_limits<int32_t>::max()) ++*counter;
    if (delta < 0 && *counter > std::numeric_limits<int32_t>::min()) --*counter;
}

bool CopyOut(std::string_view text, char *out, int32_t size) {
    if (size <= 0 || text.size() >= static_cast<size_t>(size)) return false;
    memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// Value empty once spaces, tabs, CR and LF are skipped.
bool EmptyValue(std::string_view value) {
    return value.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

ErrorCode NextVariableName(hc::ini::LineReader &r, char *out, int32_t size) {
    IniFile *h = r.handle();
    if (size > 0) out[0] = '\0';
    for (;;) {
        bool got = false;
        hc::ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        if (!got) return 0;
        Saturating(&h->lines, 1);
        std::string_view body, name, value;
        hc::ini::Kind kind = hc::ini::Classify(line.raw, &body);
        if (kind == hc::ini::Kind::kBlank || kind == hc::ini::Kind::kComment) continue;
        if (kind == hc::ini::Kind::kHeader) return 0;
        if (!hc::ini::SplitVariable(body, &name, &value)) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_INVALID_LINE,
                            std::string(line.Text()).c_str());
        }
        if (EmptyValue(value)) continue;
        if (!CopyOut(name, out, size)) return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_SPACE);
        return 0;
    }
}

// The scan of the two section enumerations (`kind` NULL takes every
// header). The handle's mark and `out` change only once the scan is over, so
// that a scan of the kept block that has to read the file can start again.
ErrorCode ScanSections(hc::ini::LineReader &r, const char *kind, const char *previous, bool restart,
                       char *out, int32_t size) {
    IniFile *h = r.handle();
    int64_t mark = 0;
    if (!restart) {
        r.Seek(h->mark);
        bool found = false;
        int64_t offset = 0;
        if (ErrorCode rc = hc::ini::FindSection(r, previous, &found, &offset)) return rc;
        mark = r.pos();
        if (!found) {
            h->mark = mark;
            return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_SECTION, Shown(previous), h->path);
        }
    } else {
        r.Seek(0);
    }
    for (;;) {
        bool got = false;
        hc::ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) {
            h->mark = mark;
            if (size > 0) out[0] = '\0';
            return rc;
        }
        if (!got) break;
        std::string_view body, name;
        if (hc::ini::Classify(line.raw, &body) != hc::ini::Kind::kHeader) continue;
        if (kind != nullptr) {
            // The kind is the name's text before its first ','.
            std::string_view inside = body.substr(1, body.find_first_of("]\r\n", 1) - 1);
            size_t comma = inside.find(',');
            if (comma == std::string_view::npos || inside.substr(0, comma) != kind) continue;
        }
        h->mark = mark;
        if (size > 0) out[0] = '\0';
        if (!hc::ini::HeaderName(body, &name)) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_INVALID_LINE,
                            std::string(line.Text()).c_str());
        }
        if (!CopyOut(name, out, size)) return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_SPACE);
        return 0;
    }
    h->mark = mark;
    if (size > 0) out[0] = '\0';
    return 0;
}

// A continued enumeration is served from the block the handle kept when it
// can be (no lock, no system call per section); it may then miss a change
// made since, never see half of one. Anything else reads the file.
ErrorCode NextSection(IniFile *h, const char *kind, const char *previous, bool restart, char *out,
                      int32_t size) {
    const hc::ini::HandleState *s = hc::ini::State(h);
    if (!restart && s->block_len > 0 && h->mark >= s->block_at &&
        h->mark < s->block_at + static_cast<int64_t>(s->block_len)) {
        try {
            hc::ini::LineReader kept(h, kIniModule, hc::ini::LineReader::From::kKeptBlock);
            if (ErrorCode rc = kept.status()) return rc;
            kept.LeaveLazily();
            return ScanSections(kept, kind, previous, restart, out, size);
        } catch (const hc::ini::NeedRead &) {
            // beyond the block: read the file
        }
    }
    hc::ini::LineReader r(h, kIniModule);
    if (ErrorCode rc = r.status()) return rc;
    r.LeaveLazily();
    return ScanSections(r, kind, previous, restart, out, size);
}

}  // namespace

namespace hc::ini {

// A child of fork shares the parent's open file description, and with it
// the OFD locks and the file position: the two would take each other's
// locks for their own and interleave their changes. The child's handle gets
// a description of its own for the same file (the same inode, even if the
// name now stands for another) at its first locked operation.
ErrorCode Adopt(IniFile *h, const char *module) {
    HandleState *s = State(h);
    const pid_t me = getpid();
    if (s->opener == me) return 0;
    const int fd = fileno(h->file);
    const int flags = fcntl(fd, F_GETFL);
    struct stat was {
    }, now{};
    const off_t at = ftello(h->file);
    Fd mine;
    if (flags >= 0 && fstat(fd, &was) == 0 && at >= 0) {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const int mode = (flags & O_ACCMODE) | O_CLOEXEC | O_NOCTTY;
        mine.Reset(open(self, mode));
        if (!mine) mine.Reset(open(h->path, mode));
    }
    if (!mine || fstat(mine.get(), &now) != 0 || now.st_dev != was.st_dev ||
        now.st_ino != was.st_ino || dup3(mine.get(), fd, O_CLOEXEC) < 0 ||
        fseeko(h->file, at, SEEK_SET) != 0)
        return CmnErrorReport(module, __LINE__, CMN_ERR_CANNOT_OPEN, h->path);
    s->opener = me;
    s->lock = kNoLock;  // the parent's, not ours
    s->block_len = 0;
    s->block_eof = false;
    return 0;
}

}  // namespace hc::ini

extern "C" {

ErrorCode IniOpen(IniFile **handle, const char *path, int update, int report) {
    if (handle == nullptr || path == nullptr) return Internal(__LINE__);
    struct stat st {};
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return CmnErrorReport(kIniModule, __LINE__, INI_ERR_IS_DIRECTORY, path);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        // Everything the handle needs comes first, so that running out of
        // memory leaves the file alone (neither opened nor created).
        auto *state = static_cast<hc::ini::HandleState *>(calloc(1, sizeof(hc::ini::HandleState)));
        std::unique_ptr<IniFile, HandleDeleter> h(state != nullptr ? &state->pub : nullptr);
        if (!h) return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
        h->path = hc::cmn::StrCopyN(path, SIZE_MAX);
        h->buffer = static_cast<char *>(malloc(INI_BUFFER_SIZE));
        state->block = static_cast<char *>(malloc(hc::ini::kBlock));
        if (h->path == nullptr || h->buffer == nullptr || state->block == nullptr ||
            !NameJournal(state, path))
            return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
        h->buffer[0] = '\0';
        h->capacity = INI_BUFFER_SIZE;
        h->report = report;

        if (update == 0) {
            h->file = fopen(path, "re");
            if (h->file == nullptr) return 0;  // absent: no handle
        } else {
            bool created = false;
            int fd = OpenForUpdate(path, &created);
            if (fd < 0) return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);
            struct stat fst {};
            if (fstat(fd, &fst) != 0 || (fst.st_mode & S_IWUSR) == 0) {
                close(fd);
                return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_WRITE, path);
            }
            h->file = fdopen(fd, "r+");
            if (h->file == nullptr) {
                close(fd);
                if (created) unlink(path);
                return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
            }
            // A file made here is there after a power loss once a change to it returned.
            if (created) (void)hc::ini::SyncFolder(state);
        }
        // A seek lets the stream know its position, so that asking for it
        // later takes no system call.
        (void)fseeko(h->file, 0, SEEK_SET);
        state->opener = getpid();
        *handle = h.release();
        return 0;
    });
}

ErrorCode IniClose(IniFile **handle) {
    if (handle == nullptr || *handle == nullptr) return Internal(__LINE__);
    IniFile *h = *handle;
    *handle = nullptr;
    ErrorCode rc = 0;
    if (h->file != nullptr) {
        int flags = fcntl(fileno(h->file), F_GETFL);
        bool written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
        if (fclose(h->file) != 0 && written)
            rc = CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_WRITE, h->path);
        h->file = nullptr;
    }
    FreeHandle(h);
    return rc;
}

ErrorCode IniReadVariable(IniFile *h, const char *section, const char *name, char **value) {
    if (NoStream(h) || name == nullptr || value == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::LineReader r(h, kIniModule);
        if (ErrorCode rc = hc::ini::RequireSection(r, section)) return rc;
        bool found = false;
        char *last = nullptr;
        for (;;) {
            char *hit_value = nullptr;
            if (ErrorCode rc = hc::ini::FindVariable(r, name, &found, &hit_value)) return rc;
            if (!found) break;
            last = hit_value;
            bool got = false;
            hc::ini::Line line;
            if (ErrorCode rc = r.Next(&got, &line)) return rc;  // past the matching line
        }
        if (last == nullptr) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_VARIABLE, name, Shown(section),
                            h->path);
        }
        *value = last;
        return 0;
    });
}

ErrorCode IniNextSection(IniFile *h, const char *previous, char *out, int32_t size) {
    if (NoStream(h) || out == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        bool restart = previous == nullptr || previous[0] == '\0';
        if (restart) h->mark = 0;
        return NextSection(h, nullptr, previous, restart, out, size);
    });
}

ErrorCode IniNextSectionOfKind(IniFile *h, const char *kind, const char *previous, char *out,
                               int32_t size) {
    if (NoStream(h) || out == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        if (previous == nullptr) h->mark = 0;
        return NextSection(h, kind, previous, previous == nullptr, out, size);
    });
}

ErrorCode IniNextVariableName(IniFile *h, char *out, int32_t size) {
    if (NoStream(h) || out == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::LineReader r(h, kIniModule);
        if (ErrorCode rc = r.status()) return rc;
        return NextVariableName(r, out, size);
    });
}

ErrorCode IniNextVariable(IniFile *h, const char *section, const char *previous, char *out,
                          int32_t size) {
    if (NoStream(h) || out == nullptr) return Internal(__LINE__);
    // On every way out `lines` ends up counting the lines between the header
    // and the variable returned.
    struct Lower {
        IniFile *h;
        explicit Lower(IniFile *handle) : h(handle) {}
        Lower(const Lower &) = delete;
        Lower &operator=(const Lower &) = delete;
        ~Lower() { Saturating(&h->lines, -1); }
    } lower{h};
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::LineReader r(h, kIniModule);
        if (ErrorCode rc = hc::ini::RequireSection(r, section)) return rc;
        if (previous == nullptr) {
            h->lines = 0;
            return NextVariableName(r, out, size);
        }
        bool got = false;
        hc::ini::Line line;
        for (int32_t i = 0; i < h->lines; ++i) {
            if (ErrorCode rc = r.Next(&got, &line)) return rc;
            if (!got) break;
        }
        bool found = false;
        if (ErrorCode rc = hc::ini::FindVariable(r, previous, &found, nullptr, false)) return rc;
        if (!found) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_VARIABLE, previous, Shown(section),
                            h->path);
        }
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        Saturating(&h->lines, 1);
        return NextVariableName(r, out, size);
    });
}

}  // extern "C"
