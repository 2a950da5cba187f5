// SPDX-License-Identifier: MIT
// Module cmdutil: name comparisons and parameter form checks.
//
// The form checks cut their text into pieces the way strtok does (at every
// separator, empty pieces dropped), but over views of the caller's text
// instead of a fixed scratch copy: texts of any length are checked whole,
// nothing is allocated, and the checks are reentrant.
#include <algorithm>
#include <string_view>

#include "cmd/cmdutil.h"

namespace {

constexpr const char *kModule = "cmdutil";

bool Ignored(char c) {
    return c == '"' || c == '_';
}

// Lower-case mapping of the POSIX locale: only A to Z fold.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A minus sign or a digit, then characters for which `more` holds.
template <typename More>
bool NumberSyntax(std::string_view s, More more) {
    if (s.empty() || !(s[0] == '-' || IsDigit(s[0]))) return false;
    return std::all_of(s.begin() + 1, s.end(), more);
}

bool IsFloatText(std::string_view s) {
    return NumberSyntax(s, [](char c) { return IsDigit(c) || c == '.'; });
}

// The pieces of a text between separators, in order, empty ones dropped.
class Pieces {
  public:
    Pieces(std::string_view text, char sep) : rest_(text), sep_(sep) {}
    // The next piece, or false when none is left.
    bool Next(std::string_view &piece) {
        size_t start = rest_.find_first_not_of(sep_);
        if (start == std::string_view::npos) return false;
        rest_.remove_prefix(start);
        size_t end = std::min(rest_.find(sep_), rest_.size());
        piece = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return true;
    }
    // Whether the next `k` pieces exist and are numbers.
    bool Numbers(int k) {
        std::string_view piece;
        for (int i = 0; i < k; ++i) {
            if (!Next(piece) || !IsFloatText(piece)) return false;
        }
        return true;
    }

  private:
    std::string_view rest_;
    char sep_;
};

// N, NsepN or sepN, for a text holding exactly one `sep`.
bool PairForm(std::string_view s, char sep) {
    Pieces pieces(s, sep);
    return s[0] == sep ? pieces.Numbers(1) : pieces.Numbers(2);
}

// The number before the one "x" (none when the text begins with it), then
// `k` numbers split at "+" after it.
bool XPartThen(std::string_view s, int k) {
    size_t x = s.find('x');
    if (x != 0 && !IsFloatText(s.substr(0, x))) return false;
    return Pieces(s.substr(x + 1), '+').Numbers(k);
}

}  // namespace

extern "C" {

int CmdSameName(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
    for (;;) {
        while (Ignored(*a)) ++a;
        while (Ignored(*b)) ++b;
        if (*a == '\0' || *b == '\0') return (*a == '\0' && *b == '\0') ? 0 : 1;
        if (Fold(*a) != Fold(*b)) return 1;
        ++a;
        ++b;
    }
}

int CmdSamePrefix(const char *a, const char *b, int n) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
    const char *end = a + std::max(n, 0);
    for (; a < end && *a != '\0'; ++a) {
        if (Ignored(*a)) continue;
        while (Ignored(*b)) ++b;
        if (*b == '\0' || Fold(*a) != Fold(*b)) return 1;
        ++b;
    }
    return 0;
}

int CmdIsInteger(const char *s) {
    return s != nullptr && NumberSyntax(s, [](char c) { return IsDigit(c); }) ? 1 : 0;
}

int CmdIsFloat(const char *s) {
    return s != nullptr && IsFloatText(s) ? 1 : 0;
}

int CmdIsSize(char *s) {
    if (s == nullptr) return 0;
    int c = 0;
    for (char *p = s; *p != '\0'; ++p) {
        if (*p == 'X') *p = 'x';
        if (*p == 'x') ++c;
    }
    if (c >= 2) {
        CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
        return 0;
    }
    return (c == 0 ? IsFloatText(s) : PairForm(s, 'x')) ? 1 : 0;
}

int CmdIsGeometry(char *s) {
    if (s == nullptr) return 0;
    std::string_view text(s);
    auto c =
        std::count_if(text.begin(), text.end(), [](char ch) { return ch == 'x' || ch == 'X'; });
    auto q = std::count(text.begin(), text.end(), '+');
    if (c > 1 || q > 2) return 0;
    if (c == 1) {
        char *x = s + text.find_first_of("xX");
        *x = 'x';
        return XPartThen(text, static_cast<int>(q) + 1) ? 1 : 0;
    }
    switch (q) {
        case 0:
            return IsFloatText(text) ? 1 : 0;
        case 1:
            return IsFloatText(text.substr(1)) ? 1 : 0;
        default:  // the first character is not looked at
            return Pieces(text.substr(1), '+').Numbers(2) ? 1 : 0;
    }
}

int CmdIsOffset(const char *s) {
    if (s == nullptr) return 0;
    std::string_view text(s);
    auto q = std::count(text.begin(), text.end(), '+');
    if (q >= 2) {
        CmnErrorReport(kModule, __LINE__, CMD_ERR_INTERNAL);
        return 0;
    }
    return (q == 0 ? IsFloatText(text) : PairForm(text, '+')) ? 1 : 0;
}

}  // extern "C"
