// SPDX-License-Identifier: MIT
// Module cmdutil: text and file helpers for command material: stripping
// line ends, removing repeated keys from a command text, and copying the
// tail of a file (a data file without its header block).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd/cmdutil.h"
#include "cmn/cmnraii_lib.h"

namespace {

using hc::cmn::FilePtr;
using hc::cmn::HeapPtr;

constexpr const char *kModule = "cmdutil";

// Smallest buffer of CmdCopyFileTail.
constexpr size_t kCopyBuffer = 65535;

// The parameters of a key in a command text: a token that begins with a
// double quote runs on to the token that ends with one.
struct Tokens {
    char *text;
    size_t pos = 0;
    explicit Tokens(char *t) : text(t) {}
    // Next token start and length; false at the end.
    bool Next(size_t *start, size_t *len) {
        while (text[pos] == ' ') ++pos;
        if (text[pos] == '\0') return false;
        *start = pos;
        while (text[pos] != '\0' && text[pos] != ' ') ++pos;
        *len = pos - *start;
        return true;
    }
    void SkipParameter() {
        size_t s = 0, n = 0;
        if (!Next(&s, &n)) return;
        if (text[s] != '"' || (n >= 2 && text[s + n - 1] == '"')) return;
        while (Next(&s, &n)) {
            if (text[s + n - 1] == '"') return;
        }
    }
    // Start of the next token, or the end of the text.
    size_t NextStart() {
        size_t p = pos;
        while (text[p] == ' ') ++p;
        return p;
    }
};

struct Unit {
    size_t start;  // offset of the key's "-"
    size_t end;    // offset of the next token (or the end of the text)
    size_t def;    // index of the definition in teaching order
};

}  // namespace

extern "C" void CmdStripLineEnds(char *text) {
    if (text == nullptr) return;
    char *w = text;
    for (const char *r = text; *r != '\0'; ++r) {
        if (*r != '\r' && *r != '\n') *w++ = *r;
    }
    *w = '\0';
}

extern "C" ErrorCode CmdRemoveRepeated(OptionTable *table, char *text) {
    if (text == nullptr) return 0;
    if (table == nullptr) return CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
    const size_t len = std::strlen(text);
    HeapPtr<char> copy(static_cast<char *>(std::malloc(len + 1)));
    if (!copy) return CMN_ERR_NO_MEMORY;
    std::memcpy(copy.get(), text, len + 1);

    size_t ndefs = 0;
    for (OptionSpec *d = table->specs; d != nullptr; d = d->next, ++ndefs) d->occur = 0;

    size_t ntokens = 0;
    {
        Tokens t(copy.get());
        size_t s = 0, n = 0;
        while (t.Next(&s, &n)) ++ntokens;
    }
    if (ntokens == 0) return 0;
    HeapPtr<Unit> units(static_cast<Unit *>(std::malloc(ntokens * sizeof(Unit))));
    if (!units) return CMN_ERR_NO_MEMORY;

    // Every key is found by the same name comparison the parser uses, so a
    // repeated key counts and is removed whatever its spelling. A token that
    // is no taught key leaves the text as it was.
    size_t nunits = 0;
    Tokens t(copy.get());
    size_t s = 0, n = 0;
    while (t.Next(&s, &n)) {
        if (copy.get()[s] != '-') return CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
        const char saved = copy.get()[s + n];
        copy.get()[s + n] = '\0';
        size_t index = 0;
        OptionSpec *def = table->specs;
        for (; def != nullptr; def = def->next, ++index) {
            if (def->name != nullptr && CmdSameName(copy.get() + s + 1, def->name) == 0) break;
        }
        copy.get()[s + n] = saved;
        if (def == nullptr) return CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
        ++def->occur;
        for (int32_t k = 0; k < def->nparam; ++k) t.SkipParameter();
        units.get()[nunits++] = Unit{s, t.NextStart(), index};
    }

    HeapPtr<int32_t> removed(static_cast<int32_t *>(std::calloc(ndefs, sizeof(int32_t))));
    if (!removed) return CMN_ERR_NO_MEMORY;
    HeapPtr<OptionSpec *> defs(static_cast<OptionSpec **>(std::malloc(ndefs * sizeof(void *))));
    if (!defs) return CMN_ERR_NO_MEMORY;
    size_t k = 0;
    for (OptionSpec *d = table->specs; d != nullptr; d = d->next) defs.get()[k++] = d;

    // The text before the first key stays; each removed key goes with its
    // parameters and the blanks after them; the last occurrence stays.
    size_t w = units.get()[0].start;
    for (size_t u = 0; u < nunits; ++u) {
        const Unit &unit = units.get()[u];
        const OptionSpec *d = defs.get()[unit.def];
        if (d->nparam >= 0 && removed.get()[unit.def] < d->occur - 1) {
            ++removed.get()[unit.def];
            continue;
        }
        std::memmove(text + w, copy.get() + unit.start, unit.end - unit.start);
        w += unit.end - unit.start;
    }
    text[w] = '\0';
    return 0;
}

extern "C" ErrorCode CmdCopyFileTail(const char *path, const char *target, int64_t skip) {
    if (path == nullptr || target == nullptr || skip < 0) {
        return CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
    }
    FilePtr in(std::fopen(path, "rb"));
    if (!in) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);
    // Opening the source itself as the target would empty it before the copy.
    struct stat src_st {};
    struct stat dst_st {};
    if (fstat(fileno(in.get()), &src_st) == 0 && stat(target, &dst_st) == 0 &&
        src_st.st_dev == dst_st.st_dev && src_st.st_ino == dst_st.st_ino) {
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, target);
    }
    FilePtr out(std::fopen(target, "wb"));
    if (!out) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, target);

    // The skipped head is read through the same buffer in pieces, so a large
    // skip needs no buffer of its own size.
    HeapPtr<char> buf(static_cast<char *>(std::malloc(kCopyBuffer)));
    if (!buf) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    for (uint64_t left = static_cast<uint64_t>(skip); left > 0;) {
        const size_t want = left < kCopyBuffer ? static_cast<size_t>(left) : kCopyBuffer;
        const size_t got = std::fread(buf.get(), 1, want, in.get());
        if (got != want) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
        left -= got;
    }
    for (;;) {
        const size_t got = std::fread(buf.get(), 1, kCopyBuffer, in.get());
        if (got == 0) break;
        if (std::fwrite(buf.get(), 1, got, out.get()) != got) {
            return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_WRITE, target);
        }
    }
    if (std::ferror(in.get())) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
    // Data still buffered is only written by the close; its failure is a
    // failed copy.
    if (std::fclose(out.release()) != 0) {
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_WRITE, target);
    }
    return 0;
}
