// SPDX-License-Identifier: MIT
// Module iniutil: the locks that serialize the changes of a file and keep
// readers from seeing one half done.
//
// Open-file-description locks (F_OFD_SETLK), so that two handles of one
// process exclude each other as two processes do, on two bytes far beyond
// any data, so that locks other programs take on the file's contents never
// meet them. A reader locks the second byte (held) shared once it sees no
// writer at the first (the gate); when it sees one, it waits for both
// shared and lets the gate go at once. A writer locks the gate
// exclusively, which stops new readers, then the held byte, once the
// readers inside are done. So a stream of readers cannot keep a writer
// out. A lock that is not free at once is waited for in the kernel
// (F_OFD_SETLKW), which hands it to a waiter as soon as it is let go, so a
// writer making change after change cannot keep readers out either; the
// wait runs in a waiter thread the process keeps for its next wait,
// cancelled once INI_LOCK_WAIT_MS have passed.
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "ini/iniutil_local.h"
#include "ini/iniutil_seam.h"

namespace hc::ini {

namespace {

constexpr off_t kGate = off_t{1} << 62;
constexpr off_t kHeld = kGate + 1;

std::atomic<int> g_wait_ms{INI_LOCK_WAIT_MS};
std::atomic<void (*)()> g_ran_out{nullptr};

int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

int Set(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// The kernel waits of the process: each runs in a waiter thread that the
// process keeps for the next one, so a wait starts no thread once one is
// there. A waiter takes none of the program's signals. One is started for
// each wait that finds every waiter busy (threads of the program waiting at
// once), and one that is given up is cancelled in its kernel wait
// (F_OFD_SETLKW is a cancellation point, and the only one it enables) and
// ends. (The calling thread itself could be woken from its kernel wait
// only by a signal, and the program's signals are the program's.) The
// caller and its waiter meet on one futex word: a wait costs a wake each
// way and nothing more.
enum : uint32_t {
    kIdle,  // nothing to do
    kJob,   // a wait to make: fd and fl
    kDone,  // made: error
    kQuit,  // given up: the waiter ends
};

struct Waiter {
    pthread_t thread{};
    std::atomic<uint32_t> state{kIdle};
    int fd = -1;
    struct flock fl {};
    int error = 0;
    Waiter *next = nullptr;  // on the list of idle waiters
};

// Sleeps while *word holds `seen`, until `until` (CLOCK_MONOTONIC; NULL:
// for good). False once `until` has passed.
bool Sleep(std::atomic<uint32_t> *word, uint32_t seen, const timespec *until) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    const long r = syscall(SYS_futex, reinterpret_cast<uint32_t *>(word),
                           FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, until, nullptr,
                           FUTEX_BITSET_MATCH_ANY);
    return r == 0 || errno != ETIMEDOUT;
}

void Wake(std::atomic<uint32_t> *word) {
    (void)syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1,
                  nullptr, nullptr, 0);
}

pthread_mutex_t g_idle_mutex = PTHREAD_MUTEX_INITIALIZER;
Waiter *g_idle = nullptr;  // waiters with nothing to do
pthread_once_t g_fork_once = PTHREAD_ONCE_INIT;

// The kernel wait of a job: the only point where a waiter can be
// cancelled. Nothing of it lives on the stack, which a cancellation
// unwinds.
__attribute__((noinline)) int LockIn(Waiter *w) {
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    int e = 0;
    while (fcntl(w->fd, F_OFD_SETLKW, &w->fl) != 0) {
        e = errno;
        if (e != EINTR) break;
        e = 0;
    }
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    return e;
}

// Tells the caller its wait is made: false when it gave up meanwhile
// (kQuit), and gives the lock back itself. Apart from the waiter's loop,
// which a cancellation unwinds: nothing the loop keeps lives on the stack.
__attribute__((noinline)) bool Done(Waiter *w) {
    uint32_t job = kJob;
    if (!w->state.compare_exchange_strong(job, kDone, std::memory_order_acq_rel)) return false;
    Wake(&w->state);
    return true;
}

void *WaiterLoop(void *arg) {
    auto *w = static_cast<Waiter *>(arg);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    for (;;) {
        uint32_t now = w->state.load(std::memory_order_acquire);
        if (now == kQuit) return nullptr;
        if (now != kJob) {
            (void)Sleep(&w->state, now, nullptr);
            continue;
        }
        w->error = LockIn(w);
        if (!Done(w)) return nullptr;
    }
}

// A child of fork has none of its parent's threads: it starts afresh.
void ForgetWaiters() {
    pthread_mutex_init(&g_idle_mutex, nullptr);
    while (g_idle != nullptr) {
        Waiter *w = g_idle;
        g_idle = w->next;
        delete w;
    }
}

void WatchForks() {
    (void)pthread_atfork(nullptr, nullptr, ForgetWaiters);
}

// An idle waiter, or a new one; NULL when none can be started.
Waiter *TakeWaiter() {
    pthread_once(&g_fork_once, WatchForks);
    pthread_mutex_lock(&g_idle_mutex);
    Waiter *w = g_idle;
    if (w != nullptr) g_idle = w->next;
    pthread_mutex_unlock(&g_idle_mutex);
    if (w != nullptr) return w;
    w = new (std::nothrow) Waiter;
    if (w == nullptr) return nullptr;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int started = pthread_create(&w->thread, nullptr, WaiterLoop, w);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (started != 0) {
        delete w;
        return nullptr;
    }
    return w;
}

void GiveBack(Waiter *w) {
    w->state.store(kIdle, std::memory_order_relaxed);
    pthread_mutex_lock(&g_idle_mutex);
    w->next = g_idle;
    g_idle = w;
    pthread_mutex_unlock(&g_idle_mutex);
}

// Takes a lock of `type` on [start, start + len), waiting until `deadline`
// (CLOCK_MONOTONIC, ms). Returns 0, EAGAIN when the wait ran out, or errno.
int Wait(int fd, short type, off_t start, off_t len, int64_t deadline) {
    int e = Set(fd, type, start, len);
    if (e != EAGAIN && e != EACCES) return e;
    Waiter *w = TakeWaiter();
    // Not a filesystem without locks: the lock is there and still taken.
    if (w == nullptr) return ENOMEM;
    const timespec until{static_cast<time_t>(deadline / 1000),
                         static_cast<long>(deadline % 1000) * 1000000};
    w->fd = fd;
    w->fl = {};
    w->fl.l_type = type;
    w->fl.l_whence = SEEK_SET;
    w->fl.l_start = start;
    w->fl.l_len = len;
    w->state.store(kJob, std::memory_order_release);
    Wake(&w->state);
    while (w->state.load(std::memory_order_acquire) == kJob) {
        if (!Sleep(&w->state, kJob, &until)) break;
    }
    if (w->state.load(std::memory_order_acquire) == kDone) {
        e = w->error;
        GiveBack(w);
        return e;
    }
    if (void (*hook)() = g_ran_out.load()) hook();
    // In its kernel wait, or on its way out of it.
    w->state.store(kQuit, std::memory_order_release);
    Wake(&w->state);
    pthread_cancel(w->thread);
    pthread_join(w->thread, nullptr);
    delete w;
    // A lock granted just as the wait was given up is given back.
    (void)Set(fd, F_UNLCK, start, len);
    return EAGAIN;
}

// Filesystems without locks: the operation goes on unlocked, as it always did there.
bool NoLocksHere(int e) {
    return e == ENOLCK || e == EINVAL || e == EOPNOTSUPP;
}

int LockShared(int fd) {
    // No writer at the gate nor inside: the held byte alone will do, and
    // the gate is not touched. A writer that takes the gate right after the
    // look waits for this reader as for any reader already inside; one that
    // takes the held byte too sends it the long way.
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kGate;
    fl.l_len = 2;
    if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK && Set(fd, F_RDLCK, kHeld, 1) == 0)
        return 0;
    const int64_t deadline = NowMs() + g_wait_ms.load();
    if (int e = Wait(fd, F_RDLCK, kGate, 2, deadline)) return e;
    (void)Set(fd, F_UNLCK, kGate, 1);
    return 0;
}

