// SPDX-License-Identifier: MIT
// Module ini: opening and closing a handle, the lookup of one variable and
// the enumerations of sections and variables.
#include <fcntl.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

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
    free(s->journal);  // and the folder, in the same block
    free(s->block);
    free(s);
}

// The journal's path, made absolute so that a change of the working folder
// cannot separate a file from its journal, and its folder, in one block.
// An absolute path costs nothing more; a relative one costs a getcwd, as
// the working folder can only be known at open. Throws std::bad_alloc.
bool NameJournal(hc::ini::HandleState *s, const char *path) {
    char here[256];
    std::string longer;
    const char *cwd = "";
    if (path[0] != '/') {
        cwd = getcwd(here, sizeof here);
        for (size_t n = 2 * sizeof here; cwd == nullptr && errno == ERANGE; n *= 2) {
            longer.resize(n);
            cwd = getcwd(longer.data(), n);
        }
        // Where the working folder has no name, the journal follows the path.
        if (cwd == nullptr || cwd[0] != '/') cwd = "";
    }
    const size_t cwd_len = strlen(cwd), path_len = strlen(path);
    const size_t sep = cwd_len > 0 && cwd[cwd_len - 1] != '/' ? 1 : 0;
    const size_t full = cwd_len + sep + path_len;
    const size_t suffix = sizeof INI_JOURNAL_SUFFIX - 1;
    // The folder: the full path up to its last '/', or ".".
    const char *slash = strrchr(path, '/');
    const size_t folder = slash != nullptr ? cwd_len + sep + static_cast<size_t>(slash - path) + 1
                          : cwd_len > 0    ? cwd_len + sep
                                           : 1;
    char *block = static_cast<char *>(malloc(full + suffix + 1 + folder + 1));
    if (block == nullptr) return false;
    std::copy_n(cwd, cwd_len, block);
    if (sep != 0) block[cwd_len] = '/';
    std::copy_n(path, path_len, block + cwd_len + sep);
    memcpy(block + full, INI_JOURNAL_SUFFIX, suffix + 1);
    char *dir = block + full + suffix + 1;
    if (slash != nullptr || cwd_len > 0) {
        memcpy(dir, block, folder);
    } else {
        dir[0] = '.';
    }
    dir[folder] = '\0';
    s->journal = block;
    s->folder = dir;
    return true;
}

struct HandleDeleter {
    void operator()(IniFile *h) const noexcept { FreeHandle(h); }
};

// Lets a stream just opened know that it stands at the start of the file,
// so that asking for its position takes no system call. A seek would tell
// it too, but costs one (and a read once the stream has a buffer): glibc
// keeps the descriptor's offset in _offset, which a fresh open leaves at 0.
void KnowStart(FILE *file) {
#if defined(__GLIBC__)
    file->_offset = 0;
#else
    (void)fseeko(file, 0, SEEK_SET);
#endif
}

struct StreamCloser {
    void operator()(FILE *f) const noexcept { (void)fclose(f); }
};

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

// Where a name stands in its line.
struct Span {
    int64_t at = 0;
    int64_t len = 0;
};

// Whether a value is empty once spaces and tabs are skipped.
bool EmptyValue(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    return i == value.size();
}

// Reads on to the next variable line whose value is not empty and copies
// its name; *line (when given) receives that line, its end 0 when none came,
// and *name where its name stands in it (offset and length).
ErrorCode NextVariableName(hc::ini::LineReader &r, char *out, int32_t size,
                           hc::ini::Line *found = nullptr, Span *name = nullptr) {
    IniFile *h = r.handle();
    if (size > 0) out[0] = '\0';
    if (found != nullptr) found->end = 0;
    for (;;) {
        bool got = false;
        hc::ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        if (!got) return 0;
        Saturating(&h->lines, 1);
        const hc::ini::Parts parts = hc::ini::Split(line.Text());
        if (parts.kind == hc::ini::Kind::kBlank || parts.kind == hc::ini::Kind::kComment) continue;
        if (parts.kind == hc::ini::Kind::kHeader) return 0;
        if (!parts.valid) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_INVALID_LINE,
                            std::string(line.Text()).c_str());
        }
        if (EmptyValue(parts.value)) continue;
        if (!CopyOut(parts.name, out, size))
            return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_SPACE);
        if (found != nullptr) *found = line;
        if (name != nullptr)
            *name = {static_cast<int64_t>(parts.name.data() - line.raw.data()),
                     static_cast<int64_t>(parts.name.size())};
        return 0;
    }
}

