// SPDX-License-Identifier: MIT
// Module cmdutil: response files. Reads the header block of a text file,
// splits it into arguments and parses them with CmdParse into the caller's
// lists, and orders such arguments by block.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "cmd/cmdparse.h"
#include "cmd/cmdutil.h"
#include "cmd/cmdutil_local.h"
#include "cmd/cmdutil_seam.h"
#include "cmn/cmnboundary_lib.h"
#include "cmn/cmnraii_lib.h"

namespace {

constexpr const char *kModule = "cmdutil";

// The file is examined through this buffer; longer lines pass in pieces.
constexpr size_t kLineBuffer = 32767;
using hc::cmn::FilePtr;
using hc::cmn::HeapPtr;

// The argument vector of the nested parse; owns the array and its texts.
struct ArgVector {
    char **v = nullptr;
    size_t filled = 0;  // elements that hold an owned text
    ArgVector() = default;
    ArgVector(const ArgVector &) = delete;
    ArgVector &operator=(const ArgVector &) = delete;
    ~ArgVector() {
        for (size_t i = 0; i < filled; ++i) std::free(v[i]);
        std::free(v);
    }
};

// Raises the table's nesting depth for the nested parse and lowers it again
// on every way out, so that a failed file cannot leave the table looking as
// if a response file were still being read.
class DepthGuard {
  public:
    explicit DepthGuard(OptionTable *table) : table_(table) { ++table_->depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
    ~DepthGuard() { --table_->depth; }

  private:
    OptionTable *table_;
};

// The state behind hc::cmd::ResponseScope.
struct ResponseState {
    struct Id {
        dev_t dev;
        ino_t ino;
    };
    std::vector<Id> chain;  // files being read, outermost first
    long files_read = 0;
    int scopes = 0;  // open scopes; the outermost one starts the count
};
// Kept for the thread instead of made for each parse: most parses read no
// response file and should not pay for the state.
thread_local ResponseState t_state;

// A file's place in the chain of open response files, left on every way out.
class ChainLink {
  public:
    ChainLink(ResponseState *state, ResponseState::Id id) : state_(state) {
        state_->chain.push_back(id);
    }
    ChainLink(const ChainLink &) = delete;
    ChainLink &operator=(const ChainLink &) = delete;
    ~ChainLink() { state_->chain.pop_back(); }

