// SPDX-License-Identifier: MIT
// The machinery the ini operations share beyond the reader: the line
// classification, the searches on a reader, the handle's state, the rewrite
// of a file in place and its journal. Only for the sources of ini/.
#ifndef INI_INIUTIL_LOCAL_H
#define INI_INIUTIL_LOCAL_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmn/cmnerror.h"
#include "ini/inifile.h"
#include "ini/iniutil_lib.h"

namespace hc::ini {

// Reports `code` when the handle reports, else returns it unshown.
template <typename... Args>
ErrorCode IfReport(const IniFile *h, const char *module, int line, ErrorCode code, Args... args) {
    return h->report != 0 ? CmnErrorReport(module, line, code, args...) : code;
}

// The name shown for `section` in messages.
inline const char *Shown(const char *section) {
    return section != nullptr ? section : INI_UNNAMED_SECTION;
}

// The internal error of a top-level operation called without what it needs.
inline ErrorCode Internal(int line) {
    return CmnErrorReport(kIniModule, line, INI_ERR_INTERNAL);
}

// Whether `h` has no open stream to work on.
inline bool NoStream(const IniFile *h) {
    return h == nullptr || h->file == nullptr;
}

enum class Kind { kBlank, kComment, kHeader, kVariable };

// The length of the text of a raw line: up to its first CR, or before its LF.
size_t TextEnd(std::string_view raw);

// Size of the buffer of a handle's stream: small, as only a program
// reading the stream itself reads through it in steps of that size; stdio
// would make one as large as the file's block size (4 KiB) at the stream's
// first seek, asking the file's status for it.
constexpr size_t kStreamBuffer = 512;

// How a stream stood when the library last put it somewhere (see
// iniutil.cpp): while every field its position is computed from is as it
// was, the position is the one the library left, known without asking the
// stream. `file` NULL: nothing known.
struct StreamMark {
    const void *file;
    int flags;
    int mode;
    const char *read_ptr;
    const char *read_end;
    const char *write_base;
    const char *write_ptr;
    const char *buf_base;
    int64_t offset;
};

// A line's text (Line::Text) taken apart in one pass: its kind, and for a
// header the name up to its first ']', for a variable the name up to its
// first '=' and the value after it. `valid` is false for a header without
// ']' and a variable without '='.
struct Parts {
    Kind kind = Kind::kBlank;
    bool valid = false;
    std::string_view body;  // the text after the leading spaces
    std::string_view name;
    std::string_view value;
};
Parts Split(std::string_view text);

// Whether `name` (which may hold anything) is the text `given`: names are
// short, a loop beats two calls.
inline bool SameName(std::string_view name, const char *given) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (given[i] == '\0' || given[i] != name[i]) return false;
    }
    return given[name.size()] == '\0';
}

// Longest section name whose bytes an enumeration of variables keeps.
constexpr size_t kKeptSection = 48;

// What IniOpen allocates: the public record first, then what the library
// keeps for itself. Plain data, so that calloc and free serve it.
struct HandleState {
    IniFile pub;
    char *journal;      // the journal's path: the file's absolute path + INI_JOURNAL_SUFFIX
    char *folder;       // the folder that holds the file and its journal
    char *block;        // the file as read last (see SizeBlock), or NULL before the first read
    size_t block_cap;   // bytes allocated at block
    int64_t block_at;   // file offset of block[0]
    size_t block_len;   // bytes of block that hold the file (0: nothing kept)
    bool block_eof;     // the file ended right after them when they were read
    int lock;           // the lock this handle holds now: kNoLock, kShared, kExclusive
    bool pending;       // an enumeration left its position here
    int64_t logical;    // that position
    int64_t stream_at;  // where the library left the stream last (parked, or at a place)
    StreamMark mark;    // the stream as it was left there
    // Blocks read so far (each Fill counts): bytes seen in the block under
    // one count are still there under the same count.
    uint64_t block_reads;
    uint64_t place_reads;  // block_reads when the position was left in the handle
    // No CR in block[cr_from, cr_at); block[cr_at] is one, or cr_at is block_len.
    size_t cr_from;
    size_t cr_at;
    // Where the last answers of the enumerations stand, so that the next
    // call resumes there without searching again (see ini.cpp): the header
    // a section enumeration returned (sec_end 0: none) and the mark it
    // left; the variable line IniNextVariable returned (var_end 0: none),
    // the section it was asked for and the line counter it left.
    int64_t sec_begin;
    int64_t sec_end;
    int64_t sec_mark;
    int64_t var_begin;
    int64_t var_end;
    // Where the names of those two lines stand, and the block_reads they
    // were read under: the next call compares the name given with them.
    int64_t sec_name;
    int64_t sec_name_len;
    uint64_t sec_reads;
    int64_t var_name;
    int64_t var_name_len;
    uint64_t var_reads;
    uint64_t var_section;
    int32_t var_lines;
    // The bytes of that section's name when it is short (var_section_len
    // -1: not kept), so that a continuation compares them instead of
    // hashing the name given again.
    int32_t var_section_len;
    char var_section_text[kKeptSection];
    pid_t opener;  // the process that opened the file description of `pub.file`
    // The buffer of `pub.file`, freed with the handle once the stream is
    // closed. The library reads the file beside the stream; only a program
    // reading the stream itself, or a seek of it, reads through it.
    char stream_buffer[kStreamBuffer];
    // The file's size as last seen (-1: unknown): a read under the lock
    // that stops short right there has met the end, with no read to confirm it.
    int64_t size_hint;
};