// Whether the header line `raw` names `name`.
bool IsHeaderOf(std::string_view raw, const char *name) {
    const hc::ini::Parts parts = hc::ini::Split(raw.substr(0, hc::ini::TextEnd(raw)));
    return parts.kind == hc::ini::Kind::kHeader && parts.valid && parts.name == name;
}

// The scan of the two section enumerations from the reader's position
// (`kind` NULL takes every header); `mark` is the handle's mark once it
// returns. The header returned is kept for the next call.
ErrorCode ScanSections(hc::ini::LineReader &r, const char *kind, int64_t mark, char *out,
                       int32_t size) {
    IniFile *h = r.handle();
    hc::ini::HandleState *s = hc::ini::State(h);
    h->mark = mark;
    s->sec_end = 0;
    // An invalid header passed over for its kind is met by the next call's
    // search for the name returned: that call must search.
    bool passed_invalid = false;
    for (;;) {
        r.SkipNonHeaders();
        bool got = false;
        hc::ini::Line line;
        if (ErrorCode rc = r.Next(&got, &line)) {
            if (size > 0) out[0] = '\0';
            return rc;
        }
        if (!got) break;
        // Headers by their first byte: most lines are not one.
        const std::string_view raw = line.raw;
        if (raw[0] != '[' && raw[0] != ' ') continue;
        const hc::ini::Parts parts = hc::ini::Split(line.Text());
        if (parts.kind != hc::ini::Kind::kHeader) continue;
        if (kind != nullptr) {
            // The kind is the name's text before its first ','.
            const std::string_view inside = parts.valid ? parts.name : parts.body.substr(1);
            size_t comma = inside.find(',');
            if (comma == std::string_view::npos || inside.substr(0, comma) != kind) {
                passed_invalid = passed_invalid || !parts.valid;
                continue;
            }
        }
        if (size > 0) out[0] = '\0';
        if (!parts.valid) {
            return IfReport(h, kIniModule, __LINE__, INI_ERR_INVALID_LINE,
                            std::string(line.Text()).c_str());
        }
        if (!CopyOut(parts.name, out, size))
            return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_SPACE);
        s->sec_begin = line.begin;
        s->sec_end = passed_invalid ? 0 : line.end;
        s->sec_mark = mark;
        s->sec_name = line.begin + (parts.name.data() - raw.data());
        s->sec_name_len = static_cast<int64_t>(parts.name.size());
        s->sec_reads = s->block_reads;
        return 0;
    }
    if (size > 0) out[0] = '\0';
    return 0;
}

// Whether the line [begin, end) that was read as a line of the block under
// `reads` and whose name stands at `name` is still in the block, with the
// bytes it had (the block has not been read again since), and names `given`.
bool StillNames(const hc::ini::HandleState *s, uint64_t reads, int64_t begin, int64_t end,
                int64_t name, int64_t len, const char *given) {
    if (reads != s->block_reads || begin < s->block_at ||
        end > s->block_at + static_cast<int64_t>(s->block_len))
        return false;
    return hc::ini::SameName(
        std::string_view(s->block + (name - s->block_at), static_cast<size_t>(len)), given);
}

