// SPDX-License-Identifier: MIT
#include "tests/support/faultloop.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "tests/support/failalloc.h"

namespace hctest {
namespace {

// Runs `run`, returning what an exception leaving it said ("" when none did).
std::string Escaped(const std::function<void()> &run) {
    // Catching here keeps a throwing run from skipping the release, check and cleanup that follow
    // in the callers.
    try {
        if (run) run();
    } catch (const std::exception &e) {
        // The text is built while paused, so that a long message's block is not counted against
        // the run.
        AllocSeam::Paused paused;
        return e.what();
    } catch (...) {
        AllocSeam::Paused paused;
        return "an exception of another type";
    }
    return "";
}

FaultRun RunHere(const Seam &seam, const FaultSteps &steps, long n) {
    // The order matters: Begin comes first so that what prepare allocates is in the balance, and
    // Arm comes after prepare so that prepare itself is never failed.
    seam.Begin();
    if (steps.prepare) steps.prepare();
    {
        AllocSeam::Paused paused;
        testing::internal::CaptureStderr();
    }
    seam.Arm(n);
    const std::string escaped = Escaped(steps.run);
    FaultRun result{n, seam.Triggered(), {}, 0};
    seam.Release();
    {
        AllocSeam::Paused paused;
        result.err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(escaped, "") << "an exception left the operation";
        if (steps.check) steps.check(result);
    }
    // Not paused: the releases made here must reach the balance before End looks at it.
    if (steps.cleanup) steps.cleanup();
    seam.End();
    return result;
}

FaultRun RunInChild(const Seam &seam, const FaultSteps &steps, long n) {
    // The child says here whether its run reached the fault; one that dies
    // before it can say so did.
    void *page =
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        ADD_FAILURE() << "no page shared with the child";
        // failed is false here, which makes FaultLoop stop after this run instead of reporting the
        // same trouble for each n.
        return {n, false, {}, 0};
    }
    volatile int *reached = static_cast<volatile int *>(page);
    *reached = 1;
    // Empties the stdio buffers first; otherwise the child would inherit pending output and print
    // it a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        // The child's expectations are collected here, shown on standard
        // output, and turned into its exit status.
        testing::TestPartResultArray results;
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        seam.Begin();
        if (steps.prepare) steps.prepare();
        seam.Arm(n);
        const std::string escaped = Escaped(steps.run);
        FaultRun result{n, seam.Triggered(), {}, 0};
        *reached = result.failed ? 1 : 0;
        seam.Release();
        {
            AllocSeam::Paused paused;
            EXPECT_EQ(escaped, "") << "an exception left the operation";
            if (steps.check) steps.check(result);
        }
        if (steps.cleanup) steps.cleanup();
        seam.End();
        int failed = 0;
        for (int i = 0; i < results.size(); ++i) {
            const testing::TestPartResult &part = results.GetTestPartResult(i);
            if (!part.failed()) continue;
            ++failed;
            printf("%s:%d: failure in the child\n%s\n", part.file_name() ? part.file_name() : "?",
                   part.line_number(), part.message());
        }
        fflush(nullptr);
        // _exit skips the atexit handlers and static destructors inherited from the test program,
        // hence the explicit flush before it.
        _exit(failed > 0 ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "no child for the run";
    // A child that died before storing its answer left the 1 that was set before fork.
    FaultRun result{n, *reached != 0, {}, status};
    munmap(page, sizeof(int));
    // A nonzero exit fails the test; death by a signal does not, and the after step can read it
    // from status.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << "an expectation failed in the child";
    return result;
}

}  // namespace

long FaultLoop(const Seam &seam, const FaultSteps &steps, long limit) {
    for (long n = 1; n <= limit; ++n) {
        SCOPED_TRACE(seam.Describe(n));
        const FaultRun result =
            steps.in_child ? RunInChild(seam, steps, n) : RunHere(seam, steps, n);
        if (steps.after) {
            AllocSeam::Paused paused;
            steps.after(result);
        }
        // The clean run is not counted: with three calls to fail, runs 1 to 3 fail, run 4
        // completes and 3 is returned.
        if (!result.failed) return n - 1;
    }
    ADD_FAILURE() << "no run completed within " << limit << " runs: " << seam.Describe(limit);
    return -1;
}

}  // namespace hctest
