// SPDX-License-Identifier: MIT
// Module cmnfile: tests on paths, path texts, directories, copy, move and
// remove, directory listings, line reading and the extent lines.
#include "cmn/cmnfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cmn/cmnboundary_lib.h"
#include "cmn/cmninfo.h"
#include "cmn/cmnproc.h"
#include "cmn/cmnraii_lib.h"
#include "cmn/cmnstr_lib.h"

namespace {

constexpr const char *kModule = "cmnfile";

using HeapText = hc::cmn::HeapPtr<char>;
using hc::cmn::FilePtr;

struct DirCloser {
    void operator()(DIR *d) const noexcept { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

const char *OrEmpty(const char *text) {
    return text != nullptr ? text : "";
}

// A NULL where the result text should go: refused before anything changes.
ErrorCode NoBuffer(int line) {
    return CmnErrorReport(kModule, line, CMN_ERR_INVALID_ARGUMENT);
}

// dir/name as a heap text (the panic exit when memory runs out).
HeapText Joined(const char *dir, const char *name) {
    char *text = nullptr;
    CmnFileJoinMsg(dir, name, &text);
    return HeapText(text);
}

// Appends `path` in single quotes, an embedded quote written as '\'', so
// that the shell takes every character literally.
void AppendQuoted(std::string &cmd, const char *path) {
    cmd += '\'';
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '\'') {
            cmd += "'\\''";
        } else {
            cmd += *p;
        }
    }
    cmd += '\'';
}

// Runs `tool` on the two paths; a failing command is reported with
// `failure`, a shell that did not run or a signal only returned.
ErrorCode RunFileCommand(const char *tool, const char *src, const char *dst, ErrorCode failure,
                         int line) {
    src = OrEmpty(src);
    dst = OrEmpty(dst);
    // "--" ends the options, so a path beginning with "-" stays a path; no
    // terminal on standard input, so the command never stops to ask.
    const std::string cmd = hc::cmn::OrPanic(__LINE__, [&] {
        std::string text = tool;
        text += " -- ";
        AppendQuoted(text, src);
        text += ' ';
        AppendQuoted(text, dst);
        text += " </dev/null";
        return text;
    });
    int status = 0;
    ErrorCode rc = CmnSystem(cmd.c_str(), &status);
    if (rc != 0) return rc;
    if (status != 0) return CmnErrorReport(kModule, line, failure, src, dst);
    return 0;
}

// The characters of one line, read whole whatever its length: CR LF, LF or
// a lone CR ends it. Only a line that begins with one of the keys is kept
// beyond its first ten characters; the rest of any other line is skipped.
// Returns false at the end of the input when no character was read.
bool NextLine(FILE *f, std::string &line) {
    line.clear();
    int c = getc(f);
    if (c == EOF) return false;
    bool keep = true;
    for (; c != EOF && c != '\n'; c = getc(f)) {
        if (c == '\r') {
            int next = getc(f);
            if (next != '\n' && next != EOF) ungetc(next, f);
            break;
        }
        if (keep) {
            line += static_cast<char>(c);
            if (line.size() == 10) keep = line == "VDC_EXTENT" || line == "resolution";
        }
    }
    return true;
}

// Reads a line the way scanf reads it with a format of literal characters,
// white-space directives and %d conversions. The line's own terminator ends
// a number read from it.
class Scanner {
  public:
    explicit Scanner(const std::string &text) : text_(text) {}
    bool Literal(std::string_view lit) {
        if (std::string_view(text_).substr(pos_, lit.size()) != lit) return false;
        pos_ += lit.size();
        return true;
    }
    // A blank in the format: any amount of white space, none included.
    void Blanks() {
        while (pos_ < text_.size() && isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // %d: white space, a sign, digits. A number beyond the int range fails
    // (scanf's behaviour there is undefined) and stores nothing.
    bool Int(int *out) {
        const char *start = text_.c_str() + pos_;
        const char *end = start;
        int64_t value = 0;
        if (CmnStrDecimal(start, hc::cmn::kIntBits, CMN_DECIMAL_FAIL, &value, &end) == 0)
            return false;
        *out = static_cast<int>(value);
        pos_ += static_cast<size_t>(end - start);
        return true;
    }

  private:
    const std::string &text_;
    size_t pos_ = 0;
};

// "VDC_EXTENT(%d,%d,%d,%d)": stops at the first mismatch, keeping what it set.
void ParseExtent(const std::string &line, int *v) {
    Scanner s(line);
    if (!s.Literal("VDC_EXTENT(")) return;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !s.Literal(",")) return;
        if (!s.Int(&v[i])) return;
    }
}

// "resolution = %d".
void ParseResolution(const std::string &line, int *res) {
    Scanner s(line);
    if (!s.Literal("resolution")) return;
    s.Blanks();
    if (!s.Literal("=")) return;
    s.Int(res);
}

}  // namespace