int LockExclusive(int fd) {
    const int64_t deadline = NowMs() + g_wait_ms.load();
    if (int e = Wait(fd, F_WRLCK, kGate, 1, deadline)) return e;
    if (int e = Wait(fd, F_WRLCK, kHeld, 1, deadline)) {
        (void)Set(fd, F_UNLCK, kGate, 1);
        return e;
    }
    return 0;
}

void Unlock(int fd) {
    (void)Set(fd, F_UNLCK, kGate, 2);
}

ErrorCode Busy(IniFile *h, const char *module, int line, const char *text) {
    return CmnErrorReport(module, line, INI_ERR_FILE_BUSY, h->path, text);
}

// A complete journal found by a reader: the file is rolled back through a
// descriptor of its own that may write, under the exclusive lock. Returns 0
// or errno (EACCES and the like: this process may not write the file).
int RollBackAside(IniFile *h, Scratch *scratch) {
    HandleState *s = State(h);
    Fd rw(open(h->path, O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!rw) return errno;
    struct stat mine {
    }, theirs{};
    if (fstat(fileno(h->file), &mine) != 0 || fstat(rw.get(), &theirs) != 0) return errno;
    // The name may stand for another file by now: that one is not ours to touch.
    if (mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino) return ESTALE;
    if (int e = LockExclusive(rw.get()); e != 0 && !NoLocksHere(e)) return e;
    Fd journal;
    JournalHeader header{};
    int e = 0;
    switch (ProbeJournal(s, rw.get(), &journal, &header, scratch)) {
        case Leftover::kComplete:
            e = RollBack(s, rw.get(), journal.get(), header, scratch->get());
            break;
        case Leftover::kStale:
        case Leftover::kSpent:
            (void)RemoveJournal(s);  // what cannot go is in the way of changes, no more
            break;
        case Leftover::kNone:
        case Leftover::kRefused:
            break;
        case Leftover::kUnreadable:
            e = EACCES;
            break;
        case Leftover::kNoMemory:
            e = ENOMEM;
            break;
    }
    Unlock(rw.get());
    return e;
}

// Locks the handle's file and deals with a journal left beside it. Returns
// 0 with s->lock set, or the report.
ErrorCode Take(IniFile *h, int kind, const char *module) {
    HandleState *s = State(h);
    const int fd = fileno(h->file);
    const ErrorCode failed = kind == kExclusive ? CMN_ERR_CANNOT_WRITE : CMN_ERR_CANNOT_READ;
    // Nothing read before the lock counts.
    Scratch scratch;  // a buffer only once a journal is met
    s->block_len = 0;
    s->block_eof = false;
    // A change follows: the size last seen is learnt again by reading to the end.
    if (kind == kExclusive) s->size_hint = -1;
    for (int round = 0;; ++round) {
        int e = kind == kExclusive ? LockExclusive(fd) : LockShared(fd);
        if (e == EAGAIN) return Busy(h, module, __LINE__, INI_TEXT_LOCKED);
        if (e != 0 && !NoLocksHere(e)) return CmnErrorReport(module, __LINE__, failed, h->path);
        s->lock = kind;
        Fd journal;
        JournalHeader header{};
        const Leftover found = ProbeJournal(s, fd, &journal, &header, &scratch);
        // Not this library's: read past, and in the way of a change's journal.
        if (found == Leftover::kNone || found == Leftover::kRefused) return 0;
        if (found == Leftover::kNoMemory) {
            Unlock(fd);
            s->lock = kNoLock;
            return CmnErrorReport(module, __LINE__, CMN_ERR_NO_MEMORY);
        }
        if (kind == kExclusive && found != Leftover::kUnreadable) {
            if (found != Leftover::kComplete) {
                // What cannot go is in the way of the change's own journal, no more.
                (void)RemoveJournal(s);
                return 0;
            }
            if (RollBack(s, fd, journal.get(), header, scratch.get()) == 0) return 0;
            Unlock(fd);
            s->lock = kNoLock;
            return CmnErrorReport(module, __LINE__, failed, h->path);
        }
        // A torn journal: the file was never touched, and is read as it is;
        // so is one that is spent, once this reader has tried to clear it.
        if (found == Leftover::kStale || (found == Leftover::kSpent && round > 0)) return 0;
        Unlock(fd);
        s->lock = kNoLock;
        if (found == Leftover::kUnreadable || round > 0)
            return Busy(h, module, __LINE__, INI_TEXT_UNDO_WAITS);
        journal.Reset();
        e = RollBackAside(h, &scratch);
        if (found == Leftover::kSpent) continue;
        if (e == ENOMEM) return CmnErrorReport(module, __LINE__, CMN_ERR_NO_MEMORY);
        if (e == EAGAIN) return Busy(h, module, __LINE__, INI_TEXT_LOCKED);
        if (e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY)
            return Busy(h, module, __LINE__, INI_TEXT_UNDO_WAITS);
        if (e != 0) return CmnErrorReport(module, __LINE__, failed, h->path);
    }
}

}  // namespace

int ChangeLock(IniFile *h) {
    // The stream knows whether it may write: no system call.
    return __fwritable(h->file) != 0 ? kExclusive : kShared;
}

int LockWaitMs() {
    return g_wait_ms.load();
}

void SetLockWaitMs(int ms) {
    g_wait_ms.store(ms);
}

void SetLockRanOutHook(void (*hook)()) {
    g_ran_out.store(hook);
}

Locked::Locked(IniFile *h, int kind, const char *module) : h_(h), module_(module) {
    if (kind != kNoLock) (void)Acquire(kind);
}

ErrorCode Locked::Acquire(int kind) {
    HandleState *s = State(h_);
    if (s->lock >= kind) return 0;  // an exclusive lock covers the reading too
    if ((status_ = Adopt(h_, module_)) != 0) return status_;
    status_ = Take(h_, kind, module_);
    taken_ = status_ == 0;
    return status_;
}

Locked::~Locked() {
    if (!taken_) return;
    HandleState *s = State(h_);
    if (h_->file != nullptr) Unlock(fileno(h_->file));
    s->lock = kNoLock;
}

}  // namespace hc::ini