inline HandleState *State(IniFile *h) {
    return reinterpret_cast<HandleState *>(h);
}

// Makes the handle's block large enough for a read at `at` (ini.cpp): the
// rest of the file as its size was last seen and one byte more, so that a
// read stopping at that size is short and tells the end, in steps of
// kBlockStep up to kBlock; while the size is unknown, the block as it is
// (kBlock when there is none). A small file costs a small block. Returns
// the block's size, never less than before (what the block held is lost
// when it grows); throws std::bad_alloc, keeping the old block.
size_t SizeBlock(HandleState *s, int64_t at);
// After a read that filled a block smaller than kBlock, the file has grown
// past the size last seen: learns its size (fstat), so that the next read
// gets a block sized to it.
void LearnSize(HandleState *s, int fd);
constexpr size_t kBlockStep = 512;

// A copy buffer of kBlock bytes for one journal or one change, allocated
// when first asked for and freed with its owner, so that a handle keeps
// none between operations and a lock that meets no journal costs none.
class Scratch {
  public:
    Scratch() = default;
    ~Scratch() { free(buffer_); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    // The buffer, or NULL when there is no memory for it.
    char *get() {
        if (buffer_ == nullptr) buffer_ = static_cast<char *>(malloc(kBlock));
        return buffer_;
    }

  private:
    char *buffer_ = nullptr;
};

// Gives a handle used in a process other than the one that opened its
// stream (a child after fork) a file description of its own, so that it
// shares neither locks nor position with its twin: 0, or the report under
// `module` (CMN_ERR_CANNOT_OPEN with the path).
ErrorCode Adopt(IniFile *h, const char *module);

// The lock a change takes on the handle's file: exclusive, or shared on a
// handle opened for reading, whose change fails where it would write.
int ChangeLock(IniFile *h);

// Whether [begin, end) lies in the block the handle keeps and starts a line
// there; *raw receives it.
bool KeptLine(const HandleState *s, int64_t begin, int64_t end, std::string_view *raw);

// The length of the text of the line of `n` bytes at `p` in the handle's
// block: up to its first CR, which the block is searched for once for all
// its lines without one, or before its LF.
size_t TextOf(HandleState *s, const char *p, size_t n);
// Where the stream of a handle opened for reading waits while the handle
// keeps the position of its enumerations: far beyond any ini file, and
// within what every filesystem of the system lets a stream seek to.
constexpr int64_t kPark = int64_t{1} << 40;

#if defined(__GLIBC__)
// Whether the stream stands as `m` took it (see iniutil.cpp): the fields a
// program's read or seek changes first come first.
inline bool Unmoved(FILE *f, const StreamMark &m) {
    return m.read_ptr == f->_IO_read_ptr && m.offset == static_cast<int64_t>(f->_offset) &&
           m.file == f && m.read_end == f->_IO_read_end && m.flags == f->_flags &&
           m.write_ptr == f->_IO_write_ptr && m.write_base == f->_IO_write_base &&
           m.buf_base == f->_IO_buf_base && m.mode == f->_mode;
}
#else
// Elsewhere the stream is asked every time.
inline bool Unmoved(FILE *, const StreamMark &) {
    return false;
}
#endif

// Whether an enumeration's call may go on from the block without a reader,
// as a reader from the kept block would: the stream parked and left alone
// since, the position left in the block as it is now. Such a call reads
// whole lines of the block only (ServedLine) and leaves a reader the rest.
inline bool ServedFromBlock(IniFile *h) {
    const HandleState *s = State(h);
    return s->place_reads == s->block_reads && s->stream_at == kPark && s->pending &&
           h->file != nullptr && Unmoved(h->file, s->mark);
}
// A line of the block taken apart in one pass by a call served from it:
// its kind, the text after its leading spaces, a variable's first '=', its
// LF and the offset of the next line.
struct BlockLine {
    Kind kind;
    const char *body;
    const char *eq;
    const char *nl;
    int64_t next;
};
// Whether the line at `at` lies whole in the block and, when it is a
// variable, has an '=' before any CR: the lines a served call answers
// itself; false leaves the line (and its error) to a reader.
inline bool ServedLine(const HandleState *s, int64_t at, BlockLine *l) {
    const auto off = static_cast<uint64_t>(at - s->block_at);
    if (at < s->block_at || off >= s->block_len) return false;
    const char *line = s->block + off;
    const char *stop = s->block + s->block_len;
    const char *p = line;
    while (*p == ' ') {
        if (++p == stop) return false;
    }
    l->body = p;
    const auto *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(stop - p)));
    if (nl == nullptr) return false;
    l->nl = nl;
    l->next = at + (nl + 1 - line);
    const char c = *p;
    if (c == '[' || c == '#' || c == '\r' || c == '\n') {
        l->kind = c == '[' ? Kind::kHeader : c == '#' ? Kind::kComment : Kind::kBlank;
        return true;
    }
    // Most lines are variables with a short name: the '=' by a loop that
    // the LF stops, looking closer only at the bytes up to a CR.
    for (;; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b == '=') break;
        if (b <= '\r' && (b == '\n' || b == '\r')) return false;
    }
    l->kind = Kind::kVariable;
    l->eq = p;
    return true;
}

