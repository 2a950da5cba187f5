// SPDX-License-Identifier: MIT
// Fuzz harness of the form checks, the name comparisons, the message builder
// and the error messages. No format ever comes from the input: the input
// picks formats from a fixed list and supplies their arguments.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"
#include "tests/fuzz/harness_local.h"

namespace hctest {

namespace {

// Takes the input apart; past the end every read gives zeros.
class Reader {
  public:
    // Keeps the pointer without copying, so the input must outlive the reader.
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The first byte is the highest. If only 01 02 are left, the result is 0x01020000, because the
    // missing bytes read as zeros.
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    // Every bit pattern can come out, so infinities and NaN reach the formats as well. The memcpy
    // moves the bits without breaking the aliasing rules.
    double F64() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | Byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A text of up to 3 * 255 bytes (longer than the 512-byte message
    // buffer), cut at its first NUL as a C text would be.
    std::string Text() {
        // A length byte of 4 asks for 12 bytes. All of them are consumed even if a NUL cuts the
        // text short, so the next read starts behind the whole block.
        size_t len = static_cast<size_t>(Byte()) * 3;
        std::string t;
        for (size_t i = 0; i < len && pos_ < size_; ++i) t += static_cast<char>(data_[pos_++]);
        return std::string(t.c_str());
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The attribute sits on a separate declaration because GCC does not take it on a function
// definition. It lets the compiler check calls that use a literal format.
std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the second pass needs its own copy, taken before the
    // first pass starts.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative result, which reports an encoding error, gives an empty text just as a length of
    // 0 does.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0u, '\0');
    // The size given includes the NUL, which lands on the string's own terminator. For 42 under
    // "%d", n is 2 and the size passed is 3.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return out;
}

// An exactly sized heap copy of a text, so that a read past its end shows.
struct Heap {
    char *p;
    explicit Heap(const std::string &s) : p(static_cast<char *>(std::malloc(s.size() + 1))) {
        if (p == nullptr) std::abort();
        std::memcpy(p, s.c_str(), s.size() + 1);
    }
    ~Heap() { std::free(p); }
    // A copy would free the same block a second time.
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;
};

// The rules of the form checks and name comparisons, written out plainly
// to compare the library with.
bool IsDigitChar(char c) {
    // Compares characters directly because isdigit is undefined for negative char values, which
    // fuzzed bytes can produce.
    return c >= '0' && c <= '9';
}

// A minus sign or a digit, then digits (and points for a number).
bool RefNumber(const std::string &s, bool points) {
    // A lone "-" passes, since the loop then has nothing to check. With points allowed "1.2.3"
    // passes too, but ".5" does not, because a point may not come first.
    if (s.empty() || !(s[0] == '-' || IsDigitChar(s[0]))) return false;
    for (size_t i = 1; i < s.size(); ++i) {
        if (!IsDigitChar(s[i]) && !(points && s[i] == '.')) return false;
    }
    return true;
}

// The pieces between separators, empty ones dropped (as strtok cuts).
std::vector<std::string> RefPieces(const std::string &s, char sep) {
    // "x12" cut at x gives just "12", and "1xx2" gives "1" and "2", so the pieces alone do not
    // show where separators stood.
    std::vector<std::string> out;
    std::string piece;
    for (char c : s) {
        if (c == sep) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

// The first k pieces exist and are numbers.
bool RefNumbers(const std::vector<std::string> &pieces, size_t k) {
    // Pieces after the first k are not looked at.
    if (pieces.size() < k) return false;
    for (size_t i = 0; i < k; ++i) {
        if (!RefNumber(pieces[i], true)) return false;
    }
    return true;
}

// N, NsepN or sepN, for a text holding exactly one separator.
bool RefPair(const std::string &s, char sep) {
    const std::vector<std::string> pieces = RefPieces(s, sep);
    // The leading separator has to be tested on the text itself, as RefPieces drops the empty
    // piece before it. "x5" needs one number and passes; "5x" needs two, has one and fails.
    // Reading s[0] relies on the text holding a separator and so not being empty.
    return s[0] == sep ? RefNumbers(pieces, 1) : RefNumbers(pieces, 2);
}

// Expects every X to be turned into x already. "10x20", "10" and "x20" pass, while "1x2x3" fails
// for its second x.
bool RefSize(const std::string &lowered) {
    const size_t c = static_cast<size_t>(std::count(lowered.begin(), lowered.end(), 'x'));
    if (c == 0) return RefNumber(lowered, true);
    return c == 1 && RefPair(lowered, 'x');
}

bool RefGeometry(const std::string &s) {
    std::string t = s;
    size_t c = 0;
    // Works on a copy in which both cases of x become one, so that the later find and split need
    // to look for only one character.
    for (char &ch : t) {
        if (ch == 'x' || ch == 'X') {
            ++c;
            ch = 'x';
        }
    }
    const size_t q = static_cast<size_t>(std::count(t.begin(), t.end(), '+'));
    if (c > 1 || q > 2) return false;
    // Without an x the text is a plain number or begins with its offsets. The first character is
    // cut off unchecked, but a plus left in a wrong place still fails: "+3" leaves "3" and passes,
    // while "5+3" leaves "+3" and fails. "+3+4" leaves the pieces "3" and "4".
    if (c == 0) {
        if (q == 0) return RefNumber(t, true);
        if (q == 1) return RefNumber(t.substr(1), true);
        return RefNumbers(RefPieces(t.substr(1), '+'), 2);
    }
    const size_t x = t.find('x');
    // The part before the x may be missing, but if present it must be a number.
    if (x != 0 && !RefNumber(t.substr(0, x), true)) return false;
    // Each plus calls for one more number after the x. For "100x200+5+6", q is 2 and the pieces
    // "200", "5" and "6" are the three needed. "100x200+" needs two and has one, so it fails.
    return RefNumbers(RefPieces(t.substr(x + 1), '+'), q + 1);
}

// Accepts "5", "5+6" and "+6"; a second plus fails.
bool RefOffset(const std::string &s) {
    const size_t q = static_cast<size_t>(std::count(s.begin(), s.end(), '+'));
    if (q == 0) return RefNumber(s, true);
    return q == 1 && RefPair(s, '+');
}

// Quotes and underscores dropped, A to Z folded.
std::string RefFolded(const std::string &s) {
    std::string out;
    for (char c : s) {
        // Dropped wherever they stand, so the text m_O"d folds to mod.
        if (c == '"' || c == '_') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Compares each form check with its reference rule. The checks that must leave the text alone
// share one copy, while CmdIsSize and CmdIsGeometry each get a fresh one because they may rewrite
// it.
std::string CheckForms(const std::string &text) {
    Heap a(text);
    const int is_int = CmdIsInteger(a.p);
    const int is_float = CmdIsFloat(a.p);
    const int is_offset = CmdIsOffset(a.p);
    if (std::strcmp(a.p, text.c_str()) != 0) return "a const form check changed its text";
    // An int is compared with a bool here, so a check must return exactly 0 or 1; any other
    // nonzero value counts as a failure.
    if (is_int != (text == "-" || RefNumber(text, false))) return "CmdIsInteger on " + text;
    if (is_float != (text == "-" || RefNumber(text, true))) return "CmdIsFloat on " + text;
    if (is_offset != RefOffset(text)) return "CmdIsOffset on " + text;

    std::string lowered = text;
    for (char &c : lowered) {
        if (c == 'X') c = 'x';
    }
    Heap s(text);
    const int is_size = CmdIsSize(s.p);
    // Holds whatever the check returned, so the letters must be changed even in a text that is no
    // size.
    if (lowered != s.p) return "CmdIsSize did not turn every X into x";
    if (is_size != RefSize(lowered)) return "CmdIsSize on " + text;
    Heap g(text);
    const int is_geometry = CmdIsGeometry(g.p);
    if (is_geometry != RefGeometry(text)) return "CmdIsGeometry on " + text;
    const std::string after(g.p);
    // Either no X was changed or all of them were; a text with only some of them changed fails.
    if (after != text && after != lowered) return "CmdIsGeometry changed more than an X";
    return "";
}

std::string CheckNames(const std::string &x, const std::string &y, uint8_t cut) {
    Heap a(x);
    Heap b(y);
    const int same = CmdSameName(a.p, b.p);
    // The comparisons give 0 for a match and 1 for a difference, as strcmp does for equal texts.
    if (same != (RefFolded(x) == RefFolded(y) ? 0 : 1)) return "CmdSameName on " + x + ", " + y;
    const std::string fa = RefFolded(x);
    const std::string fb = RefFolded(y);
    const int prefix = CmdSamePrefix(a.p, b.p, static_cast<int>(x.size()));
    // An empty folded x is a prefix of every name. If fb is shorter than fa, compare sees only
    // what fb has and gives a nonzero result.
    if (prefix != (fb.compare(0, fa.size(), fa) == 0 ? 0 : 1)) {
        return "CmdSamePrefix on " + x + ", " + y;
    }
    // A shorter length reads only the start of `a`.
    const size_t n = x.empty() ? 0 : static_cast<size_t>(cut) % (x.size() + 1);
    const std::string fs = RefFolded(x.substr(0, n));
    // The whole text is still in a.p, so only the length argument tells the function where to
    // stop.
    if (CmdSamePrefix(a.p, b.p, static_cast<int>(n)) !=
        (fb.compare(0, fs.size(), fs) == 0 ? 0 : 1)) {
        return "CmdSamePrefix of a start on " + x + ", " + y;
    }
    return "";
}

// The formats the message builder is fed with, by the arguments they take.
enum class Kind { kNone, kText, kTwoTexts, kCut, kInt, kUnsigned, kLong, kChar, kDouble };
// The kind must agree with the conversions in the format. AppendOne picks the argument types by
// it, and a mismatch in a variadic call is undefined behaviour.
struct Format {
    const char *format;
    Kind kind;
};
// clang-format off
const Format kFormats[] = {
    {"", Kind::kNone},         {"%%", Kind::kNone},          {"plain text", Kind::kNone},
    {"%s", Kind::kText},       {"%-12s|", Kind::kText},      {"%10.3s", Kind::kText},
    {"%s%s", Kind::kTwoTexts}, {"[%.*s]", Kind::kCut},       {"%d", Kind::kInt},
    {"%+06d", Kind::kInt},     {"%u", Kind::kUnsigned},      {"%08X", Kind::kUnsigned},
    {"%ld", Kind::kLong},      {"%c", Kind::kChar},          {"%5.2f", Kind::kDouble},
    {"%g", Kind::kDouble},     {"%.17e", Kind::kDouble},     {"%a", Kind::kDouble},
};
// clang-format on
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Appends one format of the list with arguments from the input to *msg and
// to `expected` alike.
char *AppendOne(char **msg, std::string *expected, Reader &in) {
    // The table has 18 formats, so a byte of 20 picks index 2, "plain text".
    const Format &f = kFormats[in.Byte() % kFormatCount];
    switch (f.kind) {
        case Kind::kNone:
            *expected += Printf(f.format);
            return CmnMsgAppend(msg, f.format);
        case Kind::kText: {
            std::string s = in.Text();
            *expected += Printf(f.format, s.c_str());
            return CmnMsgAppend(msg, f.format, s.c_str());
        }
        case Kind::kTwoTexts: {
            // The two texts are read in separate statements to fix their order; the order in which
            // function arguments are evaluated is not specified.
            std::string s = in.Text();
            std::string t = in.Text();
            *expected += Printf(f.format, s.c_str(), t.c_str());
            return CmnMsgAppend(msg, f.format, s.c_str(), t.c_str());
        }
        case Kind::kCut: {
            // The byte is taken as signed, so 0xFF gives -1. printf treats a negative precision as
            // if none were given and prints the whole text.
            int cut = static_cast<int>(static_cast<int8_t>(in.Byte()));
            std::string s = in.Text();
            *expected += Printf(f.format, cut, s.c_str());
            return CmnMsgAppend(msg, f.format, cut, s.c_str());
        }
        case Kind::kInt: {
            int v = static_cast<int>(in.U32());
            *expected += Printf(f.format, v);
            return CmnMsgAppend(msg, f.format, v);
        }
        case Kind::kUnsigned: {
            unsigned v = in.U32();
            *expected += Printf(f.format, v);
            return CmnMsgAppend(msg, f.format, v);
        }
        case Kind::kLong: {
            long v = static_cast<long>((static_cast<uint64_t>(in.U32()) << 32) | in.U32());
            *expected += Printf(f.format, v);
            return CmnMsgAppend(msg, f.format, v);
        }
        case Kind::kChar: {
            int c = in.Byte();
            if (c == 0) c = '0';  // a NUL would end the C text
            *expected += Printf(f.format, c);
            return CmnMsgAppend(msg, f.format, c);
        }
        case Kind::kDouble: {
            double d = in.F64();
            *expected += Printf(f.format, d);
            return CmnMsgAppend(msg, f.format, d);
        }
    }
    // Each kind returns inside the switch; this only gives the function a result on every path.
    return nullptr;
}
#pragma GCC diagnostic pop

std::string Grouped(uint32_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes wherever the digits still to come are a multiple of three: 1234567 becomes
        // 1,234,567. The test for i > 0 keeps 123 from getting a leading comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A report of a code from a fixed list with fuzzed arguments; the hook
// builds its message. Checked exactly when no location suffix is added and
// no backspace sequence can be in it.
std::string Report(Reader &in) {
    const std::string module = in.Text();
    const int line = static_cast<int>(in.U32() % 100000u);
    // Gives a debug level of 0, 1 or 2, which decides below whether the message is compared in
    // full or only checked for its location.
    qxdebug = static_cast<int16_t>(in.Byte() % 3);
    std::string expected;
    ErrorCode code = 0;
    ErrorCode rc = 0;
    std::string s = in.Text();
    switch (in.Byte() % 6) {
        case 0:
            code = CMN_ERR_CANNOT_OPEN;
            expected = "Cannot open " + s;
            rc = CmnErrorReport(module.c_str(), line, code, s.c_str());
            break;
        case 1: {
            code = CMD_ERR_INT_RANGE;
            int v = static_cast<int>(in.U32());
            expected = Printf("Parameter %d to '-%s' not in range", v, s.c_str());
            rc = CmnErrorReport(module.c_str(), line, code, v, s.c_str());
            break;
        }
        case 2: {
            code = CMD_ERR_FLOAT_RANGE;
            double d = in.F64();
            expected = Printf("Parameter %f to '-%s' not in range", d, s.c_str());
            rc = CmnErrorReport(module.c_str(), line, code, d, s.c_str());
            break;
        }
        case 3: {
            code = CMD_ERR_NOT_ALLOWED;
            std::string t = in.Text();
            expected = "Parameter " + s + " to '-" + t + "' not allowed";
            rc = CmnErrorReport(module.c_str(), line, code, s.c_str(), t.c_str());
            break;
        }
        case 4: {
            code = 0x00020007u;  // a warning: "%s%s"
            std::string t = in.Text();
            expected = s + t;
            rc = CmnErrorReport(module.c_str(), line, code, s.c_str(), t.c_str());
            break;
        }
        default: {
            code = CMN_ERR_SYSTEM;
            // Set from the input, so that numbers without a proper system text are tried as well.
            errno = static_cast<int>(in.U32() % 200u);
            char buf[256];
            // This is the GNU strerror_r, which returns a pointer to the text; that text need not
            // be in buf, so the returned pointer is used.
            expected = s + ": " + strerror_r(errno, buf, sizeof buf);
            rc = CmnErrorSystem(s.c_str());
            break;
        }
    }
    const bool warning = (code & CMN_ERR_SEVERITY) == CMN_SEV_WARNING;
    // A warning must return 0, so that the caller can go on; other codes must come back with the
    // reported mark added.
    if (rc != (warning ? 0u : (code | CMN_ERR_REPORTED))) return "a report returned the wrong code";
    if (QuietHooks::reports == 0) return "a report did not reach the hook";
    // A longer text cannot fit in the message buffer whole, so it is left out of the exact
    // comparison.
    if (qxdebug == 0 && expected.find("\\b") == std::string::npos && expected.size() <= 511 &&
        QuietHooks::message != expected) {
        return "report message \"" + QuietHooks::message + "\", expected \"" + expected + "\"";
    }
    // Only the closing bracket of the location is looked for, not the module or line inside it.
    if (qxdebug > 0 && QuietHooks::message.empty() == false && QuietHooks::message.back() != ')' &&
        expected.size() < 100 && expected.find("\\b") == std::string::npos &&
        module.find("\\b") == std::string::npos) {
        return "a debug-mode message without its location: " + QuietHooks::message;
    }
    // The other steps of the run expect debug level 0.
    qxdebug = 0;
    return QuietHooks::broken;
}

}  // namespace

std::string RunForms(const uint8_t *data, size_t size) {
    // Must come before the first library call, so that reports go to the counting hook.
    QuietHooks hooks;
    Reader in(data, size);
    char *msg = nullptr;
    // This and msg grow together over all the steps, so each comparison covers everything appended
    // so far and not just the last piece.
    std::string expected;
    std::string broken;
    // The limit of 64 steps bounds the time for one input. The loop also ends with the input or at
    // the first broken check.
    for (int step = 0; step < 64 && in.more() && broken.empty(); ++step) {
        switch (in.Byte() % 7) {
            case 0:
                broken = CheckForms(in.Text());
                break;
            case 1: {
                std::string a = in.Text();
                std::string b = in.Text();
                broken = CheckNames(a, b, in.Byte());
                break;
            }
            case 2:
                if (AppendOne(&msg, &expected, in) != msg || msg == nullptr || msg != expected) {
                    broken = "CmnMsgAppend built \"" +
                             std::string(msg != nullptr ? msg : "(null)") + "\", expected \"" +
                             expected + "\"";
                }
                break;
            case 3: {
                uint32_t v = in.U32();
                expected += Grouped(v);
                if (CmnMsgAppendNumber(&msg, v) != msg || msg == nullptr || msg != expected) {
                    broken = "CmnMsgAppendNumber built \"" +
                             std::string(msg != nullptr ? msg : "(null)") + "\", expected \"" +
                             expected + "\"";
                }
                break;
            }
            case 4: {
                std::string scratch_expected;
                // With a null target the library returns a text of its own. It is compared with
                // this one expansion only, is not freed here, and leaves the message being built
                // out of play.
                const char *scratch = AppendOne(nullptr, &scratch_expected, in);
                if (scratch == nullptr || scratch != scratch_expected) {
                    broken = "the scratch text differs from the expansion";
                }
                break;
            }
            case 5:
                broken = Report(in);
                break;
            default: {
                static const CmnErrorEntry kExtra[] = {{0x7F040001u, "extra %s \\b\\bmessage"},
                                                       {0x7F080002u, "\\binternal"},
                                                       {0, nullptr}};
                // The code is any 32-bit value, mostly one that no table lists, and must still
                // give a text of at most 511 characters.
                const char *text = CmnErrorMessage(in.U32(), kExtra, nullptr);
                if (text == nullptr || std::strlen(text) > 511) broken = "CmnErrorMessage";
                break;
            }
        }
    }
    // A broken check ends the loop instead of returning, so the message is freed on that path too.
    CmnFreeAndClear(&msg);
    return broken;
}

}  // namespace hctest