// The continuation of a listing of every section served from the block
// (ServedFromBlock): true when the header returned last names `previous`
// there and the next header lies whole in the block and fits `out`; false,
// changing nothing, where the reader must serve the call.
bool ServedSection(IniFile *h, const char *previous, char *out, int32_t size) {
    hc::ini::HandleState *s = hc::ini::State(h);
    if (s->sec_end <= 0 || s->sec_mark != h->mark || !hc::ini::ServedFromBlock(h) ||
        !StillNames(s, s->sec_reads, s->sec_begin, s->sec_end, s->sec_name, s->sec_name_len,
                    previous))
        return false;
    const char *stop = s->block + s->block_len;
    for (int64_t at = s->sec_end;;) {
        at = hc::ini::PastNonHeaders(s, at);
        const auto off = static_cast<uint64_t>(at - s->block_at);
        if (at < s->block_at || off >= s->block_len) return false;
        const char *line = s->block + off;
        const char *p = line;
        while (*p == ' ') {
            if (++p == stop) return false;
        }
        if (*p != '[') {
            // Not a header: on past it, when the block holds it whole.
            const void *nl = memchr(p, '\n', static_cast<size_t>(stop - p));
            if (nl == nullptr) return false;
            at += static_cast<const char *>(nl) + 1 - line;
            continue;
        }
        // The name up to the first ']', which must come before a CR or the LF.
        const char *close = p + 1;
        for (; close != stop && *close != ']'; ++close) {
            if (*close == '\n' || *close == '\r') return false;
        }
        if (close == stop) return false;
        const auto *nl =
            static_cast<const char *>(memchr(close, '\n', static_cast<size_t>(stop - close)));
        if (nl == nullptr) return false;
        const auto len = static_cast<size_t>(close - p - 1);
        if (size <= 0 || len >= static_cast<size_t>(size)) return false;
        memcpy(out, p + 1, len);
        out[len] = '\0';
        const int64_t end = at + (nl + 1 - line);
        h->mark = s->sec_end;
        s->sec_mark = s->sec_end;
        s->sec_begin = at;
        s->sec_end = end;
        s->sec_name = at + (p + 1 - line);
        s->sec_name_len = static_cast<int64_t>(len);
        s->sec_reads = s->block_reads;
        s->logical = end;
        return true;
    }
}

// The reader's part of IniNextSection, out of line: a call served from the
// block pays nothing of its frame.
[[gnu::noinline]] ErrorCode SectionFromReader(IniFile *h, const char *previous, char *out,
                                              int32_t size);

// A start reads the file as it is now. A continuation goes on with the block
// the handle kept (no lock, no system call while it holds the answer), so it
// may not yet see a change made since that read, never half of one: right
// after the header returned last when `previous` names it and the mark is as
// it was left, else from a search for `previous` from the mark.
ErrorCode NextSection(IniFile *h, const char *kind, const char *previous, bool restart, char *out,
                      int32_t size) {
    hc::ini::HandleState *s = hc::ini::State(h);
    if (restart) {
        s->sec_end = 0;
        hc::ini::LineReader r(h, kIniModule);
        if (ErrorCode rc = r.status()) return rc;
        r.LeaveLazily();
        r.Seek(0);
        return ScanSections(r, kind, 0, out, size);
    }
    hc::ini::LineReader r(h, kIniModule, hc::ini::LineReader::From::kKeptBlock);
    if (ErrorCode rc = r.status()) return rc;
    r.LeaveLazily();
    std::string_view raw;
    if (s->sec_end > 0 && s->sec_mark == h->mark &&
        (StillNames(s, s->sec_reads, s->sec_begin, s->sec_end, s->sec_name, s->sec_name_len,
                    previous) ||
         (hc::ini::KeptLine(s, s->sec_begin, s->sec_end, &raw) && IsHeaderOf(raw, previous)))) {
        r.Seek(s->sec_end);
        return ScanSections(r, kind, s->sec_end, out, size);
    }
    s->sec_end = 0;
    r.Seek(h->mark);
    bool found = false;
    int64_t offset = 0;
    if (ErrorCode rc = hc::ini::FindSection(r, previous, &found, &offset)) return rc;
    if (!found) {
        h->mark = r.pos();
        return IfReport(h, kIniModule, __LINE__, INI_ERR_NO_SECTION, Shown(previous), h->path);
    }
    return ScanSections(r, kind, r.pos(), out, size);
}

ErrorCode SectionFromReader(IniFile *h, const char *previous, char *out, int32_t size) {
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        bool restart = previous == nullptr || previous[0] == '\0';
        if (restart) h->mark = 0;
        return NextSection(h, nullptr, previous, restart, out, size);
    });
}

// A hash of the section an enumeration of variables was asked for.
uint64_t SectionKey(const char *section) {
    if (section == nullptr) return 0;
    // Never the unnamed section's 0.
    return hc::ini::Fnv(hc::ini::kFnvStart, section, strlen(section)) | 1;
}

// Keeps the section an enumeration of variables was asked for: its key,
// and its bytes when the name is short.
void KeepSection(hc::ini::HandleState *s, const char *section, uint64_t key) {
    s->var_section = key;
    s->var_section_len = -1;
    if (section == nullptr) return;
    const size_t n = strnlen(section, hc::ini::kKeptSection);
    if (n == hc::ini::kKeptSection) return;
    memcpy(s->var_section_text, section, n);
    s->var_section_len = static_cast<int32_t>(n);
}

