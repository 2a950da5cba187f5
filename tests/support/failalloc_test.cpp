// The allocation-failure seam itself: every form of allocation is counted and
// failed by the same counter, the balance follows every form of release, and
// the fault loop sees escaping exceptions and blocks left behind.
#include "tests/support/failalloc.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Keeps the compiler from dropping an allocation whose block goes unused.
void *Keep(void *p) {
    asm volatile("" : : "g"(p) : "memory");
    return p;
}

struct alignas(64) Wide {
    char bytes[64];
};

// Each way of allocating one block and of releasing it again.
struct Form {
    const char *name;
    void *(*allocate)();  // nullptr when the allocation failed (throwing forms: caught)
    void (*release)(void *);
};
// Shown by its name in test output.
void PrintTo(const Form &row, std::ostream *out) {
    *out << row.name;
}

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

class Forms : public testing::TestWithParam<Form> {};

TEST_P(Forms, CountedFailedAndBalanced) {
    const Form &form = GetParam();
    failalloc::StartCounting();
    void *p = Keep(form.allocate());
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(failalloc::Count(), 1);
    EXPECT_EQ(failalloc::Live(), 1);
    form.release(p);
    EXPECT_EQ(failalloc::Live(), 0);
    failalloc::Disarm();

    // The second allocation of two fails; the first is untouched.
    failalloc::FailNth(2);
    void *first = Keep(form.allocate());
    void *second = Keep(form.allocate());
    const bool triggered = failalloc::Triggered();
    const long live = failalloc::Live();
    failalloc::Disarm();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(triggered);
    EXPECT_EQ(live, 1);
    form.release(first);
}

INSTANTIATE_TEST_SUITE_P(Each, Forms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form> &info) { return info.param.name; });

TEST(Seam, AlignedBlocksAreAligned) {
    failalloc::StartCounting();
    Wide *w = static_cast<Wide *>(Keep(new Wide));
    failalloc::Disarm();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete w;
}

TEST(Seam, PausedStretchIsNeitherCountedNorFailed) {
    failalloc::FailNth(1);
    std::vector<int> *kept = nullptr;
    {
        failalloc::Paused paused;
        kept = new std::vector<int>(100);
    }
    const bool before = failalloc::Triggered();
    const long count = failalloc::Count();
    void *p = Keep(malloc(4));
    failalloc::Disarm();
    EXPECT_FALSE(before);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(p, nullptr);  // the first counted allocation after the pause
    delete kept;
}

TEST(Seam, StopFailingKeepsTheBalance) {
    failalloc::FailNth(3);
    void *a = Keep(malloc(4));
    failalloc::StopFailing();
    void *b = Keep(malloc(4));
    void *c = Keep(malloc(4));
    free(a);
    const long live = failalloc::Live();
    failalloc::Disarm();
    EXPECT_NE(c, nullptr);
    EXPECT_FALSE(failalloc::Triggered());
    EXPECT_EQ(live, 2);
    free(b);
    free(c);
}

TEST(FaultLoop, CountsTheFailingRunsAndCapturesStderr) {
    void *blocks[3] = {};
    std::vector<bool> failed;
    std::vector<std::string> errs;
    long failures = failalloc::FaultLoop({
        .prepare = {},
        .run =
            [&] {
                for (void *&b : blocks) b = malloc(8);
                fprintf(stderr, "ran\n");
            },
        .check =
            [&](const failalloc::FaultRun &run) {
                failed.push_back(run.failed);
                errs.push_back(run.err);
            },
        .cleanup =
            [&] {
                for (void *&b : blocks) free(b);
            },
    });
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(failed, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(errs, std::vector<std::string>(4, "ran\n"));
}

// The loop's own failures, recorded instead of failing this test.
std::vector<std::string> LoopFailures(const failalloc::FaultSteps &steps) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        failalloc::FaultLoop(steps);
    }
    std::vector<std::string> texts;
    for (int i = 0; i < results.size(); ++i)
        texts.push_back(results.GetTestPartResult(i).message());
    return texts;
}

bool Mentions(const std::vector<std::string> &texts, const std::string &what) {
    for (const std::string &t : texts)
        if (t.find(what) != std::string::npos) return true;
    return false;
}

TEST(FaultLoop, ReportsAnEscapingExceptionAndALeak) {
    std::string *leaked = nullptr;
    const std::vector<std::string> failures = LoopFailures({
        .prepare = {},
        .run = [&] { leaked = new std::string(100, 'x'); },
        .check = {},
        .cleanup = {},
    });
    delete leaked;
    EXPECT_TRUE(Mentions(failures, "an exception left the operation"));
    EXPECT_TRUE(Mentions(failures, "blocks left behind"));
    EXPECT_TRUE(Mentions(failures, "allocation 1 fails"));  // the run is named
}

TEST(FaultLoop, PreparedBlocksMustBeReleasedToo) {
    void *prepared = nullptr;
    long failures = failalloc::FaultLoop({
        .prepare = [&] { prepared = malloc(16); },
        .run = [&] { free(prepared); },
        .check = {},
        .cleanup = {},
    });
    EXPECT_EQ(failures, 0);
}

}  // namespace
