// SPDX-License-Identifier: MIT
// Module iniutil: the line reader and classification, the searches that work
// from the stream's position (section, entry, variable), and the plain line
// helpers.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "cmn/cmnboundary_lib.h"
#include "ini/iniutil.h"
#include "ini/iniutil_local.h"

namespace hc::ini {

namespace {

// A copy of a line's text for a message (the text may hold no terminator).
std::string Shown(std::string_view text) {
    return std::string(text);
}

}  // namespace

size_t TextEnd(std::string_view raw) {
    const void *cr = memchr(raw.data(), '\r', raw.size());
    if (cr != nullptr) return static_cast<size_t>(static_cast<const char *>(cr) - raw.data());
    return !raw.empty() && raw.back() == '\n' ? raw.size() - 1 : raw.size();
}

Parts Split(std::string_view text) {
    Parts parts;
    const char *b = text.data();
    const char *end = b + text.size();
    while (b < end && *b == ' ') ++b;
    if (b == end) return parts;
    const auto n = static_cast<size_t>(end - b);
    parts.body = std::string_view(b, n);
    switch (*b) {
        case '#':
            parts.kind = Kind::kComment;
            parts.valid = true;
            break;
        case '[': {
            parts.kind = Kind::kHeader;
            const auto *close =
                n > 1 ? static_cast<const char *>(memchr(b + 1, ']', n - 1)) : nullptr;
            if (close == nullptr) break;
            parts.valid = true;
            parts.name = std::string_view(b + 1, static_cast<size_t>(close - b - 1));
            break;
        }
        default: {
            parts.kind = Kind::kVariable;
            const auto *eq = static_cast<const char *>(memchr(b, '=', n));
            if (eq == nullptr) break;
            parts.valid = true;
            parts.name = std::string_view(b, static_cast<size_t>(eq - b));
            parts.value = std::string_view(eq + 1, static_cast<size_t>(end - eq - 1));
            break;
        }
    }
    return parts;
}

bool KeptLine(const HandleState *s, int64_t begin, int64_t end, std::string_view *raw) {
    const int64_t block_end = s->block_at + static_cast<int64_t>(s->block_len);
    if (s->block_len == 0 || begin < s->block_at || end > block_end || end <= begin) return false;
    const char *p = s->block + (begin - s->block_at);
    if (begin > s->block_at && p[-1] != '\n') return false;
    *raw = std::string_view(p, static_cast<size_t>(end - begin));
    return raw->back() == '\n' || end == block_end;
}

#if defined(__GLIBC__)
// glibc computes a read stream's position from these fields alone, and asks
// the system only when it does not know its offset (-1): a stream whose
// fields are all as they were stands where it stood, however it got there.
void TakeMark(FILE *f, StreamMark *m) {
    if (f->_offset < 0) {
        m->file = nullptr;
        return;
    }
    *m = {f,
          f->_flags,
          f->_mode,
          f->_IO_read_ptr,
          f->_IO_read_end,
          f->_IO_write_base,
          f->_IO_write_ptr,
          f->_IO_buf_base,
          static_cast<int64_t>(f->_offset)};
}

#else
// Elsewhere the stream is asked every time.
void TakeMark(FILE *, StreamMark *m) {
    m->file = nullptr;
}
#endif

LineReader::LineReader(IniFile *h, const char *module, From from)
    : h_(h), s_(State(h)), module_(module), lock_(h, kNoLock, module) {
    if (from == From::kStart) {
        end_ = End::kNone;
        (void)Acquire();
        return;
    }
    // Where the library left the stream it stands still, unless the
    // program moved it since: the stream is asked only then.
    off_t at = static_cast<off_t>(s_->stream_at);
    if (!Unmoved(h_->file, s_->mark)) at = ftello(h_->file);
    if (at < 0) {
        end_ = End::kNone;
        status_ = ReadFailed(__LINE__);
        return;
    }
    const bool kept = s_->pending && at == s_->stream_at;
    parked_ = kept && at == kPark;
    pos_ = kept ? s_->logical : at;
    // The block the position was left in, unless another operation read since.
    if (from == From::kKeptBlock && kept && s_->place_reads == s_->block_reads) {
        // A lock the handle holds was taken before the block was read.
        holds_ = s_->lock != kNoLock;
        return;
    }
    if (Acquire() != 0) {
        end_ = End::kNone;
        return;
    }
    // A position kept from an earlier reading may no longer start a line.
    if (kept && (status_ = Resync()) != 0) end_ = End::kNone;
}

// Moves the stream to `at`, remembering how it stands there.
void LineReader::Leave(int64_t at) {
    if (fseeko(h_->file, static_cast<off_t>(at), SEEK_SET) != 0) {
        s_->mark.file = nullptr;
        s_->pending = false;
        return;
    }
    s_->stream_at = at;
    TakeMark(h_->file, &s_->mark);
}

LineReader::~LineReader() {
    switch (end_) {
        case End::kSeek:
            if (h_->file != nullptr) Leave(pos_);
            s_->pending = false;
            break;
        case End::kLazy:
            if (h_->file == nullptr) break;
            s_->logical = pos_;
            s_->pending = true;
            s_->place_reads = s_->block_reads;
            if (parked_) break;  // the library's own operations never move it
            // A stream that may write is never parked (a program writing
            // through it unmoved would write far beyond the end): it stands
            // at the place itself, which a program's seek there keeps.
            if (ChangeLock(h_) == kShared) {
                Leave(kPark);
                if (s_->pending) break;
                s_->pending = true;  // a filesystem that cannot seek so far
            }
            Leave(pos_);
            break;
        case End::kNone:
            break;
    }
}

ErrorCode LineReader::ReadFailed(int line) {
    return CmnErrorReport(module_, line, CMN_ERR_CANNOT_READ, h_->path);
}

// Takes the shared lock (unless the handle holds one) and forgets the block:
// what is read from now on is the file as it is under the lock.
ErrorCode LineReader::Acquire() {
    if ((status_ = lock_.Acquire(kShared)) != 0) return status_;
    holds_ = true;
    s_->block_len = 0;
    s_->block_eof = false;
    return 0;
}

// Where to read a block that must hold `at`: from `at`, or from the header
// the section enumeration returned last when it lies not far before (the
// lines of its section read in between), so that the enumeration's next call
// finds it in the block.
int64_t LineReader::ReadFrom(int64_t at) const {
    constexpr int64_t kNear = static_cast<int64_t>(kBlock / 4);
    if (s_->sec_end > 0 && s_->sec_begin < at && s_->sec_end <= at + 1 &&
        at - s_->sec_begin <= kNear)
        return s_->sec_begin;
    return at;
}

// Once the lock is taken anew, a position found in a block read under an
// earlier one may no longer start a line: it then stands for the next one.
ErrorCode LineReader::Resync() {
    if (pos_ <= 0) return 0;
    if (ErrorCode rc = Fill(ReadFrom(pos_ - 1))) return rc;
    auto from = static_cast<size_t>(pos_ - 1 - s_->block_at);
    if (s_->block_len <= from || s_->block[from] == '\n') return 0;
    ++from;
    for (;;) {
        const void *nl =
            s_->block_len > from ? memchr(s_->block + from, '\n', s_->block_len - from) : nullptr;
        if (nl != nullptr) {
            pos_ = s_->block_at + (static_cast<const char *>(nl) + 1 - s_->block);
            return 0;
        }
        const int64_t end = s_->block_at + static_cast<int64_t>(s_->block_len);
        if (s_->block_eof) {
            pos_ = end;
            return 0;
        }
        if (ErrorCode rc = Fill(end)) return rc;
        from = 0;
    }
}

size_t TextOf(HandleState *s, const char *p, size_t n) {
    const auto from = static_cast<size_t>(p - s->block);
    if (from >= s->cr_from && from + n <= s->cr_at) return p[n - 1] == '\n' ? n - 1 : n;
    if (from < s->cr_from || from > s->cr_at) {
        const void *cr = memchr(p, '\r', s->block_len - from);
        s->cr_from = from;
        s->cr_at = cr != nullptr ? static_cast<size_t>(static_cast<const char *>(cr) - s->block)
                                 : s->block_len;
    }
    if (s->cr_at < from + n) return s->cr_at - from;
    return n > 0 && p[n - 1] == '\n' ? n - 1 : n;
}

namespace {

// Where the first line from `at` on that a search for the section *wanted
// must read starts: past the whole lines of the block that are not headers
// and the valid headers of other names, up to a header that is indented,
// invalid or of that name (read and judged there), or the block's last line.
// NULL `wanted`: up to the first header of any kind.
int64_t PastOtherSections(const HandleState *s, int64_t at, const std::string_view *wanted) {
    const int64_t end = s->block_at + static_cast<int64_t>(s->block_len);
    if (at < s->block_at || at >= end) return at;
    const char *start = s->block + (at - s->block_at);
    const char *stop = s->block + s->block_len;
    const char *p = start;     // a line start: the last one passed to
    const char *cr = nullptr;  // the first CR from some header on, or stop
    for (const char *from = start;;) {
        const auto *open =
            static_cast<const char *>(memchr(from, '[', static_cast<size_t>(stop - from)));
        if (open == nullptr) {
            // None in the block: on to its last line, which is read whole.
            const void *nl = memrchr(p, '\n', static_cast<size_t>(stop - p));
            if (nl != nullptr) p = static_cast<const char *>(nl) + 1;
            break;
        }
        if (open != p && open[-1] != '\n') {
            const char *line = open;
            while (line > p && line[-1] == ' ') --line;
            if (line == p || line[-1] == '\n') {
                p = line;  // indented: the header is judged by the reader
                break;
            }
            from = open + 1;  // a '[' inside a line
            continue;
        }
        p = open;
        if (wanted == nullptr) break;
        const auto *nl =
            static_cast<const char *>(memchr(open, '\n', static_cast<size_t>(stop - open)));
        if (nl == nullptr) break;  // not whole in the block
        const auto *close =
            static_cast<const char *>(memchr(open + 1, ']', static_cast<size_t>(nl - open - 1)));
        if (close == nullptr) break;  // invalid
        // A CR before the ']' ends the line's text first: invalid too.
        if (cr == nullptr || cr < open) {
            cr = static_cast<const char *>(memchr(open, '\r', static_cast<size_t>(stop - open)));
            if (cr == nullptr) cr = stop;
        }
        if (cr < close) break;
        const auto len = static_cast<size_t>(close - open - 1);
        // Names that differ often share their beginning: the last byte first.
        if (len == wanted->size() && (len == 0 || open[len] == (*wanted)[len - 1]) &&
            memcmp(open + 1, wanted->data(), len) == 0)
            break;
        p = from = nl + 1;
    }
    return s->block_at + (p - s->block);
}

}  // namespace

int64_t PastNonHeaders(const HandleState *s, int64_t at) {
    return PastOtherSections(s, at, nullptr);
}

void LineReader::Emit(std::string_view raw, bool in_block, Line *line) {
    line->raw = raw;
    line->text = in_block ? TextOf(s_, raw.data(), raw.size()) : TextEnd(raw);
    line->begin = pos_;
    pos_ += static_cast<int64_t>(raw.size());
    line->end = pos_;
}

// Reads the block that starts at `at` (the lock is held).
ErrorCode LineReader::Fill(int64_t at) {
    s_->block_at = at;
    s_->block_len = 0;
    s_->block_eof = false;
    const size_t size = SizeBlock(s_, at);
    ++s_->block_reads;
    s_->cr_from = std::numeric_limits<size_t>::max();  // nothing known
    s_->cr_at = 0;
    const int fd = fileno(h_->file);
    while (s_->block_len < size) {
        ssize_t got = pread(fd, s_->block + s_->block_len, size - s_->block_len,
                            static_cast<off_t>(at) + static_cast<off_t>(s_->block_len));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            s_->block_len = 0;
            return ReadFailed(__LINE__);
        }
        if (got == 0) {
            s_->block_eof = true;
            s_->size_hint = at + static_cast<int64_t>(s_->block_len);
            break;
        }
        s_->block_len += static_cast<size_t>(got);
        // Under the lock no change of the library's is under way: a read
        // that stops short at the size last seen has met the end.
        if (s_->block_len < size && at + static_cast<int64_t>(s_->block_len) == s_->size_hint) {
            s_->block_eof = true;
            break;
        }
    }
    if (!s_->block_eof && size < kBlock) LearnSize(s_, fd);
    return 0;
}

