// Module cmnstr: string lists, nodes that each own one heap text.
#include "cmn/cmnstr.h"

#include <cctype>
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

void CmnStrLower(char *text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

}  // extern "C"