// Where the first line from `at` on that may be a header starts, passing
// over the whole lines of the block that are not one, up to its last line.
int64_t PastNonHeaders(const HandleState *s, int64_t at);

// The searches of iniutil on a reader (see ini/iniutil.h), reporting under
// the reader's module.
ErrorCode FindSection(LineReader &r, const char *section, bool *found, int64_t *offset);
// With `copy` false the value is not copied into the handle's buffer (the
// writing operations only need the place).
ErrorCode FindVariable(LineReader &r, const char *name, bool *found, char **value,
                       bool copy = true);
// NextEntry (iniutil_lib.h) without a copy: the texts stay valid until the
// reader reads on.
ErrorCode NextEntryView(LineReader &r, std::string_view *name, std::string_view *value, bool *got);
// Whether "name=value" (`value` may be NULL) reads back as that name and
// value: a name that is not empty, holds no '=' and does not begin with a
// blank, '#' or '['; no CR or LF in either.
bool WritableVariable(const char *name, const char *value);
// Whether "[section]" reads back as that section: no ']', CR or LF.
bool WritableSection(const char *section);

// One change of a rewrite: the old bytes [begin, end) give way to `text`.
struct Edit {
    int64_t begin;
    int64_t end;
    std::string text;
};

// kInTheWay: the journal's name is taken by something that is not a journal
// of this file (see ProbeJournal), so no journal can be made.
enum class Fault { kNone, kTempFile, kRead, kWrite, kInTheWay };

struct RewriteResult {
    Fault fault = Fault::kNone;
    int error = 0;  // errno of the failing call
};

// Applies `edits` (in order, not overlapping) to the file of the reader's
// handle in place (the reader gives the stream up), keeping the file itself,
// all or nothing (see iniutil_rewrite.cpp): the caller holds the exclusive
// lock. A text inserted at the end of a file whose last line has no line end
// gets an LF in front. On success the stream stands at the new place of the
// last edit's text; on a failure the file reads as before, or a journal
// beside it puts it back at the next lock. Throws std::bad_alloc before the
// file is touched.
RewriteResult Rewrite(LineReader &r, std::vector<Edit> edits);

// A descriptor closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// The journal beside a file (iniutil_journal.cpp): its header, then the
// old bytes [first, first + count) of the file.
struct JournalHeader {
    char magic[8];
    uint64_t dev;  // the file it belongs to
    uint64_t ino;
    int64_t old_size;  // the file's length before the change
    int64_t first;     // offset of the first old byte kept
    int64_t count;     // old bytes kept after the header
    uint64_t prefix;   // checksum of the file's last kPrefix bytes before `first`
    int64_t born_sec;  // the file's birth time, where the filesystem keeps one (else 0)
    int64_t born_nsec;
    uint64_t generation;  // the file's inode generation, when flags has kHasGeneration
    uint64_t flags;
    uint64_t sum;  // checksum of the fields above and of the kept bytes
};

