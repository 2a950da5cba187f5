// SPDX-License-Identifier: MIT
// Module cmnerror: reporting state, severity suppression, message building
// from the catalogue, default hooks and the debug print.
#include "cmn/cmnerror.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cmn/cmninfo.h"

namespace {

constexpr size_t kMsgSize = 512;    // message buffer: 511 characters and the terminator
constexpr int kSuffixBudget = 150;  // message plus module name in the location suffix

// The process-wide reporting state.
struct ReportState {
    const char *last_file = nullptr;
    uint16_t last_line = 0;
    va_list *last_args = nullptr;  // set only while a report's hook call runs
    uint16_t quiet_info = 0;
    uint16_t quiet_warning = 0;
    uint16_t quiet_error = 0;
    uint16_t quiet_internal = 0;
};

ReportState g_state;
char g_message[kMsgSize];
char g_copy[kMsgSize];

// Formats into a message buffer; texts longer than 511 characters are cut.
__attribute__((format(printf, 2, 3))) void FormatInto(char *dst, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(dst, kMsgSize, format, args);
    va_end(args);
}

uint16_t *CounterFor(uint32_t severity) {
    switch (severity) {
        case CMN_SEV_INFO:
            return &g_state.quiet_info;
        case CMN_SEV_WARNING:
            return &g_state.quiet_warning;
        case CMN_SEV_ERROR:
            return &g_state.quiet_error;
        default:
            return &g_state.quiet_internal;
    }
}

// Each severity bit of a mask selects its own counter (the internal counter
// only through 0x80000 here, unlike a report's severity field).
template <typename F>
void ForEachMaskedCounter(uint32_t mask, F f) {
    static constexpr uint32_t kBits[] = {CMN_SEV_INFO, CMN_SEV_WARNING, CMN_SEV_ERROR,
                                         CMN_SEV_INTERNAL};
    for (uint32_t bit : kBits) {
        if (mask & bit) f(*CounterFor(bit));
    }
}

// Removes every backslash-b pair together with the character in front of it;
// a pair at the very start has nothing in front and goes alone.
void RemoveBackspaces(char *text) {
    char *p = nullptr;
    while ((p = strstr(text, "\\b")) != nullptr) {
        char *from = (p == text) ? p : p - 1;
        memmove(from, p + 2, strlen(p + 2) + 1);
    }
}

const char *FindCatalogueText(ErrorCode key) {
    for (size_t i = CmnErrorCatalogueCount; i-- > 0;) {
        if (CmnErrorCatalogue[i].code == key) return CmnErrorCatalogue[i].text;
    }
    return nullptr;
}

const char *FindExtraText(ErrorCode key, const CmnErrorEntry *extra) {
    for (; extra != nullptr && extra->text != nullptr; ++extra) {
        if (extra->code == key) return extra->text;
    }
    return nullptr;
}

}  // namespace

