#include "tests/support/failalloc.h"

#include <atomic>
#include <cstdlib>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);
void __real_free(void *p);
}

namespace {
std::atomic<long> g_countdown{0};  // > 0: armed; the allocation that brings it to 0 fails
std::atomic<long> g_count{0};
std::atomic<bool> g_counting{false};
std::atomic<bool> g_triggered{false};
std::atomic<long> g_live{0};  // blocks allocated minus blocks freed while counting

bool ShouldFail() {
    if (!g_counting.load(std::memory_order_relaxed)) return false;
    g_count.fetch_add(1, std::memory_order_relaxed);
    long left = g_countdown.load(std::memory_order_relaxed);
    if (left <= 0) return false;
    if (g_countdown.fetch_sub(1) == 1) {
        g_triggered = true;
        return true;
    }
    return false;
}

// Counts a block that came into being (+1) or went (-1) while counting.
void Live(long delta) {
    if (g_counting.load(std::memory_order_relaxed)) g_live.fetch_add(delta);
}

void *Allocated(void *p) {
    if (p != nullptr) Live(1);
    return p;
}
}  // namespace

namespace failalloc {
void FailNth(long n) {
    g_count = 0;
    g_live = 0;
    g_triggered = false;
    g_countdown = n > 0 ? n : 0;
    g_counting = n > 0;
}
long Disarm() {
    g_counting = false;
    g_countdown = 0;
    return g_count.load();
}
long Count() {
    return g_count.load();
}
void StartCounting() {
    g_count = 0;
    g_live = 0;
    g_triggered = false;
    g_countdown = 0;
    g_counting = true;
}
bool Triggered() {
    return g_triggered.load();
}
long Live() {
    return g_live.load();
}
}  // namespace failalloc

extern "C" {
void *__wrap_malloc(size_t size) {
    return ShouldFail() ? nullptr : Allocated(__real_malloc(size));
}
void *__wrap_calloc(size_t n, size_t size) {
    return ShouldFail() ? nullptr : Allocated(__real_calloc(n, size));
}
void *__wrap_realloc(void *p, size_t size) {
    if (ShouldFail()) return nullptr;
    void *q = __real_realloc(p, size);
    if (p == nullptr) return Allocated(q);
    if (q == nullptr && size == 0) Live(-1);  // the block was freed
    return q;
}
void __wrap_free(void *p) {
    if (p != nullptr) Live(-1);
    __real_free(p);
}
}