// FNV-1a, 64 bits, of `n` bytes at `data` going on from `h` (kFnvStart to
// begin): enough to tell a torn or zero-filled journal, or one name from another.
constexpr uint64_t kFnvStart = 14695981039346656037ULL;
inline uint64_t Fnv(uint64_t h, const void *data, size_t n) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

// Bytes of the header ahead of the kept bytes.
constexpr int64_t kJournalHeader = 96;
// JournalHeader::flags: the generation was known when the journal was made.
constexpr uint64_t kHasGeneration = 1;

// Whole reads and writes at an offset, and a copy between descriptors
// through `buffer` (kBlock bytes) that adds what it copies to *sum when
// given: 0 or errno (EIO for a read that meets the end).
int ReadAt(int fd, char *to, size_t n, int64_t at);
int WriteAt(int fd, const char *from, size_t n, int64_t at);
int CopyAt(int from, int64_t from_at, int to, int64_t to_at, int64_t count, char *buffer,
           uint64_t *sum);

// Writes the journal of a change that overwrites the old bytes
// [first, first + count) of the file `fd` (whose status is `st`): header and
// bytes flushed, then the folder, so that it is there before the file
// changes. The journal is made so that ProbeJournal trusts it: owned by the
// file's owner (when the caller is root), by the caller, or by the file's
// group with its set-group-ID and group-execute bits, with the file's read
// bits only. Returns 0 with *journal open for
// reading it back; or errno, with *created false when the journal could not
// be made at all (EEXIST: something stands at its name). A journal that was
// made and could not be completed is removed again.
int WriteJournal(HandleState *s, int fd, const struct stat &st, int64_t first, int64_t count,
                 char *buffer, Fd *journal, bool *created);
// Puts the journal's old bytes back into `fd` through `buffer` (kBlock
// bytes; NULL: ENOMEM), restores the old length,
// flushes the file and removes the journal. Returns 0 or errno (the journal
// then stays, to be used again); 0 too when the journal may not be removed
// (another user's, in a sticky folder): it stays, spent.
int RollBack(HandleState *s, int fd, int journal, const JournalHeader &header, char *buffer);
// Removes the journal and flushes the folder: 0 or errno.
int RemoveJournal(HandleState *s);
// Flushes the folder of the file (its names): 0 or errno.
int SyncFolder(const HandleState *s);

enum class Leftover {
    kNone,        // no journal
    kRefused,     // something this library would not have written there: passed over
    kStale,       // torn, or another file's: the file was not touched by it
    kComplete,    // a stopped change: the file must be rolled back
    kSpent,       // complete, and the file holds its old bytes already: nothing to undo
    kUnreadable,  // a trusted journal that this process cannot read
    kNoMemory,    // a trusted journal, and no memory for the buffer to check it
};
// Looks at the journal beside the file `fd`: on kComplete *journal is open
// and *header filled. Nothing is read of a journal before its status shows
// it trustworthy (see iniutil_journal.cpp); opening it never blocks. The
// buffer of `scratch` is asked for only to check a journal found.
Leftover ProbeJournal(const HandleState *s, int fd, Fd *journal, JournalHeader *header,
                      Scratch *scratch);

// The report of a failed rewrite: 0x17040006 (if report), 0x00040013 or
// 0x00040015 with the path, or 0x0004001A with the journal's path and
// INI_TEXT_IN_THE_WAY.
ErrorCode RewriteFailed(IniFile *h, const char *module, int line, const RewriteResult &result);

// Searches `section` from the start of the file (the reader's status
// first): *found and *offset as for FindSection.
inline ErrorCode SectionFromStart(LineReader &r, const char *section, bool *found,
                                  int64_t *offset) {
    if (ErrorCode rc = r.status()) return rc;
    r.Seek(0);
    return FindSection(r, section, found, offset);
}

// The first step of the operations on one section that must exist: the
// section searched from the start of the file, its missing reported as
// 0x17040002 (if report) under the reader's module. On 0 the reader stands
// after the header and *offset (may be NULL) is the header's start.
ErrorCode RequireSection(LineReader &r, const char *section, int64_t *offset = nullptr);

}  // namespace hc::ini

#endif
