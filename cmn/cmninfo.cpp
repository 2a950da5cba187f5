// SPDX-License-Identifier: MIT
// Module cmninfo: message formatting through one shared scratch buffer, info
// output, the panic exit and the message file helpers.
#include "cmn/cmninfo.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmn/cmnboundary_lib.h"
#include "cmn/cmninfo_seam.h"

namespace {

constexpr const char *kModule = "cmninfo";
constexpr uint32_t kScratchStart = 64;
constexpr uint32_t kScratchStep = 64;
// An expansion error that growing cannot cure (an unconvertible wide
// character, say) gives up after this many attempts with an empty text.
constexpr int kMaxFailedExpansions = 4;

char *g_scratch = nullptr;
uint32_t g_capacity = 0;
pthread_mutex_t g_lock;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void Lock();
void Unlock();

// Under the lock: another thread may still be formatting while the process
// exits.
void FreeScratchAtExit() {
    Lock();
    free(g_scratch);
    g_scratch = nullptr;
    Unlock();
}

void InitOnce() {
    pthread_mutex_init(&g_lock, nullptr);
    g_scratch = static_cast<char *>(malloc(kScratchStart));
    if (g_scratch == nullptr) CmnOutOfMemory(__LINE__);
    g_scratch[0] = '\0';
    g_capacity = kScratchStart;
    atexit(FreeScratchAtExit);
}

void Lock() {
    if (pthread_mutex_lock(&g_lock) != 0) {
        // The thread's identifier, shown as an address.
        fprintf(stderr, "%s %d: failed to lock mutex from thread: %p\n", kModule, __LINE__,
                reinterpret_cast<void *>(pthread_self()));  // NOLINT(performance-no-int-to-ptr)
        fflush(stderr);
    }
}

void Unlock() {
    if (pthread_mutex_unlock(&g_lock) != 0) {
        fprintf(stderr, "%s %d: failed to unlock mutex from thread: %p\n", kModule, __LINE__,
                reinterpret_cast<void *>(pthread_self()));  // NOLINT(performance-no-int-to-ptr)
        fflush(stderr);
    }
}

// Holds the message lock for one expansion and the copy of its result.
class ScratchLock {
  public:
    ScratchLock() {
        pthread_once(&g_once, InitOnce);
        Lock();
    }
    ~ScratchLock() { Unlock(); }
    ScratchLock(const ScratchLock &) = delete;
    ScratchLock &operator=(const ScratchLock &) = delete;
};

// Expands `format` into the scratch buffer. The text is kept once the capacity
// is at least its length + 2; until then the buffer grows to length + 1 when
// that is more than 64 bytes past the capacity, else by 64 bytes (also after
// a failed expansion, of which the fourth gives up with an empty text).
// Caller holds the lock.
size_t Expand(const char *format, va_list args) {
    int failures = 0;
    if (g_scratch == nullptr) {  // freed by the exit handler, used again by a late caller
        g_scratch = static_cast<char *>(malloc(g_capacity));
        if (g_scratch == nullptr) CmnOutOfMemory(__LINE__);
    }
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);  // every attempt starts again at the first argument
                                 // The caller's format, as the public functions take it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int n = vsnprintf(g_scratch, g_capacity, format, attempt);
#pragma GCC diagnostic pop
        va_end(attempt);

        uint32_t size = g_capacity;
        uint32_t grown = 0;
        if (n < 0) {
            if (++failures >= kMaxFailedExpansions) {
                g_scratch[0] = '\0';
                return 0;
            }
            grown = size + kScratchStep;
        } else {
            uint32_t len = static_cast<uint32_t>(n);
            if (len < size - 1) return len;
            grown = (len > size + kScratchStep - 1) ? len + 1 : size + kScratchStep;
        }
        char *p = static_cast<char *>(realloc(g_scratch, grown));
        if (p == nullptr) CmnOutOfMemory(__LINE__);
        g_scratch = p;
        g_capacity = grown;
        if (hc::cmn::MsgGrowthHook != nullptr) hc::cmn::MsgGrowthHook(grown);
    }
}

char *DupOrPanic(const char *text, size_t len, int line) {
    char *p = static_cast<char *>(malloc(len + 1));
    if (p == nullptr) CmnOutOfMemory(line);
    memcpy(p, text, len + 1);
    return p;
}

// Steps shared by CmnMsgAppend and CmnMsgInfo once the text is expanded:
// a new copy for an empty message, else the expansion concatenated.
void AppendScratch(char **msg, size_t len) {
    if (*msg == nullptr) {
        *msg = DupOrPanic(g_scratch, len, __LINE__);
    } else if (len > 0) {
        size_t old = strlen(*msg);
        char *p = static_cast<char *>(realloc(*msg, old + len + 1));
        if (p == nullptr) CmnOutOfMemory(__LINE__);
        memcpy(p + old, g_scratch, len + 1);
        *msg = p;
    }
}

// Reads the text file in pieces of at most 254 characters into *msg. Returns
// false when it cannot be opened.
bool AppendFileContent(char **msg, const char *path) {
    FILE *f = (path != nullptr) ? fopen(path, "r") : nullptr;
    if (f == nullptr) return false;
    char piece[255];
    while (fgets(piece, sizeof piece, f) != nullptr) CmnMsgAppend(msg, "%s", piece);
    fclose(f);
    return true;
}

// Creates `dir` and its missing parents, the path taken literally.
void MakeDirectories(const std::string &dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
        }
    }
}

