// SPDX-License-Identifier: MIT
// Module cmdparse: the parsed-option list and the input-file list that a
// parse fills.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd/cmdparse.h"
#include "cmn/cmnlink.h"
#include "cmn/cmnstr_lib.h"

namespace {

constexpr const char *kModule = "cmdparse";

ErrorCode NoMemory(int line) {
    return CmnErrorReport(kModule, line, CMN_ERR_NO_MEMORY);
}

// A NULL where a text is needed: refused before anything changes.
ErrorCode NoText(int line) {
    return CmnErrorReport(kModule, line, CMD_ERR_INTERNAL);
}

char *Copy(const char *text) {
    return hc::cmn::StrCopyN(text, SIZE_MAX);
}

void FreeEntry(OptionValue *entry) {
    free(entry->name);
    free(entry->value);
    free(entry);
}

// A new unlinked entry owning copies of `name` and `value` (which may be
// NULL), or NULL with nothing left allocated.
OptionValue *NewEntry(const char *name, const char *value) {
    auto *entry = static_cast<OptionValue *>(calloc(1, sizeof(OptionValue)));
    if (entry == nullptr) return nullptr;
    entry->name = Copy(name);
    if (entry->name == nullptr || (value != nullptr && (entry->value = Copy(value)) == nullptr)) {
        FreeEntry(entry);
        return nullptr;
    }
    return entry;
}

}  // namespace

extern "C" {

OptionValue *CmdFindValue(const OptionValue *first, const char *name) {
    if (name == nullptr) return nullptr;
    for (; first != nullptr; first = first->next) {
        // The list is the caller's: a found entry is handed back changeable,
        // as strchr does.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
        if (strcmp(first->name, name) == 0) return const_cast<OptionValue *>(first);
    }
    return nullptr;
}

ErrorCode CmdSetValue(OptionValue **list, const char *name, const char *value) {
    if (name == nullptr) return NoText(__LINE__);
    if (OptionValue *entry = CmdFindValue(*list, name)) {
        if (value == nullptr) return 0;  // a repeated flag keeps what the key has
        // Copied before the old value goes, since `value` may be that value.
        char *copy = Copy(value);
        free(entry->value);
        entry->value = copy;
        return copy == nullptr ? NoMemory(__LINE__) : 0;
    }
    // A new entry is linked only once its copies exist.
    OptionValue *entry = NewEntry(name, value);
    if (entry == nullptr) return NoMemory(__LINE__);
    OptionValue **link = list;
    while (*link != nullptr) link = &(*link)->next;
    *link = entry;
    return 0;
}

ErrorCode CmdMergeValues(OptionValue **list, const OptionValue *other) {
    for (; other != nullptr; other = other->next) {
        ErrorCode rc = CmdSetValue(list, other->name, other->value);
        if (rc != 0) return rc;
    }
    return 0;
}

OptionValue *CmdGetValue(const OptionValue *first, const char *name, char *dst) {
    OptionValue *entry = CmdFindValue(first, name);
    if (entry != nullptr && dst != nullptr)
        strcpy(dst, entry->value != nullptr ? entry->value : "");
    return entry;
}

long CmdCopyValue(const OptionValue *first, const char *name, char *dst, size_t size) {
    const OptionValue *entry = CmdFindValue(first, name);
    if (entry == nullptr) return -1;
    const char *value = entry->value != nullptr ? entry->value : "";
    const size_t len = strlen(value);
    if (dst != nullptr && size > 0) {
        const size_t n = len < size ? len : size - 1;
        memcpy(dst, value, n);
        dst[n] = '\0';
    }
    return len > static_cast<size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(len);
}

void CmdShowValues(const OptionValue *first) {
    for (; first != nullptr; first = first->next) {
        fprintf(stderr, "%s %d: %s = %s\n", kModule, __LINE__, first->name,
                first->value != nullptr ? first->value : "");
    }
    fflush(stderr);
}

void CmdFreeValues(OptionValue **list) {
    while (OptionValue *entry = *list) {
        *list = entry->next;
        FreeEntry(entry);
    }
}

ErrorCode CmdAddFile(StringList **list, const char *text) {
    if (text == nullptr) return NoText(__LINE__);
    // The node is linked only once its text exists.
    StringList *node = hc::cmn::StrNewNode(text);
    if (node == nullptr) return NoMemory(__LINE__);
    hc::cmn::StrLinkLast(list, node);
    return 0;
}

ErrorCode CmdAddFiles(StringList **list, const StringList *other) {
    // Counted first, so that a list appended to itself is doubled once.
    for (int n = CmnLinkCount(other); n > 0; --n, other = other->next) {
        ErrorCode rc = CmdAddFile(list, other->str);
        if (rc != 0) return rc;
    }
    return 0;
}

void CmdShowFiles(const StringList *first) {
    for (; first != nullptr; first = first->next) {
        fprintf(stderr, "%s %d: param = %s \n", kModule, __LINE__, first->str);
    }
    fflush(stderr);
}

void CmdFreeFiles(StringList **list) {
    CmnStrFreeList(list);
}

}  // extern "C"
