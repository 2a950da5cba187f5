// SPDX-License-Identifier: MIT
// Module cmdteach: teaching keys and flags to an option table.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmd/cmdteach.h"
#include "cmn/cmnstr_lib.h"

namespace {

constexpr const char *kModule = "cmdteach";

ErrorCode Report(int line, ErrorCode code) {
    return CmnErrorReport(kModule, line, code);
}

// A new zero-filled array of `count` elements in `array`; false when memory
// runs out.
template <typename T>
bool NewArray(T *&array, int count) {
    array = static_cast<T *>(calloc(static_cast<size_t>(count), sizeof(T)));
    return array != nullptr;
}

// Reads `n` permitted values of type T (passed as the promoted type V).
template <typename T, typename V>
ErrorCode ReadValues(T *&values, int n, va_list *args, int line) {
    if (n == 0) return 0;
    if (!NewArray(values, n)) return Report(line, CMN_ERR_NO_MEMORY);
    for (int k = 0; k < n; ++k) values[k] = static_cast<T>(va_arg(*args, V));
    return 0;
}

// Appends `n` texts, each cut to CMD_MAX_ALLOWED_TEXT characters, behind the
// permitted texts of parameter i. nallowed[i] counts only the texts stored,
// so strallowed[i] always holds exactly nallowed[i] texts, even after a
// failure part-way.
ErrorCode AppendTexts(OptionSpec *def, int i, int n, va_list *args) {
    if (n == 0) return 0;
    size_t old = static_cast<size_t>(def->nallowed[i]);
    size_t grown = old + static_cast<size_t>(n);
    auto *texts = static_cast<char **>(realloc(def->strallowed[i], grown * sizeof(char *)));
    if (texts == nullptr) return Report(__LINE__, CMN_ERR_NO_MEMORY);
    memset(texts + old, 0, (grown - old) * sizeof(char *));
    def->strallowed[i] = texts;
    for (size_t k = old; k < grown; ++k) {
        const char *text = va_arg(*args, const char *);
        if (text == nullptr) return Report(__LINE__, CMD_ERR_INTERNAL);
        texts[k] = hc::cmn::StrCopyN(text, CMD_MAX_ALLOWED_TEXT);
        if (texts[k] == nullptr) return Report(__LINE__, CMN_ERR_NO_MEMORY);
        def->nallowed[i] = static_cast<int32_t>(k + 1);
    }
    return 0;
}

// Whether a second teaching may give parameter i the type `type` with check
// 102: every permitted-value array must keep holding exactly nallowed[i]
// values of the parameter's type, since the parser reads them by type. Types
// 4 and 5 cannot grow their arrays; a text list cannot become another type;
// a count without texts cannot become a text list.
bool MayTeachAgain(const OptionSpec *def, int i, int type, int check) {
    if (check != CMD_CHECK_ALLOWED) return false;
    if (type == CMD_TYPE_INT || type == CMD_TYPE_FLOAT) return false;
    if (def->intallowed[i] != nullptr || def->fltallowed[i] != nullptr) return false;
    if (type == CMD_TYPE_TEXT) return def->nallowed[i] == 0 || def->strallowed[i] != nullptr;
    return def->strallowed[i] == nullptr;
}

// Reads parameter i from the argument list into `def`. `again` marks a
// second teaching of the name, which may only add permitted values; a
// refused one leaves the parameter exactly as it was.
ErrorCode ReadParam(OptionSpec *def, int i, va_list *args, bool again) {
    int type = va_arg(*args, int);
    int check = va_arg(*args, int);
    if (again && !MayTeachAgain(def, i, type, check)) return Report(__LINE__, CMD_ERR_INTERNAL);
    def->type[i] = type;
    def->check[i] = check;
    switch (check) {
        case CMD_CHECK_NONE:
            return 0;
        case CMD_CHECK_RANGE:
            // The branches differ in the promoted type va_arg reads.
            // NOLINTNEXTLINE(bugprone-branch-clone)
            if (type == CMD_TYPE_INT) {
                def->min[i] = static_cast<float>(va_arg(*args, int));
                def->max[i] = static_cast<float>(va_arg(*args, int));
            } else if (type == CMD_TYPE_FLOAT) {
                def->min[i] = static_cast<float>(va_arg(*args, double));
                def->max[i] = static_cast<float>(va_arg(*args, double));
            } else {
                return Report(__LINE__, CMD_ERR_INTERNAL);
            }
            return 0;
        case CMD_CHECK_ALLOWED: {
            int n = va_arg(*args, int);
            if (n < 0) return Report(__LINE__, CMD_ERR_INTERNAL);
            if (type == CMD_TYPE_TEXT) return AppendTexts(def, i, n, args);
            if (type != CMD_TYPE_INT && type != CMD_TYPE_FLOAT) {
                // Nothing follows n for other types; the count saturates
                // rather than wrap below zero.
                def->nallowed[i] =
                    n > INT32_MAX - def->nallowed[i] ? INT32_MAX : def->nallowed[i] + n;
                return 0;
            }
            ErrorCode rc = type == CMD_TYPE_INT
                               ? ReadValues<int32_t, int>(def->intallowed[i], n, args, __LINE__)
                               : ReadValues<float, double>(def->fltallowed[i], n, args, __LINE__);
            if (rc == 0) def->nallowed[i] += n;
            return rc;
        }
        default:
            return Report(__LINE__, CMD_ERR_INTERNAL);
    }
}

ErrorCode ReadParams(OptionSpec *def, int count, va_list *args, bool again) {
    for (int i = 0; i < count; ++i) {
        ErrorCode rc = ReadParam(def, i, args, again);
        if (rc != 0) return rc;
    }
    return 0;
}

ErrorCode TeachAgain(OptionSpec *def, int count, va_list *args) {
    if (count < 1) return 0;
    // Only as many parameters as the first teaching made room for; a
    // definition whose arrays were never completed takes none.
    if (count > def->nparam || def->strallowed == nullptr)
        return Report(__LINE__, CMD_ERR_INTERNAL);
    return ReadParams(def, count, args, true);
}

ErrorCode TeachNew(OptionTable *table, OptionSpec **end, const char *name, int count,
                   va_list *args) {
    // The definition is linked only once its name exists.
    auto *def = static_cast<OptionSpec *>(calloc(1, sizeof(OptionSpec)));
    if (def == nullptr) return Report(__LINE__, CMN_ERR_NO_MEMORY);
    def->name = hc::cmn::StrCopyN(name, SIZE_MAX);
    if (def->name == nullptr) {
        free(def);
        return Report(__LINE__, CMN_ERR_NO_MEMORY);
    }
    def->nparam = count;
    *end = def;

    if (count == -1) {
        char *header = hc::cmn::StrCopyN(name, SIZE_MAX);
        if (header == nullptr) return Report(__LINE__, CMN_ERR_NO_MEMORY);
        free(table->header);
        table->header = header;
        return 0;
    }
    if (count < 1) return 0;
    bool built = NewArray(def->type, count) && NewArray(def->check, count) &&
                 NewArray(def->min, count) && NewArray(def->max, count) &&
                 NewArray(def->nallowed, count) && NewArray(def->intallowed, count) &&
                 NewArray(def->fltallowed, count) && NewArray(def->strallowed, count);
    if (!built) return Report(__LINE__, CMN_ERR_NO_MEMORY);
    return ReadParams(def, count, args, false);
}

}  // namespace

extern "C" ErrorCode CmdTeach(OptionTable *table, const char *name, int count, ...) {
    if (table == nullptr || name == nullptr) return Report(__LINE__, CMD_ERR_INTERNAL);
    OptionSpec **link = &table->specs;
    while (*link != nullptr && strcmp((*link)->name, name) != 0) link = &(*link)->next;

    va_list args;
    va_start(args, count);
    ErrorCode rc = *link != nullptr ? TeachAgain(*link, count, &args)
                                    : TeachNew(table, link, name, count, &args);
    va_end(args);
    return rc;
}