// Whether `section` is the one kept (KeepSection): its bytes compared when
// they were kept, its key otherwise.
bool SameSection(const hc::ini::HandleState *s, const char *section) {
    if (section == nullptr) return s->var_section == 0;
    if (s->var_section_len < 0) return s->var_section == SectionKey(section);
    const auto n = static_cast<size_t>(s->var_section_len);
    for (size_t i = 0; i < n; ++i) {
        if (section[i] != s->var_section_text[i]) return false;
    }
    return section[n] == '\0' && s->var_section != 0;
}

// The continuation of IniNextVariable served from the block
// (ServedFromBlock): true, with `out`, `lines` and what the next call
// resumes from set as the reader would, when the variable returned last
// names `previous` there and every line up to the answer lies whole in the
// block and asks for nothing but the copy; false, changing nothing, where a
// reader must serve the call.
bool ServedVariable(IniFile *h, const char *section, const char *previous, char *out,
                    int32_t size) {
    hc::ini::HandleState *s = hc::ini::State(h);
    if (s->var_end <= 0 || s->var_lines != h->lines || !hc::ini::ServedFromBlock(h) ||
        !StillNames(s, s->var_reads, s->var_begin, s->var_end, s->var_name, s->var_name_len,
                    previous) ||
        !SameSection(s, section))
        return false;
    int32_t read = 1;  // the line of `previous`, as the reader counts it
    hc::ini::BlockLine l{};
    for (int64_t at = s->var_end; hc::ini::ServedLine(s, at, &l); at = l.next) {
        ++read;
        if (l.kind == hc::ini::Kind::kBlank || l.kind == hc::ini::Kind::kComment) continue;
        size_t n = 0;
        if (l.kind == hc::ini::Kind::kVariable) {
            // Empty once spaces and tabs are passed over: the text ends at
            // the first byte that is neither when it is a CR or the LF.
            const char *v = l.eq + 1;
            while (*v == ' ' || *v == '\t') ++v;
            if (*v == '\r' || *v == '\n') continue;
            n = static_cast<size_t>(l.eq - l.body);
            if (size <= 0 || n >= static_cast<size_t>(size)) return false;
            memcpy(out, l.body, n);
            out[n] = '\0';
        } else if (size > 0) {
            out[0] = '\0';
        }
        // The lines read, less the one every call takes back (see IniNextVariable).
        h->lines = h->lines > std::numeric_limits<int32_t>::max() - read
                       ? std::numeric_limits<int32_t>::max() - 1
                       : h->lines + read - 1;
        s->logical = l.next;
        s->var_lines = h->lines;
        s->var_reads = s->block_reads;
        if (l.kind == hc::ini::Kind::kHeader) {
            s->var_end = 0;
            s->var_begin = 0;
            s->var_name = 0;
            s->var_name_len = 0;
        } else {
            s->var_end = l.next;
            s->var_begin = at;
            s->var_name = at + (l.body - (s->block + (at - s->block_at)));
            s->var_name_len = static_cast<int64_t>(n);
        }
        return true;
    }
    return false;
}

}  // namespace

