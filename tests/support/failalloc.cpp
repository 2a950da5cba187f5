// SPDX-License-Identifier: MIT
#include "tests/support/failalloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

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

// The allocation behind every form of operator new: nullptr when the seam
// fails it, else a block from the real allocator, asking the new-handler for
// room as the standard allocator does while the real allocator has none.
void *NewBlock(size_t size, size_t alignment) {
    if (ShouldFail()) return nullptr;
    if (size == 0) size = 1;  // every new-expression gets a distinct block
    for (;;) {
        void *p = nullptr;
        if (alignment <= alignof(std::max_align_t)) {
            p = __real_malloc(size);
        } else if (posix_memalign(&p, alignment, size) != 0) {
            p = nullptr;
        }
        if (p != nullptr) return Allocated(p);
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}

void *NewOrThrow(size_t size, size_t alignment) {
    void *p = NewBlock(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *NewOrNull(size_t size, size_t alignment) noexcept {
    try {
        return NewBlock(size, alignment);
    } catch (...) {  // a new-handler may throw; the nothrow forms never do
        return nullptr;
    }
}

void DeleteBlock(void *p) noexcept {
    if (p != nullptr) Live(-1);
    __real_free(p);
}

constexpr size_t kPlain = alignof(std::max_align_t);
}  // namespace

namespace hctest {
namespace {
long g_prepared = 0;  // the balance prepare left, which cleanup must settle
}  // namespace

void AllocSeam::FailNth(long n) {
    g_count = 0;
    g_live = 0;
    g_triggered = false;
    g_countdown = n > 0 ? n : 0;
    g_counting = n > 0;
}
long AllocSeam::Disarm() {
    g_counting = false;
    g_countdown = 0;
    return g_count.load();
}
void AllocSeam::StopFailing() {
    g_countdown = 0;
}
long AllocSeam::Count() {
    return g_count.load();
}
void AllocSeam::StartCounting() {
    g_count = 0;
    g_live = 0;
    g_triggered = false;
    g_countdown = 0;
    g_counting = true;
}
bool AllocSeam::Reached() {
    return g_triggered.load();
}
long AllocSeam::Live() {
    return g_live.load();
}

void AllocSeam::Begin() const {
    StartCounting();
}
void AllocSeam::Arm(long n) const {
    g_prepared = Live();
    FailNth(n);
}
void AllocSeam::End() const {
    const long left = Live() + g_prepared;
    Disarm();
    EXPECT_EQ(left, 0) << "blocks left behind after the cleanup";
}

AllocSeam::Paused::Paused() : was_counting_(g_counting.exchange(false)) {}
AllocSeam::Paused::~Paused() {
    g_counting = was_counting_;
}
}  // namespace hctest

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

// The replaced global allocation functions: every form takes its block from
// the same counter and balance as malloc, so a fault loop reaches the C++
// code of the library as well as its C-style allocations.
void *operator new(size_t size) {
    return NewOrThrow(size, kPlain);
}
void *operator new[](size_t size) {
    return NewOrThrow(size, kPlain);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return NewOrNull(size, kPlain);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return NewOrNull(size, kPlain);
}
void *operator new(size_t size, std::align_val_t al) {
    return NewOrThrow(size, static_cast<size_t>(al));
}
void *operator new[](size_t size, std::align_val_t al) {
    return NewOrThrow(size, static_cast<size_t>(al));
}
void *operator new(size_t size, std::align_val_t al, const std::nothrow_t &) noexcept {
    return NewOrNull(size, static_cast<size_t>(al));
}
void *operator new[](size_t size, std::align_val_t al, const std::nothrow_t &) noexcept {
    return NewOrNull(size, static_cast<size_t>(al));
}

void operator delete(void *p) noexcept {
    DeleteBlock(p);
}
void operator delete[](void *p) noexcept {
    DeleteBlock(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    DeleteBlock(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    DeleteBlock(p);
}
void operator delete(void *p, size_t) noexcept {
    DeleteBlock(p);
}
void operator delete[](void *p, size_t) noexcept {
    DeleteBlock(p);
}
void operator delete(void *p, std::align_val_t) noexcept {
    DeleteBlock(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    DeleteBlock(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept {
    DeleteBlock(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept {
    DeleteBlock(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    DeleteBlock(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    DeleteBlock(p);
}