extern "C" {

ErrorCode CmnErrno = 0;
CmnErrorHook CmnHandleError = CmnErrorToStderr;
CmnDebugHook CmnHandleDebug = CmnDebugToStderr;
int16_t qxdebug = 0;

ErrorCode CmnErrorReport(const char *file, int line, ErrorCode code, ...) {
    if (code == 0) return 0;
    if (code & CMN_ERR_REPORTED) return code;

    g_state.last_file = file;
    g_state.last_line = static_cast<uint16_t>(line);
    CmnErrno = code;
    if (CmnHandleError == nullptr) return code;

    uint32_t severity = code & CMN_ERR_SEVERITY;
    if (*CounterFor(severity) > 0) return code;

    va_list args;
    va_start(args, code);
    va_list *outer = g_state.last_args;  // a hook may report in turn
    g_state.last_args = &args;
    CmnHandleError(code);
    g_state.last_args = outer;
    va_end(args);

    if (severity == CMN_SEV_INFO || severity == CMN_SEV_WARNING) return 0;
    return code | CMN_ERR_REPORTED;
}

void CmnErrorSuppress(uint32_t mask) {
    // Saturate: wrapping to 0 would silently make a severity visible again.
    ForEachMaskedCounter(mask, [](uint16_t &c) {
        if (c < UINT16_MAX) ++c;
    });
}

void CmnErrorResume(uint32_t mask) {
    ForEachMaskedCounter(mask, [](uint16_t &c) {
        if (c > 0) --c;
    });
}

void CmnErrorSetHandle(CmnErrorHook hook) {
    CmnHandleError = hook;
}

const char *CmnErrorMessage(ErrorCode code, const CmnErrorEntry *extra, FILE *stream) {
    ErrorCode key = CMN_ERR_PLAIN(code);
    const char *text = FindCatalogueText(key);
    if (text == nullptr) text = FindExtraText(key, extra);

    if (text == nullptr) {
        FormatInto(g_message, "Unknown Error 0x%lX", static_cast<unsigned long>(key));
    } else if (g_state.last_args != nullptr) {
        va_list args;
        va_copy(args, *g_state.last_args);  // a hook may build its text more than once
        // The format is the catalogue's text for the code reported.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vsnprintf(g_message, kMsgSize, text, args);
#pragma GCC diagnostic pop
        va_end(args);
    } else {
        // Outside a report there are no arguments: show the text as it stands.
        FormatInto(g_message, "%s", text);
    }

    if ((qxdebug > 0 || (code & CMN_ERR_SEVERITY) == CMN_SEV_INTERNAL) &&
        g_state.last_file != nullptr) {
        FormatInto(g_copy, "%s", g_message);
        int cut = kSuffixBudget - static_cast<int>(strlen(g_copy));  // negative: no cut
        FormatInto(g_message, "%s (%.*s  %4u)", g_copy, cut, g_state.last_file,
                   static_cast<unsigned>(g_state.last_line));
    }

    RemoveBackspaces(g_message);

    if (stream != nullptr) {
        fputs(g_message, stream);
        fputc('\n', stream);
        fflush(stream);
    }
    return g_message;
}

void CmnErrorToStderr(ErrorCode code) {
    const char *prefix = nullptr;
    switch (code & CMN_ERR_SEVERITY) {
        case CMN_SEV_INFO:
            prefix = "Info";
            break;
        case CMN_SEV_WARNING:
            prefix = "Warning";
            break;
        case CMN_SEV_ERROR:
            prefix = "Error";
            break;
        default:
            prefix = "Internal Error";
            break;
    }
    const char *msg = CmnErrorMessage(code, nullptr, nullptr);
    fprintf(stderr, "%s: %s\n", prefix, msg);
    fflush(stderr);
}

const char *CmnErrorText(ErrorCode code) {
    for (size_t i = 0; i < CmnErrorCatalogueCount; ++i) {
        if (CmnErrorCatalogue[i].code == code) return CmnErrorCatalogue[i].text;
    }
    return "";
}

void CmnDebugPrint(int16_t level, const char *format, ...) {
    if (qxdebug < level) return;
    g_message[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(g_message, kMsgSize, format, args);
        va_end(args);
    }
    RemoveBackspaces(g_message);
    if (CmnHandleDebug != nullptr) CmnHandleDebug(g_message);
}

void CmnDebugToStderr(const char *text) {
    fputs(text != nullptr ? text : "", stderr);
    fflush(stderr);
}

ErrorCode CmnErrorSystem(const char *path) {
    int err = errno;
    char buf[256];
    const char *reason = strerror_r(err, buf, sizeof buf);
    // A heap copy of our own, made while the message lock is held: the shared
    // scratch text may change under another thread, and the hook may format
    // messages too.
    char *text = nullptr;
    CmnMsgAppend(&text, "%s: %s", path != nullptr ? path : "", reason);
    ErrorCode rc = CmnErrorReport("cmnerror", __LINE__, CMN_ERR_SYSTEM, text);
    free(text);
    return rc;
}

}  // extern "C"
