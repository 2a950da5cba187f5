// SPDX-License-Identifier: MIT
// Module cmnstr: string lists, nodes that each own one heap text.
#include "cmn/cmnstr.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmn/cmnstr_lib.h"

namespace {

constexpr const char *kModule = "cmnstr";

ErrorCode NoMemory(int line) {
    return CmnErrorReport(kModule, line, CMN_ERR_NO_MEMORY);
}

// A NULL where a text is needed: refused before anything changes.
ErrorCode NullArgument(int line) {
    return CmnErrorReport(kModule, line, CMN_ERR_INVALID_ARGUMENT);
}

void FreeNode(StringList *node) {
    free(node->str);
    free(node);
}

// Unlinks and frees every node for which `drop(str)` holds; the others keep
// their order.
template <typename Drop>
void RemoveIf(StringList **list, Drop drop) {
    StringList **link = list;
    while (*link != nullptr) {
        StringList *node = *link;
        if (drop(node->str)) {
            *link = node->next;
            FreeNode(node);
        } else {
            link = &node->next;
        }
    }
}

// Appends the pieces of a working copy of `text` that `next_piece` cuts off
// one by one (it returns the piece and moves the cursor, or NULL at the end).
template <typename NextPiece>
ErrorCode AppendPieces(const char *text, StringList **list, NextPiece next_piece) {
    char *work = nullptr;
    ErrorCode rc = CmnStrDup(&work, text);
    if (rc != 0) return rc;
    char *cursor = work;
    while (const char *piece = next_piece(cursor)) {
        rc = CmnStrAppend(list, piece);
        if (rc != 0) break;
    }
    free(work);
    return rc;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The signed `bits`-bit number whose two's complement is the low `bits`
// bits of `u`.
int64_t SignExtend(uint64_t u, int bits) {
    if (bits < 64) {
        const uint64_t range = uint64_t{1} << bits;
        u &= range - 1;
        if (u >= range / 2) u -= range;  // wraps to the negative number's pattern
    }
    return static_cast<int64_t>(u);  // modular since C++20
}

}  // namespace

namespace hc::cmn {

char *StrCopyN(const char *text, size_t max) {
    size_t len = strnlen(text, max);
    auto *copy = static_cast<char *>(malloc(len + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

StringList *StrNewNode(const char *text) {
    char *copy = StrCopyN(text, SIZE_MAX);
    if (copy == nullptr) return nullptr;
    auto *node = static_cast<StringList *>(malloc(sizeof(StringList)));
    if (node == nullptr) {
        free(copy);
        return nullptr;
    }
    node->next = nullptr;
    node->str = copy;
    return node;
}

void StrLinkLast(StringList **list, StringList *node) {
    while (*list != nullptr) list = &(*list)->next;
    *list = node;
}

}  // namespace hc::cmn

extern "C" {

ErrorCode CmnStrDup(char **dst, const char *text) {
    if (dst == nullptr) return NullArgument(__LINE__);
    if (text == nullptr) {
        *dst = nullptr;
        return NullArgument(__LINE__);
    }
    *dst = hc::cmn::StrCopyN(text, SIZE_MAX);
    return *dst == nullptr ? NoMemory(__LINE__) : 0;
}

ErrorCode CmnStrAppend(StringList **list, const char *text) {
    if (text == nullptr) return NullArgument(__LINE__);
    // The node is linked only once its text exists.
    StringList *node = hc::cmn::StrNewNode(text);
    if (node == nullptr) return NoMemory(__LINE__);
    hc::cmn::StrLinkLast(list, node);
    return 0;
}

ErrorCode CmnStrFreeList(StringList **list) {
    RemoveIf(list, [](const char *) { return true; });
    return 0;
}

int CmnStrInList(const StringList *first, const char *text) {
    if (text == nullptr) return 0;
    for (; first != nullptr; first = first->next) {
        if (strcmp(first->str, text) == 0) return 1;
    }
    return 0;
}

ErrorCode CmnStrRemove(StringList **list, const char *text) {
    if (text == nullptr) return NullArgument(__LINE__);
    RemoveIf(list, [text](const char *str) { return strcmp(str, text) == 0; });
    return 0;
}

ErrorCode CmnStrKeepCommon(StringList **list, const StringList *other) {
    RemoveIf(list, [other](const char *str) { return CmnStrInList(other, str) == 0; });
    return 0;
}

ErrorCode CmnStrSplit(const char *text, char sep, StringList **list) {
    if (text == nullptr) return NullArgument(__LINE__);
    if (*text == '\0') return 0;
    // Every field counts, empty ones too; a separator at the very end leaves
    // one final empty field.
    return AppendPieces(text, list, [sep](char *&cursor) -> const char * {
        if (cursor == nullptr) return nullptr;
        char *field = cursor;
        char *end = field;
        while (*end != '\0' && *end != sep) ++end;
        if (*end == '\0') {
            cursor = nullptr;
        } else {
            *end = '\0';
            cursor = end + 1;
        }
        return field;
    });
}

ErrorCode CmnStrSplitWords(const char *text, StringList **list) {
    if (text == nullptr) return NullArgument(__LINE__);
    return AppendPieces(text, list, [](char *&cursor) -> const char * {
        while (IsBlank(*cursor)) ++cursor;
        if (*cursor == '\0') return nullptr;
        char *word = cursor;
        while (*cursor != '\0' && !IsBlank(*cursor)) ++cursor;
        if (*cursor != '\0') *cursor++ = '\0';
        return word;
    });
}

ErrorCode CmnStrShowList(const StringList *first) {
    fprintf(stderr, "%s %d: CmnStrShowList\n", kModule, __LINE__);
    fflush(stderr);
    for (; first != nullptr; first = first->next) {
        fprintf(stderr, "%s %d: strlist->str = %s\n", kModule, __LINE__, first->str);
        fflush(stderr);
    }
    return 0;
}

int CmnStrDecimal(const char *text, int bits, int overflow, int64_t *value, const char **end) {
    int64_t result = 0;
    const char *stop = text;
    const bool known = overflow == CMN_DECIMAL_SATURATE || overflow == CMN_DECIMAL_WRAP ||
                       overflow == CMN_DECIMAL_FAIL;
    if (text != nullptr && bits >= 2 && bits <= 64 && known) {
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        while (isspace(*p)) ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        const unsigned char *digits = p;
        // Magnitudes up to `most` (that of the range's negative end) are
        // kept exactly; beyond it only `beyond` is noted. The wrapping sum
        // is kept modulo 2^64 alongside.
        const uint64_t most = uint64_t{1} << (bits - 1);
        uint64_t magnitude = 0;
        uint64_t wrapped = 0;
        bool beyond = false;
        for (; *p >= '0' && *p <= '9'; ++p) {
            const auto digit = static_cast<uint64_t>(*p - '0');
            wrapped = wrapped * 10 + digit;
            if (beyond || digit > most || magnitude > (most - digit) / 10) {
                beyond = true;
            } else {
                magnitude = magnitude * 10 + digit;
            }
        }
        if (!negative && magnitude == most) beyond = true;  // one past the positive end
        if (p != digits) {
            if (overflow == CMN_DECIMAL_WRAP) {
                result = SignExtend(negative ? 0 - wrapped : wrapped, bits);
                stop = reinterpret_cast<const char *>(p);
            } else if (!beyond) {
                result = SignExtend(negative ? 0 - magnitude : magnitude, bits);
                stop = reinterpret_cast<const char *>(p);
            } else if (overflow == CMN_DECIMAL_SATURATE) {
                result = SignExtend(negative ? 0 - most : most - 1, bits);
                stop = reinterpret_cast<const char *>(p);
            }
        }
    }
    if (value != nullptr) *value = result;
    if (end != nullptr) *end = stop;
    return stop != text ? 1 : 0;
}

void CmnStrLower(char *text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

}  // extern "C"