  private:
    ResponseState *state_;
};

// What one pass over the file found.
enum class ScanOutcome { kResponse, kNotResponse, kOnlyComments, kReadError };

struct ScanResult {
    uint64_t count = 0;     // occurrences of H, overlapping ones included
    uint64_t last_end = 0;  // end offset of the last line that holds H
};

// Reads the whole file once: passes over leading comment lines, checks the
// opening header line (H, then a blank, CR, LF or the end of the file), and
// counts H line by line with a KMP automaton so that overlapping finds and
// finds across buffer pieces all count. A last line without a line end ends
// at the end of the file.
ScanOutcome ScanFile(FILE *f, const char *h, size_t hlen, const size_t *fail, char *buf,
                     ScanResult *out) {
    enum class Phase { kComments, kOpening, kBody };
    Phase phase = Phase::kComments;
    bool line_start = true;
    size_t opening_matched = 0;  // characters of H matched on the opening line
    size_t q = 0;                // KMP state within the current line
    bool line_has_h = false;
    uint64_t offset = 0;
    *out = ScanResult();

    for (;;) {
        size_t got = std::fread(buf, 1, kLineBuffer, f);
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i, ++offset) {
            const char c = buf[i];
            if (phase == Phase::kComments && line_start && c != '#') phase = Phase::kOpening;
            if (phase == Phase::kOpening) {
                if (opening_matched < hlen) {
                    if (c != h[opening_matched]) return ScanOutcome::kNotResponse;
                    ++opening_matched;
                } else {
                    if (c != ' ' && c != '\r' && c != '\n') return ScanOutcome::kNotResponse;
                    phase = Phase::kBody;
                }
            }
            if (c == '\n') {
                if (line_has_h) out->last_end = offset + 1;
                line_has_h = false;
                q = 0;
                line_start = true;
                continue;
            }
            line_start = false;
            while (q > 0 && c != h[q]) q = fail[q - 1];
            if (c == h[q]) ++q;
            if (q == hlen) {
                ++out->count;
                line_has_h = true;
                q = fail[hlen - 1];
            }
        }
    }
    if (std::ferror(f)) return ScanOutcome::kReadError;
    if (line_has_h) out->last_end = offset;
    if (phase == Phase::kComments) return ScanOutcome::kOnlyComments;
    if (phase == Phase::kOpening && opening_matched < hlen) return ScanOutcome::kNotResponse;
    return ScanOutcome::kResponse;
}

bool IsBlank(char c) {
    return c == ' ';
}

// Splits the header block into arguments and hands each to `emit` as
// (text, length, is_header). A CR ends the text of its line, so CR LF reads
// like LF; everything between a stray CR and the line end is dropped.
template <typename Emit>
bool SplitBlock(const char *block, size_t len, const char *h, size_t hlen, Emit emit) {
    auto pass_rules = [&](const char *s, size_t n) {
        if (n >= hlen && std::memcmp(s, h, hlen) == 0) return emit(s, 0, true);
        if (n >= 1 && s[0] == '"' && s[n - 1] == '"') {
            return n == 1 ? emit(s, 0, false) : emit(s + 1, n - 2, false);
        }
        return emit(s, n, false);
    };
    size_t pos = 0;
    while (pos < len) {
        const char *line = block + pos;
        const char *lf = static_cast<const char *>(std::memchr(line, '\n', len - pos));
        size_t line_len = lf != nullptr ? static_cast<size_t>(lf - line) : len - pos;
        pos += line_len + 1;
        const char *cr = static_cast<const char *>(std::memchr(line, '\r', line_len));
        if (cr != nullptr) line_len = static_cast<size_t>(cr - line);

        size_t s = 0;
        while (s < line_len && IsBlank(line[s])) ++s;
        size_t e = line_len;
        while (e > s && IsBlank(line[e - 1])) --e;
        if (s == e || line[s] == '#') continue;
        if (line[s] != '-') {
            if (!pass_rules(line + s, e - s)) return false;
            continue;
        }
        size_t key_end = s;
        while (key_end < e && !IsBlank(line[key_end])) ++key_end;
        if (!pass_rules(line + s, key_end - s)) return false;
        size_t v = key_end;
        while (v < e && (IsBlank(line[v]) || line[v] == '#')) ++v;
        if (v < e && !pass_rules(line + v, e - v)) return false;
    }
    return true;
}

// First definition, in teaching order, that the text names exactly or is a
// prefix of; no uniqueness is asked for.
const OptionSpec *FindForOrdering(const OptionTable *table, const char *text) {
    const int len = static_cast<int>(std::strlen(text));
    for (const OptionSpec *d = table->specs; d != nullptr; d = d->next) {
        if (d->name == nullptr) continue;
        if (CmdSameName(text, d->name) == 0 || CmdSamePrefix(text, d->name, len) == 0) return d;
    }
    return nullptr;
}

bool FollowsUnknownKey(const char *arg) {
    if (arg == nullptr || arg[0] == '-') return false;
    return !(arg[0] != '\0' && arg[1] >= '0' && arg[1] <= '9');
}

// A step that either lets the reading go on (no value) or ends it with its
// result (0 included).
using Outcome = std::optional<ErrorCode>;

// What no file can change: a missing table or path, no header key, and a
// nesting already as deep as it may go.
Outcome RefuseBeforeOpening(const OptionTable *table, const char *path, bool named) {
    if (table == nullptr || path == nullptr) {
        return CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
    }
    if (table->header == nullptr || table->header[0] == '\0') {
        // Without a header key nothing can be a response file; a file the
        // user named explicitly must not be passed over in silence.
        return named ? CmnErrorReport(kModule, __LINE__, CMD_ERR_NO_HEADER) : 0;
    }
    if (table->depth >= hc::cmd::kMaxResponseDepth) {
        return CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, path);
    }
    return std::nullopt;
}

// A file already open further up the chain would be read without end; a
// parse reading too many files in all is refused as well. Counts the file
// and gives its identity for the chain.
ErrorCode RefuseCycleOrExcess(FILE *file, const char *path, ResponseState::Id *id) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
    }
    for (const ResponseState::Id &open : t_state.chain) {
        if (open.dev == st.st_dev && open.ino == st.st_ino) {
            return CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, path);
        }
    }
    if (t_state.files_read >= hc::cmd::kMaxResponseFiles) {
        return CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, path);
    }
    ++t_state.files_read;
    *id = {st.st_dev, st.st_ino};
    return 0;
}

// The header key's name H and its KMP failure table, so that the scan finds
// overlapping occurrences in one pass.
struct HeaderPattern {
    HeapPtr<char> h;
    size_t hlen = 0;
    HeapPtr<size_t> fail;
};

// False when memory runs out.
bool MakePattern(const char *header, HeaderPattern *pattern) {
    const size_t hlen = std::strlen(header);
    pattern->hlen = hlen;
    pattern->h.reset(static_cast<char *>(std::malloc(hlen + 1)));
    if (!pattern->h) return false;
    std::memcpy(pattern->h.get(), header, hlen + 1);
    pattern->fail.reset(static_cast<size_t *>(std::malloc(hlen * sizeof(size_t))));
    if (!pattern->fail) return false;
    const char *h = pattern->h.get();
    size_t *fail = pattern->fail.get();
    fail[0] = 0;
    for (size_t i = 1, k = 0; i < hlen; ++i) {
        while (k > 0 && h[i] != h[k]) k = fail[k - 1];
        if (h[i] == h[k]) ++k;
        fail[i] = k;
    }
    return true;
}

