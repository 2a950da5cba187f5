// SPDX-License-Identifier: MIT
// The allocation-failure seam itself: every form of allocation is counted and
// failed by the same counter, and the balance follows every form of release.
#include "tests/support/failalloc.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Keeps the compiler from dropping an allocation whose block goes unused.
void *Keep(void *p) {
    // The empty asm takes the pointer as an input and clobbers memory, so the compiler must assume
    // the block is looked at here; without it an unused malloc and free pair may be elided and the
    // seam would count nothing.
    asm volatile("" : : "g"(p) : "memory");
    return p;
}

// Aligned beyond what plain operator new promises on common platforms, so that new Wide and new
// Wide[3] go through the std::align_val_t forms of operator new and delete.
struct alignas(64) Wide {
    char bytes[64];
};

// Each way of allocating one block and of releasing it again.
struct Form {
    // Also becomes the suffix of the test's name, so it must be unique among the rows and hold
    // only letters, digits and underscores.
    const char *name;
    void *(*allocate)();  // nullptr when the allocation failed (throwing forms: caught)
    // Must be the release that belongs to allocate: a row that mixed forms, such as new[] with
    // plain delete, would be undefined behaviour.
    void (*release)(void *);
};
// Shown by its name in test output.
void PrintTo(const Form &row, std::ostream *out) {
    *out << row.name;
}

// Lets the throwing forms share the null check of the others: a std::bad_alloc out of f becomes
// nullptr. Other exceptions pass through.
template <typename F>
void *Caught(F f) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// clang-format off
const Form kForms[] = {
    {"malloc",          [] { return malloc(10); },                                            [](void *p) { free(p); }},
    {"calloc",          [] { return calloc(2, 5); },                                          [](void *p) { free(p); }},
    {"realloc_new",     [] { return realloc(nullptr, 10); },                                  [](void *p) { free(p); }},
    {"new",             [] { return Caught([] { return ::operator new(10); }); },             [](void *p) { ::operator delete(p); }},
    {"new_array",       [] { return Caught([] { return ::operator new[](10); }); },           [](void *p) { ::operator delete[](p); }},
    {"new_nothrow",     [] { return ::operator new(10, std::nothrow); },                      [](void *p) { ::operator delete(p, std::nothrow); }},
    {"new_array_nothrow", [] { return ::operator new[](10, std::nothrow); },                  [](void *p) { ::operator delete[](p, std::nothrow); }},
    {"new_zero",        [] { return Caught([] { return ::operator new(0); }); },              [](void *p) { ::operator delete(p); }},
    {"expression",      [] { return static_cast<void *>(Caught([] { return new int(7); })); }, [](void *p) { delete static_cast<int *>(p); }},
    {"aligned",         [] { return static_cast<void *>(Caught([] { return new Wide; })); },   [](void *p) { delete static_cast<Wide *>(p); }},
    {"aligned_array",   [] { return static_cast<void *>(Caught([] { return new Wide[3]; })); }, [](void *p) { delete[] static_cast<Wide *>(p); }},
    {"aligned_nothrow", [] { return ::operator new(64, std::align_val_t{64}, std::nothrow); }, [](void *p) { ::operator delete(p, std::align_val_t{64}, std::nothrow); }},
#ifdef __cpp_sized_deallocation  // the sized forms are declared only with it
    {"new_sized",       [] { return Caught([] { return ::operator new(10); }); },             [](void *p) { ::operator delete(p, 10); }},
    {"new_array_sized", [] { return Caught([] { return ::operator new[](10); }); },           [](void *p) { ::operator delete[](p, 10); }},
    {"aligned_sized",   [] { return Caught([] { return ::operator new(64, std::align_val_t{64}); }); }, [](void *p) { ::operator delete(p, 64, std::align_val_t{64}); }},
    {"aligned_array_sized", [] { return Caught([] { return ::operator new[](64, std::align_val_t{64}); }); }, [](void *p) { ::operator delete[](p, 64, std::align_val_t{64}); }},
#endif
};
// clang-format on

class FailAllocFormsTest : public testing::TestWithParam<Form> {};

TEST_P(FailAllocFormsTest, CountedFailedAndBalanced) {
    const Form &form = GetParam();
    // First pass: nothing fails, so one allocation makes Count 1 and Live 1, and its release
    // brings Live back to 0.
    hctest::AllocSeam::StartCounting();
    void *p = Keep(form.allocate());
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(hctest::AllocSeam::Count(), 1);
    EXPECT_EQ(hctest::AllocSeam::Live(), 1);
    form.release(p);
    EXPECT_EQ(hctest::AllocSeam::Live(), 0);
    hctest::AllocSeam::Disarm();

    // The second allocation of two fails; the first is untouched.
    hctest::AllocSeam::FailNth(2);
    void *first = Keep(form.allocate());
    void *second = Keep(form.allocate());
    // Read into locals before Disarm, since the balance is kept only until then; the expectations
    // below run with the seam off.
    const bool triggered = hctest::AllocSeam::Reached();
    const long live = hctest::AllocSeam::Live();
    hctest::AllocSeam::Disarm();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(triggered);
    // A failed allocation adds no block to the balance: two were asked for, one was made.
    EXPECT_EQ(live, 1);
    form.release(first);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailAllocFormsTest, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form> &param_info) {
                             return param_info.param.name;
                         });

TEST(FailAllocTest, AlignedBlocksAreAligned) {
    hctest::AllocSeam::StartCounting();
    Wide *w = static_cast<Wide *>(Keep(new Wide));
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete w;
}

TEST(FailAllocTest, PausedStretchIsNeitherCountedNorFailed) {
    // Armed for the very first allocation, which would be the vector below if the pause did not
    // hide it.
    hctest::AllocSeam::FailNth(1);
    std::vector<int> *kept = nullptr;
    {
        hctest::AllocSeam::Paused paused;
        // Two allocations, the vector object and its buffer of 100 ints; neither may use up the
        // armed failure.
        kept = new std::vector<int>(100);
    }
    const bool before = hctest::AllocSeam::Reached();
    const long count = hctest::AllocSeam::Count();
    void *p = Keep(malloc(4));
    hctest::AllocSeam::Disarm();
    EXPECT_FALSE(before);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(p, nullptr);  // the first counted allocation after the pause
    // Released after Disarm, so its frees do not enter the balance.
    delete kept;
}

TEST(FailAllocTest, StopFailingKeepsTheBalance) {
    // a, b and c are allocations 1, 2 and 3, so c would get NULL if StopFailing left the failure
    // armed.
    hctest::AllocSeam::FailNth(3);
    void *a = Keep(malloc(4));
    hctest::AllocSeam::StopFailing();
    void *b = Keep(malloc(4));
    void *c = Keep(malloc(4));
    free(a);
    // Three blocks made minus one freed: the balance goes 1, 2, 3 and back to 2, which shows that
    // counting went on after StopFailing.
    const long live = hctest::AllocSeam::Live();
    hctest::AllocSeam::Disarm();
    EXPECT_NE(c, nullptr);
    EXPECT_FALSE(hctest::AllocSeam::Reached());
    EXPECT_EQ(live, 2);
    free(b);
    free(c);
}

}  // namespace