ErrorCode LineReader::StartsLine(int64_t at, bool *starts) {
    *starts = true;
    if (at <= 0) return 0;
    const int64_t end = s_->block_at + static_cast<int64_t>(s_->block_len);
    if (s_->block_len == 0 || at - 1 < s_->block_at || at - 1 >= end) {
        if (!holds_) {
            if (ErrorCode rc = Acquire()) return rc;
        }
        if (ErrorCode rc = Fill(at - 1)) return rc;
        if (s_->block_len == 0) {
            *starts = false;  // the file ends before it
            return 0;
        }
    }
    *starts = s_->block[at - 1 - s_->block_at] == '\n';
    return 0;
}

void LineReader::SkipNonHeaders() {
    pos_ = PastNonHeaders(s_, pos_);
}

ErrorCode LineReader::Next(bool *got, Line *line) {
    // Most lines lie whole in the block.
    const auto off = static_cast<uint64_t>(pos_ - s_->block_at);
    if (pos_ >= s_->block_at && off < s_->block_len) {
        const char *p = s_->block + off;
        const void *nl = memchr(p, '\n', s_->block_len - off);
        if (nl != nullptr) {
            Emit(std::string_view(p, static_cast<size_t>(static_cast<const char *>(nl) + 1 - p)),
                 true, line);
            *got = true;
            return 0;
        }
    }
    *got = false;
    bool spilled = false;
    spill_.clear();
    int64_t at = pos_;  // where the part of the line not yet seen starts
    for (;;) {
        const int64_t end = s_->block_at + static_cast<int64_t>(s_->block_len);
        if (at >= s_->block_at && at <= end && (s_->block_len > 0 || s_->block_eof)) {
            const char *p = s_->block + (at - s_->block_at);
            const auto n = static_cast<size_t>(end - at);
            const void *nl = n > 0 ? memchr(p, '\n', n) : nullptr;
            // A block kept from an earlier call says nothing of where the file ends now.
            if (nl != nullptr || (s_->block_eof && holds_)) {
                const size_t len =
                    nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) + 1 - p) : n;
                if (spilled) {
                    spill_.append(p, len);
                    Emit(spill_, false, line);
                } else if (len > 0) {
                    Emit(std::string_view(p, len), true, line);
                } else {
                    return 0;  // the end of the file
                }
                *got = true;
                return 0;
            }
            if (holds_ && !spilled && at > s_->block_at) {
                // The line goes on beyond the block: read again from its start.
                const int64_t from = ReadFrom(at);
                if (from == s_->block_at) {
                    if (ErrorCode rc = Fill(at)) return rc;
                } else if (ErrorCode rc = Fill(from)) {
                    return rc;
                }
                continue;
            }
            if (holds_) {
                // A line longer than a block: kept aside while it goes on.
                spill_.append(p, n);
                spilled = true;
                at = end;
            }
        }
        if (!holds_) {
            // The rest must come from the file: under the lock, whole, from
            // the line's start.
            if (ErrorCode rc = Acquire()) return rc;
            if (ErrorCode rc = Resync()) return rc;
            spill_.clear();
            spilled = false;
            at = pos_;
            continue;
        }
        if (ErrorCode rc = Fill(at)) return rc;
    }
}