// Scans the whole file for its header block. Ends the reading with 0 when
// the file is no response file, or with a failure; else gives the block's
// length in *block_len.
Outcome FindHeaderBlock(FILE *file, const char *path, const HeaderPattern &pattern,
                        size_t *block_len) {
    HeapPtr<char> line_buffer(static_cast<char *>(std::malloc(kLineBuffer)));
    if (!line_buffer) return CMN_ERR_NO_MEMORY;
    ScanResult scan;
    switch (ScanFile(file, pattern.h.get(), pattern.hlen, pattern.fail.get(), line_buffer.get(),
                     &scan)) {
        case ScanOutcome::kNotResponse:
            return 0;
        case ScanOutcome::kOnlyComments:
        case ScanOutcome::kReadError:
            return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
        case ScanOutcome::kResponse:
            break;
    }
    if (scan.count % 2 != 0) return CMD_ERR_RESPONSE_FILE;
    // The block length must fit the caller's 32-bit length.
    if (scan.last_end > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return CMD_ERR_RESPONSE_FILE;
    }
    *block_len = static_cast<size_t>(scan.last_end);
    return std::nullopt;
}

// Reads the header block from the start of the file, zero-terminated.
ErrorCode ReadBlock(FILE *file, const char *path, size_t block_len, HeapPtr<char> *block) {
    block->reset(static_cast<char *>(std::malloc(block_len + 1)));
    if (!*block) return CMN_ERR_NO_MEMORY;
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(block->get(), 1, block_len, file) != block_len) {
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
    }
    block->get()[block_len] = '\0';
    return 0;
}

// The nested parse's argument vector: the file's name, then the block's
// arguments in block order as the file holds them. The block is split twice,
// once to count and once to copy, so the vector is allocated once.
ErrorCode BuildArguments(const char *block, size_t block_len, const HeaderPattern &pattern,
                         const char *path, ArgVector *vec) {
    const char *h = pattern.h.get();
    const size_t hlen = pattern.hlen;
    size_t nargs = 0;
    SplitBlock(block, block_len, h, hlen, [&](const char *, size_t, bool) {
        ++nargs;
        return true;
    });
    if (nargs >= static_cast<size_t>(std::numeric_limits<int>::max())) return CMD_ERR_RESPONSE_FILE;

    vec->v = static_cast<char **>(std::malloc((nargs + 1) * sizeof(char *)));
    if (vec->v == nullptr) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    // The program-name slot carries the file's name, so that the parser's
    // header-count report can say which file is at fault.
    const size_t path_size = std::strlen(path) + 1;
    vec->v[0] = static_cast<char *>(std::malloc(path_size));
    if (vec->v[0] == nullptr) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    std::memcpy(vec->v[0], path, path_size);
    vec->filled = 1;
    const bool built =
        SplitBlock(block, block_len, h, hlen, [&](const char *s, size_t n, bool hdr) {
            const size_t size = hdr ? hlen + 2 : n + 1;
            char *arg = static_cast<char *>(std::malloc(size));
            if (arg == nullptr) return false;
            if (hdr) {
                arg[0] = '-';
                std::memcpy(arg + 1, h, hlen + 1);
            } else {
                std::memcpy(arg, s, n);
                arg[n] = '\0';
            }
            vec->v[vec->filled++] = arg;
            return true;
        });
    if (!built) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    return 0;
}

// Orders the arguments by block and parses them one level deeper, in the
// outer parse's mode.
ErrorCode ParseArguments(OptionTable *table, const ArgVector &vec, int32_t *errindex,
                         OptionValue **values, StringList **files, int probe) {
    const int argc = static_cast<int>(vec.filled);
    DepthGuard depth(table);
    ErrorCode rc = CmdOrderResponseArgs(table, argc, vec.v);
    if (rc != 0) return rc;

    int32_t nested_blocklen = 0;
    int32_t errindex_scratch = -1;
    ErrorCode failure = 0;
    rc =
        hc::cmd::ParseNested(table, argc, vec.v, errindex != nullptr ? errindex : &errindex_scratch,
                             values, files, probe, &nested_blocklen, table->report, &failure);
    // Unknown keys alone pass (a header block may carry other programs'
    // options); a real failure must not hide behind them.
    if (rc == 0 || CMN_ERR_PLAIN(rc) == CMD_ERR_UNKNOWN_KEY) rc = failure;
    if (rc == 0 || CMN_ERR_PLAIN(rc) == CMD_ERR_UNKNOWN_KEY) return 0;
    return rc;
}