// Writes the whole text and closes; false on any failure to write or close.
bool WriteAndClose(FILE *f, const char *text) {
    bool ok = fputs(text != nullptr ? text : "", f) >= 0;
    ok = (fclose(f) == 0) && ok;
    return ok;
}

}  // namespace

extern "C" {

CmnInfoHandler CmnInfoHandle = CmnInfoToStderr;
CmnDebugOutputHook CmnDebugOutputPtr = nullptr;
CmnDebugCheckHook CmnDebugCheckPtr = nullptr;

char *CmnMsgAppend(char **msg, const char *format, ...) {
    if (format == nullptr) return (msg != nullptr) ? *msg : nullptr;
    ScratchLock lock;
    va_list args;
    va_start(args, format);
    size_t len = Expand(format, args);
    va_end(args);
    if (msg == nullptr) return g_scratch;
    AppendScratch(msg, len);
    return *msg;
}

void CmnMsgInfo(char **msg, const char *format, ...) {
    if (format == nullptr) return;
    char *temp = nullptr;
    char **target = (msg != nullptr) ? msg : &temp;
    {
        ScratchLock lock;
        va_list args;
        va_start(args, format);
        size_t len = Expand(format, args);
        va_end(args);
        AppendScratch(target, len);
    }
    CmnInfoShow(target);
    CmnFreeAndClear(&temp);  // a handler that kept the temporary text does not own it
}

char *CmnMsgAppendNumber(char **msg, uint32_t value) {
    if (msg == nullptr) return nullptr;
    unsigned groups[4];
    int n = 0;
    do {
        groups[n++] = value % 1000;
        value /= 1000;
    } while (value != 0);
    CmnMsgAppend(msg, "%d", static_cast<int>(groups[n - 1]));
    for (int i = n - 2; i >= 0; --i) CmnMsgAppend(msg, ",%03d", static_cast<int>(groups[i]));
    return *msg;
}

char *CmnMsgAppendFile(char **msg, const char *path) {
    if (msg == nullptr) return nullptr;
    if (AppendFileContent(msg, path)) return *msg;
    char *error = nullptr;
    CmnMsgAppend(&error, "Cannot open file: [%s]", path != nullptr ? path : "");
    CmnInfoOutput("Error", &error);
    CmnFreeAndClear(&error);  // left with us when no handler took it
    return nullptr;
}

char *CmnMsgReadFile(char **msg, const char *path) {
    if (msg == nullptr) return nullptr;
    return AppendFileContent(msg, path) ? *msg : nullptr;
}

ErrorCode CmnMsgWriteFile(const char *text, const char *path) {
    if (path == nullptr) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, "");
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        const char *slash = strrchr(path, '/');
        if (slash == nullptr) return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);
        hc::cmn::OrPanic(__LINE__, [&] {
            MakeDirectories(std::string(path, static_cast<size_t>(slash - path)));
        });
        f = fopen(path, "w");
        if (f == nullptr) {
            fprintf(stderr, "%s: %s\n", path, strerror(errno));
            return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_OPEN, path);
        }
    }
    // A text that did not reach the file is a failure, never a success.
    if (!WriteAndClose(f, text))
        return CmnErrorReport(kModule, __LINE__, CMN_ERR_CANNOT_WRITE, path);
    return 0;
}

void CmnInfoOutput(const char *title, char **msg) {
    if (CmnInfoHandle != nullptr) {
        CmnInfoHandle(title, msg);
    } else {
        fprintf(stderr, "%s %d: Info handler not set\n", kModule, __LINE__);
    }
}

void CmnInfoShow(char **msg) {
    if (msg != nullptr && *msg != nullptr) CmnInfoOutput("Info", msg);
}

void CmnInfoSetHandle(CmnInfoHandler handler) {
    CmnInfoHandle = handler;
}

void CmnInfoToStderr(const char * /*title*/, char **msg) {
    if (msg == nullptr || *msg == nullptr) return;
    fputs(*msg, stderr);
    fflush(stderr);
    CmnFreeAndClear(msg);
}

void CmnFreeAndClear(void *p) {
    void **pp = static_cast<void **>(p);
    if (pp != nullptr && *pp != nullptr) {
        free(*pp);
        *pp = nullptr;
    }
}

void CmnOutOfMemory(int line) {
    fprintf(stderr, "\nPanic in line %d of file %s: %s\n", line, kModule, "Out of memory");
    fflush(stderr);
    abort();
}

void CmnShowUnfreedStrings(void) {
    fputs("All strings free'd - List empty\n", stderr);
}

int CmnDebugOutput(const char *format, ...) {
    if (CmnDebugOutputPtr == nullptr) return 0;
    va_list args;
    va_start(args, format);
    int r = CmnDebugOutputPtr(format, args);
    va_end(args);
    return r;
}

int CmnDebugCheck(const char *tag, int value) {
    return (CmnDebugCheckPtr != nullptr) ? CmnDebugCheckPtr(tag, value) : value;
}

}  // extern "C"

namespace hc::cmn {

void (*MsgGrowthHook)(uint32_t capacity) = nullptr;

uint32_t MsgScratchCapacity() {
    ScratchLock lock;
    return g_capacity;
}

void MsgScratchReset() {
    ScratchLock lock;
    char *p = static_cast<char *>(realloc(g_scratch, kScratchStart));
    if (p == nullptr) CmnOutOfMemory(__LINE__);
    g_scratch = p;
    g_scratch[0] = '\0';
    g_capacity = kScratchStart;
}

}  // namespace hc::cmn