extern "C" {

int CmnFileIsDir(const char *path) {
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int CmnFileAccess(const char *path, int mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return access(path, mode) == 0 ? 0 : -1;
}

int CmnFileAccessIn(const char *dir, const char *name, int mode) {
    HeapText path = Joined(dir, name);
    return CmnFileAccess(path.get(), mode);
}

ErrorCode CmnFileOpenDir(const char *path, DIR **dir) {
    if (dir == nullptr) return CMN_ERR_CANNOT_OPEN;
    *dir = path != nullptr ? opendir(path) : nullptr;
    return *dir != nullptr ? 0 : CMN_ERR_CANNOT_OPEN;
}

ErrorCode CmnFileListDir(const char *path, int mode, StringList **list) {
    DIR *raw = nullptr;
    if (list == nullptr || CmnFileOpenDir(path, &raw) != 0) return CMN_ERR_CANNOT_OPEN;
    DirPtr dir(raw);
    // Appending behind the last node found so far keeps a large directory
    // linear: the list is not walked again for every name.
    StringList **tail = list;
    while (*tail != nullptr) tail = &(*tail)->next;
    while (const struct dirent *entry = readdir(dir.get())) {
        HeapText full = Joined(path, entry->d_name);
        if (CmnFileIsDir(full.get()) == 1 || CmnFileAccess(full.get(), mode) != 0) continue;
        CmnStrAppend(tail, entry->d_name);  // a failure is reported there; go on
        if (*tail != nullptr) tail = &(*tail)->next;
    }
    return 0;
}

ErrorCode CmnFileMakeDir(const char *path, mode_t mode) {
    if (CmnFileIsDir(path) == 1) return 0;
    if (path != nullptr && mkdir(path, mode) == 0) return 0;
    return CmnErrorReport(kModule, __LINE__, CMN_ERR_MAKE_DIR, OrEmpty(path));
}

ErrorCode CmnFileCopy(const char *src, const char *dst) {
    return RunFileCommand("cp", src, dst, CMN_ERR_COPY_FILE, __LINE__);
}

ErrorCode CmnFileMove(const char *src, const char *dst) {
    return RunFileCommand("mv", src, dst, CMN_ERR_MOVE_FILE, __LINE__);
}

ErrorCode CmnFileRemove(const char *path) {
    path = OrEmpty(path);
    if (remove(path) != 0) CmnErrorSystem(path);
    return 0;
}

ErrorCode CmnFileBaseName(const char *path, char *dst) {
    if (dst == nullptr) return NoBuffer(__LINE__);
    path = OrEmpty(path);
    const char *slash = strrchr(path, '/');
    const char *base = slash != nullptr ? slash + 1 : path;
    memmove(dst, base, strlen(base) + 1);
    return 0;
}

ErrorCode CmnFileDirName(const char *path, char *dst) {
    if (dst == nullptr) return NoBuffer(__LINE__);
    path = OrEmpty(path);
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        memcpy(dst, ".", 2);
        return 0;
    }
    const size_t len = static_cast<size_t>(slash - path);
    memmove(dst, path, len);
    dst[len] = '\0';
    return 0;
}

ErrorCode CmnFileCutExt(char *path) {
    if (path == nullptr) return 0;
    const size_t len = strlen(path);
    if (len == 0 || path[len - 1] == '/') return 0;
    if (path[len - 1] == '.') {
        path[len - 1] = '\0';
        return 0;
    }
    for (size_t i = len - 1; i-- > 0;) {
        if (path[i] == '/') return 0;
        if (path[i] == '.') {
            path[i] = '\0';
            return 0;
        }
    }
    return 0;
}

char *CmnFileJoin(const char *a, const char *b, char *dst) {
    if (dst == nullptr) return nullptr;
    a = OrEmpty(a);
    b = OrEmpty(b);
    const size_t la = strlen(a);
    // The second part moves first: the first may be dst itself.
    memmove(dst + la + 1, b, strlen(b) + 1);  // with b's terminator
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the text ends after b
    memmove(dst, a, la);
    dst[la] = '/';
    return dst;
}

char *CmnFileAddPart(char *dst, const char *b) {
    if (dst == nullptr) return nullptr;
    b = OrEmpty(b);
    const size_t ld = strlen(dst);
    memmove(dst + ld + 1, b, strlen(b) + 1);
    dst[ld] = '/';
    return dst;
}

ErrorCode CmnFileJoinMsg(const char *a, const char *b, char **msg) {
    CmnMsgAppend(msg, "%s/%s", OrEmpty(a), OrEmpty(b));
    return 0;
}

char *CmnFileReadLine(char *buf, int size, FILE *file) {
    if (buf == nullptr || size <= 0) return nullptr;
    buf[0] = '\0';
    if (file == nullptr) return nullptr;
    int stored = 0;
    while (stored < size - 1) {
        int c = getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc(file);
            if (next != '\n' && next != EOF) ungetc(next, file);
            c = '\n';
        }
        buf[stored++] = static_cast<char>(c);
        buf[stored] = '\0';
        if (c == '\n') break;
    }
    return stored > 0 ? buf : nullptr;
}

void CmnFileReadExtent(const char *path, int *x1, int *y1, int *x2, int *y2, int *res) {
    int v[5] = {0, 0, 0, 0, 0};
    if (path != nullptr) {
        if (FilePtr f{fopen(path, "r")}) {
            hc::cmn::OrPanic(__LINE__, [&] {
                std::string line;
                while (NextLine(f.get(), line)) {
                    if (line.starts_with("VDC_EXTENT")) {
                        ParseExtent(line, v);
                    } else if (line.starts_with("resolution")) {
                        ParseResolution(line, &v[4]);
                    }
                }
            });
        }
    }
    int *const out[5] = {x1, y1, x2, y2, res};
    for (int i = 0; i < 5; ++i) {
        if (out[i] != nullptr) *out[i] = v[i];
    }
}

}  // extern "C"