ErrorCode FindSection(LineReader &r, const char *section, bool *found, int64_t *offset) {
    *found = false;
    if (section == nullptr) {
        *offset = 0;
        r.Seek(0);
        *found = true;
        return 0;
    }
    const std::string_view wanted(section);
    const HandleState *s = State(r.handle());
    for (;;) {
        // Most headers in the way are passed over in the block without a line.
        r.Seek(PastOtherSections(s, r.pos(), &wanted));
        *offset = r.pos();
        bool got = false;
        Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        if (!got) return 0;
        // Headers by their first byte: most lines are not one.
        if (line.raw[0] != '[' && line.raw[0] != ' ') continue;
        const Parts parts = Split(line.Text());
        if (parts.kind != Kind::kHeader) continue;
        if (!parts.valid) {
            return IfReport(r.handle(), r.module(), __LINE__, INI_ERR_INVALID_LINE,
                            Shown(line.Text()).c_str());
        }
        if (parts.name == wanted) {
            *found = true;
            return 0;
        }
    }
}

ErrorCode FindVariable(LineReader &r, const char *name, bool *found, char **value, bool copy) {
    IniFile *h = r.handle();
    *found = false;
    if (value != nullptr) *value = nullptr;
    const std::string_view wanted(name);
    int64_t resume = r.pos();
    ErrorCode result = 0;
    for (;;) {
        bool got = false;
        Line line;
        if (ErrorCode rc = r.Next(&got, &line)) return rc;
        if (!got) break;
        const Parts parts = Split(line.Text());
        if (parts.kind == Kind::kBlank || parts.kind == Kind::kComment) continue;
        if (parts.kind == Kind::kHeader) break;
        if (!parts.valid) {
            result =
                IfReport(h, r.module(), __LINE__, INI_ERR_INVALID_LINE, Shown(line.Text()).c_str());
            break;
        }
        if (parts.name != wanted) {
            resume = line.end;
            continue;
        }
        resume = line.begin;
        *found = true;
        if (!copy) break;
        const std::string_view text = parts.value;
        if (text.size() >= static_cast<size_t>(h->capacity)) {
            // The buffer keeps its old content when it cannot grow.
            if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                *found = false;
                result = CMN_ERR_NO_MEMORY;
                break;
            }
            auto *grown = static_cast<char *>(realloc(h->buffer, text.size() + 1));
            if (grown == nullptr) {
                *found = false;
                result = CMN_ERR_NO_MEMORY;
                break;
            }
            h->buffer = grown;
            h->capacity = static_cast<int32_t>(text.size() + 1);
        }
        memcpy(h->buffer, text.data(), text.size());
        h->buffer[text.size()] = '\0';
        if (value != nullptr) *value = h->buffer;
        break;
    }
    r.Seek(resume);
    return result;
}