namespace hc::ini {

namespace {

// This process's id, without a system call per operation: forgotten in the
// child of every fork(), which glibc tells through pthread_atfork.
std::atomic<pid_t> g_self{0};

void ForgetSelf() {
    g_self.store(0, std::memory_order_relaxed);
}

pid_t Self() {
    static const bool told = pthread_atfork(nullptr, nullptr, ForgetSelf) == 0;
    pid_t me = g_self.load(std::memory_order_relaxed);
    if (me == 0 || !told) {
        me = getpid();
        if (told) g_self.store(me, std::memory_order_relaxed);
    }
    return me;
}

}  // namespace

namespace {

// The block a read at `at` asks for: the rest of the file as its size was
// last seen and one byte more; the block as it is when that size is unknown
// (a change learns it again), kBlock when there is none yet.
size_t BlockWanted(const HandleState *s, int64_t at) {
    if (s->size_hint < 0) return s->block_cap > 0 ? s->block_cap : kBlock;
    const int64_t rest = std::max<int64_t>(s->size_hint - at, 0) + 1;
    if (rest >= static_cast<int64_t>(kBlock)) return kBlock;
    return (static_cast<size_t>(rest) + kBlockStep - 1) / kBlockStep * kBlockStep;
}

}  // namespace

size_t SizeBlock(HandleState *s, int64_t at) {
    const size_t want = BlockWanted(s, at);
    if (want <= s->block_cap) return s->block_cap;
    // Nothing of the old block is kept: the read that asks fills it anew.
    char *grown = static_cast<char *>(malloc(want));
    if (grown == nullptr) throw std::bad_alloc();
    free(s->block);
    s->block = grown;
    s->block_cap = want;
    return want;
}

void LearnSize(HandleState *s, int fd) {
    struct stat st {};
    s->size_hint =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// A child of fork shares the parent's open file description, and with it
// the OFD locks and the file position: the two would take each other's
// locks for their own and interleave their changes. The child's handle gets
// a description of its own for the same file (the same inode, even if the
// name now stands for another) at its first locked operation.
ErrorCode Adopt(IniFile *h, const char *module) {
    HandleState *s = State(h);
    const pid_t me = Self();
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
        // The name may stand for a FIFO by now: never wait on it (the inode
        // check below refuses it), and keep no O_NONBLOCK on the file.
        if (!mine) mine.Reset(open(h->path, mode | O_NONBLOCK));
        if (mine && fcntl(mine.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) mine.Reset();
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
    // An existing file is opened first and told a directory by its status,
    // so that its name is looked up once; a missing one is created for
    // update only once the handle is complete.
    std::unique_ptr<FILE, StreamCloser> file(fopen(path, update != 0 ? "r+e" : "re"));
    const int open_error = file ? 0 : errno;
    struct stat st {};
    const bool known = file && fstat(fileno(file.get()), &st) == 0;
    // A directory that cannot be opened (unreadable, or for writing) is told by its name.
    const bool directory =
        file ? known && S_ISDIR(st.st_mode)
             : open_error != ENOENT && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    if (directory) return CmnErrorReport(kIniModule, __LINE__, INI_ERR_IS_DIRECTORY, path);
    return hc::cmn::Guarded(kIniModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        // Everything the handle needs comes first, so that running out of
        // memory leaves the file alone (neither changed nor created).
        auto *state = static_cast<hc::ini::HandleState *>(calloc(1, sizeof(hc::ini::HandleState)));
        std::unique_ptr<IniFile, HandleDeleter> h(state != nullptr ? &state->pub : nullptr);
        if (!h) return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
        h->path = hc::cmn::StrCopyN(path, SIZE_MAX);
        h->buffer = static_cast<char *>(malloc(INI_BUFFER_SIZE));
        // Only the size of a regular file read under the lock can tell where
        // it ends; a file created here is empty.
        state->size_hint = !file                          ? 0
                           : known && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size)
                                                          : -1;
        // The block now, sized to the file, so that reading the file as
        // opened needs no memory.
        const size_t block = hc::ini::BlockWanted(state, 0);
        state->block = static_cast<char *>(malloc(block));
        if (h->path == nullptr || h->buffer == nullptr || state->block == nullptr ||
            !NameJournal(state, path))
            return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
        state->block_cap = block;
        h->buffer[0] = '\0';
        h->capacity = INI_BUFFER_SIZE;
        h->report = report;

        if (update == 0) {
            if (!file) return 0;  // absent: no handle
        } else if (file) {
            if (!known || (st.st_mode & S_IWUSR) == 0)
                return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_WRITE, path);
        } else {
            int fd =
                open_error == ENOENT ? open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
            if (fd < 0 && open_error == ENOMEM)
                return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
            if (fd < 0) return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);
            struct stat fst {};
            if (fstat(fd, &fst) != 0 || (fst.st_mode & S_IWUSR) == 0) {
                close(fd);
                return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_CANNOT_WRITE, path);
            }
            file.reset(fdopen(fd, "r+"));
            if (!file) {
                close(fd);
                unlink(path);
                return CmnErrorReport(kIniModule, __LINE__, CMN_ERR_NO_MEMORY);
            }
            // A file made here is there after a power loss once a change to it returned.
            (void)hc::ini::SyncFolder(state);
        }
        (void)setvbuf(file.get(), state->stream_buffer, _IOFBF, sizeof state->stream_buffer);
        h->file = file.release();
        KnowStart(h->file);
        state->opener = hc::ini::Self();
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
        // The stream knows whether it may write: no system call.
        const bool written = __fwritable(h->file) != 0;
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
        // From the top, leaving the stream and an enumeration's place alone.
        hc::ini::LineReader r(h, kIniModule, hc::ini::LineReader::From::kStart);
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
    if (previous != nullptr && previous[0] != '\0' && ServedSection(h, previous, out, size))
        return 0;
    return SectionFromReader(h, previous, out, size);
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
        hc::ini::LineReader r(h, kIniModule, hc::ini::LineReader::From::kKeptBlock);
        if (ErrorCode rc = r.status()) return rc;
        r.LeaveLazily();
        return NextVariableName(r, out, size);
    });
}

}  // extern "C"

