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

ErrorCode ReadResponse(OptionTable *table, const char *path, int32_t *errindex,
                       OptionValue **values, StringList **files, int probe, int32_t *blocklen,
                       bool named) {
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

    FilePtr file(std::fopen(path, "rb"));
    if (!file) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);

    // A file already open further up the chain would be read without end; a
    // parse reading too many files in all is refused as well.
    hc::cmd::ResponseScope scope;
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0) {
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
    }
    for (const ResponseState::Id &id : t_state.chain) {
        if (id.dev == st.st_dev && id.ino == st.st_ino) {
            return CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, path);
        }
    }
    if (t_state.files_read >= hc::cmd::kMaxResponseFiles) {
        return CmnErrorReport(kModule, __LINE__, CMD_ERR_RESPONSE_FILE, path);
    }
    ++t_state.files_read;
    ChainLink link(&t_state, {st.st_dev, st.st_ino});

    const size_t hlen = std::strlen(table->header);
    HeapPtr<char> h(static_cast<char *>(std::malloc(hlen + 1)));
    if (!h) return CMN_ERR_NO_MEMORY;
    std::memcpy(h.get(), table->header, hlen + 1);

    HeapPtr<char> line_buffer(static_cast<char *>(std::malloc(kLineBuffer)));
    if (!line_buffer) return CMN_ERR_NO_MEMORY;
    HeapPtr<size_t> fail(static_cast<size_t *>(std::malloc(hlen * sizeof(size_t))));
    if (!fail) return CMN_ERR_NO_MEMORY;
    fail.get()[0] = 0;
    for (size_t i = 1, k = 0; i < hlen; ++i) {
        while (k > 0 && h.get()[i] != h.get()[k]) k = fail.get()[k - 1];
        if (h.get()[i] == h.get()[k]) ++k;
        fail.get()[i] = k;
    }

    ScanResult scan;
    switch (ScanFile(file.get(), h.get(), hlen, fail.get(), line_buffer.get(), &scan)) {
        case ScanOutcome::kNotResponse:
            return 0;
        case ScanOutcome::kOnlyComments:
        case ScanOutcome::kReadError:
            return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
        case ScanOutcome::kResponse:
            break;
    }
    line_buffer.reset();
    if (scan.count % 2 != 0) return CMD_ERR_RESPONSE_FILE;
    // The block length must fit the caller's 32-bit length.
    if (scan.last_end > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return CMD_ERR_RESPONSE_FILE;
    }
    const size_t block_len = static_cast<size_t>(scan.last_end);
    if (blocklen != nullptr) *blocklen = static_cast<int32_t>(block_len);

    HeapPtr<char> block(static_cast<char *>(std::malloc(block_len + 1)));
    if (!block) return CMN_ERR_NO_MEMORY;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(block.get(), 1, block_len, file.get()) != block_len) {
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_READ, path);
    }
    block.get()[block_len] = '\0';

    size_t nargs = 0;
    SplitBlock(block.get(), block_len, h.get(), hlen, [&](const char *, size_t, bool) {
        ++nargs;
        return true;
    });
    if (nargs >= static_cast<size_t>(std::numeric_limits<int>::max())) return CMD_ERR_RESPONSE_FILE;

    ArgVector vec;
    vec.v = static_cast<char **>(std::malloc((nargs + 1) * sizeof(char *)));
    if (vec.v == nullptr) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    // The program-name slot carries the file's name, so that the parser's
    // header-count report can say which file is at fault.
    const size_t path_size = std::strlen(path) + 1;
    vec.v[0] = static_cast<char *>(std::malloc(path_size));
    if (vec.v[0] == nullptr) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    std::memcpy(vec.v[0], path, path_size);
    vec.filled = 1;
    const bool built =
        SplitBlock(block.get(), block_len, h.get(), hlen, [&](const char *s, size_t n, bool hdr) {
            const size_t size = hdr ? hlen + 2 : n + 1;
            char *arg = static_cast<char *>(std::malloc(size));
            if (arg == nullptr) return false;
            if (hdr) {
                arg[0] = '-';
                std::memcpy(arg + 1, h.get(), hlen + 1);
            } else {
                std::memcpy(arg, s, n);
                arg[n] = '\0';
            }
            vec.v[vec.filled++] = arg;
            return true;
        });
    if (!built) return CmnErrorReport(kModule, __LINE__, CMN_ERR_NO_MEMORY);
    block.reset();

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
    HeapPtr<int32_t> blocks(static_cast<int32_t *>(std::malloc(argc * sizeof(int32_t))));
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

    HeapPtr<char *> order(static_cast<char **>(std::malloc(argc * sizeof(char *))));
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
    std::memcpy(argv + 1, order.get() + 1, (argc - 1) * sizeof(char *));
    return 0;
}