ErrorCode NextEntryView(LineReader &r, std::string_view *name, std::string_view *value, bool *got) {
    *got = false;
    for (;;) {
        bool have = false;
        Line line;
        if (ErrorCode rc = r.Next(&have, &line)) return rc;
        if (!have) return 0;
        const Parts parts = Split(line.Text());
        if (parts.kind == Kind::kBlank || parts.kind == Kind::kComment) continue;
        if (parts.kind == Kind::kHeader) return 0;
        if (!parts.valid) {
            return IfReport(r.handle(), r.module(), __LINE__, INI_ERR_INVALID_LINE,
                            Shown(line.Text()).c_str());
        }
        std::string_view text = parts.value;
        size_t first = 0;
        while (first < text.size() && text[first] == ' ') ++first;
        text.remove_prefix(first);
        *name = parts.name;
        *value = text;
        *got = true;
        return 0;
    }
}

ErrorCode NextEntry(LineReader &r, std::string *name, std::string *value, bool *got) {
    std::string_view key, text;
    if (ErrorCode rc = NextEntryView(r, &key, &text, got)) return rc;
    if (*got) {
        name->assign(key);
        value->assign(text);
    }
    return 0;
}

ErrorCode RequireSection(LineReader &r, const char *section, int64_t *offset) {
    bool found = false;
    int64_t at = 0;
    if (ErrorCode rc = SectionFromStart(r, section, &found, &at)) return rc;
    if (!found) {
        IniFile *h = r.handle();
        return IfReport(h, r.module(), __LINE__, INI_ERR_NO_SECTION, Shown(section), h->path);
    }
    if (offset != nullptr) *offset = at;
    return 0;
}

}  // namespace hc::ini