ErrorCode ReadResponse(OptionTable *table, const char *path, int32_t *errindex,
                       OptionValue **values, StringList **files, int probe, int32_t *blocklen,
                       bool named) {
    if (Outcome stop = RefuseBeforeOpening(table, path, named)) return *stop;

    FilePtr file(std::fopen(path, "rb"));
    if (!file) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);

    hc::cmd::ResponseScope scope;
    ResponseState::Id id{};
    if (ErrorCode rc = RefuseCycleOrExcess(file.get(), path, &id)) return rc;
    ChainLink link(&t_state, id);

    HeaderPattern pattern;
    if (!MakePattern(table->header, &pattern)) return CMN_ERR_NO_MEMORY;
    size_t block_len = 0;
    if (Outcome stop = FindHeaderBlock(file.get(), path, pattern, &block_len)) return *stop;
    if (blocklen != nullptr) *blocklen = static_cast<int32_t>(block_len);

    ArgVector vec;
    {
        HeapPtr<char> block;
        if (ErrorCode rc = ReadBlock(file.get(), path, block_len, &block)) return rc;
        if (ErrorCode rc = BuildArguments(block.get(), block_len, pattern, path, &vec)) return rc;
    }
    return ParseArguments(table, vec, errindex, values, files, probe);
}

}  // namespace

extern "C" ErrorCode CmdReadResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                                         OptionValue **values, StringList **files, int probe,
                                         int32_t *blocklen) {
    // A probed first input file always comes with probe 1; with probe 0 the
    // file can only have been named by an "@" argument.
    return hc::cmn::Guarded(kModule, __LINE__, CMD_ERR_INTERNAL, [&] {
        return ReadResponse(table, path, errindex, values, files, probe, blocklen, probe == 0);
    });
}

ErrorCode hc::cmd::ReadNamedResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                                         OptionValue **values, StringList **files, int probe,
                                         int32_t *blocklen) {
    return hc::cmn::Guarded(kModule, __LINE__, CMD_ERR_INTERNAL, [&] {
        return ReadResponse(table, path, errindex, values, files, probe, blocklen, true);
    });
}

hc::cmd::ResponseScope::ResponseScope() {
    if (t_state.scopes++ == 0) t_state.files_read = 0;
}

hc::cmd::ResponseScope::~ResponseScope() {
    // The outermost scope gives the chain's memory back, so that a parse
    // leaves nothing allocated behind it.
    if (--t_state.scopes == 0) std::vector<ResponseState::Id>().swap(t_state.chain);
}

extern "C" ErrorCode CmdOrderResponseArgs(OptionTable *table, int argc, char **argv) {
    if (argc < 2 || argv == nullptr || table == nullptr) return 0;
    const auto n = static_cast<size_t>(argc);  // at least 2
    HeapPtr<int32_t> blocks(static_cast<int32_t *>(std::malloc(n * sizeof(int32_t))));
    if (!blocks) return CMN_ERR_NO_MEMORY;
    int32_t *b = blocks.get();

    int32_t count = 0;
    bool inside = false;
    for (int i = 1; i < argc;) {
        const char *arg = argv[i];
        // Only what the parser takes for a key is looked up, so that an input
        // file whose name happens to match a key cannot shift the blocks.
        const OptionSpec *d = (arg != nullptr && arg[0] == '-' && arg[1] != '\0')
                                  ? FindForOrdering(table, arg + 1)
                                  : nullptr;
        if (d != nullptr && d->nparam < 0) {
            if (!inside) ++count;
            inside = !inside;
            b[i++] = count - 1;
        } else if (d != nullptr) {
            b[i++] = count - 1;
            for (int32_t k = 0; k < d->nparam && i < argc; ++k) b[i++] = count - 1;
        } else {
            b[i++] = count - 1;
            while (i < argc && FollowsUnknownKey(argv[i])) b[i++] = count - 1;
        }
    }
    if (count == 0) return 0;

    HeapPtr<char *> order(static_cast<char **>(std::malloc(n * sizeof(char *))));
    if (!order) return CMN_ERR_NO_MEMORY;
    // Block numbers never fall along the vector, so each block is one run;
    // the runs are laid out last first. Arguments before the first header
    // key (block -1) go last, after block 0.
    int w = 1;
    for (int end = argc; end > 1;) {
        int start = end - 1;
        while (start > 1 && b[start - 1] == b[end - 1]) --start;
        for (int i = start; i < end; ++i) order.get()[w++] = argv[i];
        end = start;
    }
    std::memcpy(argv + 1, order.get() + 1, (n - 1) * sizeof(char *));
    return 0;
}
