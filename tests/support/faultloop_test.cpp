// SPDX-License-Identifier: MIT
// The fault loop: it counts the failing runs, captures what each wrote, sees
// escaping exceptions and blocks left behind, and runs in a child where a
// fault ends the process.
#include "tests/support/faultloop.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/failalloc.h"

namespace {

TEST(FaultLoopTest, CountsTheFailingRunsAndCapturesStderr) {
    void *blocks[3] = {};
    std::vector<bool> failed;
    std::vector<std::string> errs;
    long failures =
        hctest::FaultLoop(hctest::AllocSeam(), {
                                                   .prepare = {},
                                                   .run =
                                                       [&] {
                                                           for (void *&b : blocks) b = malloc(8);
                                                           fprintf(stderr, "ran\n");
                                                       },
                                                   .check =
                                                       [&](const hctest::FaultRun &run) {
                                                           failed.push_back(run.failed);
                                                           errs.push_back(run.err);
                                                       },
                                                   .cleanup =
                                                       [&] {
                                                           for (void *&b : blocks) free(b);
                                                       },
                                                   .after = {},
                                               });
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(failed, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(errs, std::vector<std::string>(4, "ran\n"));
}

// The loop's own failures, recorded instead of failing this test.
std::vector<std::string> LoopFailures(const hctest::FaultSteps &steps) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        hctest::FaultLoop(hctest::AllocSeam(), steps);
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

TEST(FaultLoopTest, ReportsAnEscapingExceptionAndALeak) {
    std::string *leaked = nullptr;
    const std::vector<std::string> failures = LoopFailures({
        .prepare = {},
        .run = [&] { leaked = new std::string(100, 'x'); },
        .check = {},
        .cleanup = {},
        .after = {},
    });
    delete leaked;
    EXPECT_TRUE(Mentions(failures, "an exception left the operation"));
    EXPECT_TRUE(Mentions(failures, "blocks left behind"));
    EXPECT_TRUE(Mentions(failures, "allocation 1 fails"));  // the run is named
}

TEST(FaultLoopTest, PreparedBlocksMustBeReleasedToo) {
    void *prepared = nullptr;
    long failures =
        hctest::FaultLoop(hctest::AllocSeam(), {
                                                   .prepare = [&] { prepared = malloc(16); },
                                                   .run = [&] { free(prepared); },
                                                   .check = {},
                                                   .cleanup = {},
                                                   .after = {},
                                               });
    EXPECT_EQ(failures, 0);
}

// In a child, a run that dies at its fault counts as one that reached it;
// the parent sees how each child ended, and the clean run ends the loop.
TEST(FaultLoopTest, InChildADeathCountsAsReached) {
    std::vector<int> signals;
    long failures = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare = {},
            .run =
                [] {
                    void *volatile p = malloc(8);  // volatile: clang elides a bare pair
                    if (p == nullptr) abort();     // as the panic exit does
                    free(p);
                },
            .check = {},
            .cleanup = {},
            .after =
                [&](const hctest::FaultRun &run) {
                    signals.push_back(WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
                },
            .in_child = true,
        });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(signals, (std::vector<int>{SIGABRT, 0}));
}

// A failed expectation inside the child, or a block it left behind, fails
// the test in the parent.
TEST(FaultLoopTest, InChildItsFailuresReachTheParent) {
    void *leaked = nullptr;
    const std::vector<std::string> failures = LoopFailures({
        .prepare = {},
        .run = [&] { leaked = malloc(8); },
        .check = [](const hctest::FaultRun &run) { EXPECT_TRUE(run.failed) << "in the child"; },
        .cleanup = {},
        .after = {},
        .in_child = true,
    });
    EXPECT_TRUE(Mentions(failures, "an expectation failed in the child"));
    EXPECT_FALSE(Mentions(failures, "run.failed"));  // the child shows its own text
}

}  // namespace