namespace {

using hc::ini::kUtilModule;
using hc::ini::NoStream;

// The internal error as this module reports it.
ErrorCode Internal(int line) {
    return CmnErrorReport(kUtilModule, line, INI_ERR_INTERNAL);
}

// A listing's call is served from the block while the lines it reads lie
// whole there and ask for nothing but their copy (ServedFromBlock): true
// when it was; false where the reader takes over, from the line this
// stopped at.
inline bool ServedEntry(IniFile *h, char *name, int32_t name_size, char *value,
                        int32_t value_size) {
    if (!hc::ini::ServedFromBlock(h)) return false;
    hc::ini::HandleState *s = hc::ini::State(h);
    hc::ini::BlockLine l{};
    for (int64_t at = s->logical; hc::ini::ServedLine(s, at, &l); at = l.next) {
        if (l.kind == hc::ini::Kind::kVariable) {
            const char *line = s->block + (at - s->block_at);
            // A line within the stretch known to hold no CR ends its text at its LF.
            const auto from = static_cast<size_t>(line - s->block);
            const char *text_end =
                from >= s->cr_from && static_cast<size_t>(l.nl - s->block) < s->cr_at
                    ? l.nl
                    : line + hc::ini::TextOf(s, line, static_cast<size_t>(l.nl + 1 - line));
            const char *v = l.eq + 1;  // no CR before the '=': the text goes on past it
            while (v < text_end && *v == ' ') ++v;
            const auto name_len = static_cast<size_t>(l.eq - l.body);
            const auto value_len = static_cast<size_t>(text_end - v);
            if (name_size <= 0 || value_size <= 0 || name_len >= static_cast<size_t>(name_size) ||
                value_len >= static_cast<size_t>(value_size))
                return false;
            memcpy(name, l.body, name_len);
            name[name_len] = '\0';
            memcpy(value, v, value_len);
            value[value_len] = '\0';
            s->logical = l.next;
            return true;
        }
        s->logical = l.next;
        if (l.kind == hc::ini::Kind::kHeader) return true;
    }
    return false;
}

// The reader's part of IniNextEntry, out of line: a call served from the
// block pays nothing of its frame.
[[gnu::noinline]] ErrorCode EntryFromReader(IniFile *h, char *name, int32_t name_size, char *value,
                                            int32_t value_size) {
    return hc::cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::LineReader r(h, kUtilModule, hc::ini::LineReader::From::kKeptBlock);
        if (ErrorCode rc = r.status()) return rc;
        r.LeaveLazily();
        std::string_view key, text;
        bool got = false;
        if (ErrorCode rc = hc::ini::NextEntryView(r, &key, &text, &got)) return rc;
        if (!got) return 0;
        if (key.size() >= static_cast<size_t>(std::max<int32_t>(name_size, 0)) ||
            text.size() >= static_cast<size_t>(std::max<int32_t>(value_size, 0))) {
            return hc::ini::IfReport(h, kUtilModule, __LINE__, INI_ERR_NO_SPACE);
        }
        memcpy(name, key.data(), key.size());
        name[key.size()] = '\0';
        memcpy(value, text.data(), text.size());
        value[text.size()] = '\0';
        return 0;
    });
}

}  // namespace