namespace {

// The reader's part of IniNextVariable, out of line: a call served from the
// block pays nothing of its frame.
[[gnu::noinline]] ErrorCode VariableFromReader(IniFile *h, const char *section,
                                               const char *previous, char *out, int32_t size) {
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
        hc::ini::HandleState *s = hc::ini::State(h);
        const uint64_t key = SectionKey(section);
        // The variable returned is kept, so that the next call goes on right
        // after it (a continuation may not yet see a change made since, as
        // for the section enumerations).
        Span returned;
        auto keep = [&](ErrorCode rc, const hc::ini::Line &line) {
            s->var_end = rc == 0 ? line.end : 0;
            s->var_begin = line.begin;
            KeepSection(s, section, key);
            s->var_lines = h->lines - 1;  // as Lower leaves it
            s->var_name = line.begin + returned.at;
            s->var_name_len = returned.len;
            s->var_reads = s->block_reads;
            return rc;
        };
        hc::ini::Line line;
        if (previous == nullptr) {
            s->var_end = 0;
            hc::ini::LineReader r(h, kIniModule);
            if (ErrorCode rc = hc::ini::RequireSection(r, section)) return rc;
            r.LeaveLazily();
            h->lines = 0;
            return keep(NextVariableName(r, out, size, &line, &returned), line);
        }
        hc::ini::LineReader r(h, kIniModule, hc::ini::LineReader::From::kKeptBlock);
        if (ErrorCode rc = r.status()) return rc;
        r.LeaveLazily();
        auto names_previous = [&](std::string_view raw) {
            const hc::ini::Parts parts = hc::ini::Split(raw.substr(0, hc::ini::TextEnd(raw)));
            return parts.kind == hc::ini::Kind::kVariable && parts.valid && parts.name == previous;
        };
        if (s->var_end > 0 && s->var_section == key && s->var_lines == h->lines) {
            std::string_view raw;
            int64_t resume = s->var_end;
            bool here =
                StillNames(s, s->var_reads, s->var_begin, s->var_end, s->var_name, s->var_name_len,
                           previous) ||
                (hc::ini::KeptLine(s, s->var_begin, s->var_end, &raw) && names_previous(raw));
            if (!here) {
                // Not in the block (another operation read since): the line
                // is looked at in the file, where it must still start a line.
                bool starts = false;
                if (ErrorCode rc = r.StartsLine(s->var_begin, &starts)) return rc;
                bool got = false;
                if (starts) {
                    r.Seek(s->var_begin);
                    if (ErrorCode rc = r.Next(&got, &line)) return rc;
                }
                here = got && line.begin == s->var_begin && names_previous(line.raw);
                resume = line.end;
            }
            if (here) {
                r.Seek(resume);
                Saturating(&h->lines, 1);
                return keep(NextVariableName(r, out, size, &line, &returned), line);
            }
        }
        s->var_end = 0;
        if (ErrorCode rc = hc::ini::RequireSection(r, section)) return rc;
        bool got = false;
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
        return keep(NextVariableName(r, out, size, &line, &returned), line);
    });
}

}  // namespace

extern "C" {

ErrorCode IniNextVariable(IniFile *h, const char *section, const char *previous, char *out,
                          int32_t size) {
    if (NoStream(h) || out == nullptr) return Internal(__LINE__);
    if (previous != nullptr && ServedVariable(h, section, previous, out, size)) return 0;
    return VariableFromReader(h, section, previous, out, size);
}

}  // extern "C"