extern "C" {

ErrorCode IniFindSection(IniFile *h, const char *section, int32_t *found, int64_t *offset) {
    if (NoStream(h)) return Internal(__LINE__);
    return hc::cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        hc::ini::LineReader r(h, kUtilModule);
        if (ErrorCode rc = r.status()) return rc;
        bool hit = false;
        int64_t at = 0;
        ErrorCode rc = hc::ini::FindSection(r, section, &hit, &at);
        if (found != nullptr) *found = hit ? 1 : 0;
        if (offset != nullptr) *offset = at;
        return rc;
    });
}

ErrorCode IniNextEntry(IniFile *h, char *name, int32_t name_size, char *value, int32_t value_size) {
    if (NoStream(h) || name == nullptr || value == nullptr) return Internal(__LINE__);
    if (ServedEntry(h, name, name_size, value, value_size)) return 0;
    return EntryFromReader(h, name, name_size, value, value_size);
}

ErrorCode IniFindVariable(IniFile *h, const char *name, int32_t *found, char **value) {
    if (NoStream(h) || name == nullptr) return Internal(__LINE__);
    return hc::cmn::Guarded(kUtilModule, __LINE__, INI_ERR_INTERNAL, [&]() -> ErrorCode {
        if (value != nullptr) *value = nullptr;
        if (found != nullptr) *found = 0;
        hc::ini::LineReader r(h, kUtilModule);
        if (ErrorCode rc = r.status()) return rc;
        bool hit = false;
        ErrorCode rc = hc::ini::FindVariable(r, name, &hit, value);
        if (found != nullptr) *found = hit ? 1 : 0;
        return rc;
    });
}

char *IniReadLine(char *buffer, int32_t size, FILE *stream) {
    if (buffer == nullptr || size <= 0 || stream == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const off_t start = ftello(stream);
    int32_t n = 0;
    bool any = false, cut = false;
    int c = 0;
    while ((c = getc(stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (cut) continue;  // the text ends at its first CR
        if (c == '\r') {
            cut = true;
            continue;
        }
        if (n + 1 >= size) {
            if (start >= 0) fseeko(stream, start, SEEK_SET);
            errno = ERANGE;
            return nullptr;
        }
        buffer[n++] = static_cast<char>(c);
    }
    if (!any || ferror(stream)) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

char *IniStripQuotes(char *text) {
    if (text == nullptr) return text;
    size_t len = strlen(text);
    if (len >= 2 && text[0] == text[len - 1] && (text[0] == '"' || text[0] == '\'')) {
        memmove(text, text + 1, len - 2);
        text[len - 2] = '\0';
    }
    return text;
}

}  // extern "C"
