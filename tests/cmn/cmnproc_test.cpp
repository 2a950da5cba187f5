// SPDX-License-Identifier: MIT
// Process wrappers: shell exit statuses, the sleep timeouts, group
// termination and its refusals, the size rule and its saturation.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cmn/cmn.h"
#include "cmn/cmnproc_seam.h"
#include "tests/support/env.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"

namespace {

// A command that runs to its end is a success whatever its exit code, so even the shell's own 127
// for an unknown command arrives as a status with result 0. Only a shell ended by a signal, or a
// null command line, gives CMN_ERR_SYSCALL.
TEST(CmnProcSystemTest, ExitStatusesAndFailures) {
    struct Row {
        const char *cmdline;
        ErrorCode result;
        int status;  // expected status; -1: left untouched
    };
    // clang-format off
    const Row kRows[] = {
        {"exit 0",                                0,               0},
        {"exit 3",                                0,               3},
        {"exit 255",                              0,               255},
        {"true; (exit 7)",                        0,               7},
        {"hc-no-such-command-x 2>/dev/null",      0,               127},
        {"kill -TERM $$",                         CMN_ERR_SYSCALL, -1},
        {"kill -KILL $$",                         CMN_ERR_SYSCALL, -1},
        {nullptr,                                 CMN_ERR_SYSCALL, -1},
    };
    // clang-format on
    hctest::ReportLog log;
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.cmdline ? row.cmdline : "(null)");
        // Shell exit codes lie in 0 to 255, so -1 can't be one; finding it afterwards proves that
        // the failing call wrote nothing.
        int status = -1;
        EXPECT_EQ(CmnSystem(row.cmdline, &status), row.result);
        EXPECT_EQ(status, row.status);
    }
    EXPECT_TRUE(log.reports().empty()) << "the failures are returned, never reported";
}

TEST(CmnProcSystemTest, StatusMayBeDropped) {
    // A null status pointer has to be accepted on both paths, the normal exit and the death by
    // signal.
    EXPECT_EQ(CmnSystem("exit 4", nullptr), 0u);
    EXPECT_EQ(CmnSystem("kill -TERM $$", nullptr), CMN_ERR_SYSCALL);
}

TEST(CmnProcSleepTest, MicrosecondTimeoutIsSplitIntoSecondsAndMicroseconds) {
    struct Row {
        int us;
        int rc;
        // In the failing rows these hold the preset 77, since a refused time must leave the
        // structure alone.
        long sec, usec;
    };
    // clang-format off
    const Row kRows[] = {
        {0,        0,  0,    0},
        {1,        0,  0,    1},
        {999999,   0,  0,    999999},
        {1000000,  0,  1,    0},
        {2500000,  0,  2,    500000},
        {INT_MAX,  0,  2147, 483647},
        {-1,       -1, 77,   77},
        {INT_MIN,  -1, 77,   77},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.us);
        // The preset is neither zero nor an expected part, so a field that was never written can't
        // pass for a real 0. For 2500000 both fields must change, to 2 and 500000.
        struct timeval tv = {77, 77};
        EXPECT_EQ(hc::cmn::ProcSplitUs(row.us, &tv), row.rc);
        EXPECT_EQ(tv.tv_sec, row.sec);
        EXPECT_EQ(tv.tv_usec, row.usec);
    }
}

// Zero is refused here, while ProcSplitUs accepts it. At 2147484 ms the product with 1000 would be
// 2147484000, just above INT_MAX; dividing first gives 2147 s and a rest of 484 ms, which is
// 484000000 ns.
TEST(CmnProcSleepTest, MillisecondTimeHasNoOverflowingProduct) {
    struct Row {
        int ms;
        int rc;
        long sec, nsec;
    };
    // ms x 1000 in an int would overflow from 2147484 ms on.
    // clang-format off
    const Row kRows[] = {
        {1,        0,  0,       1000000},
        {999,      0,  0,       999000000},
        {1000,     0,  1,       0},
        {2147484,  0,  2147,    484000000},
        {INT_MAX,  0,  2147483, 647000000},
        {0,        -1, 77,      77},
        {-1,       -1, 77,      77},
        {INT_MIN,  -1, 77,      77},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.ms);
        struct timespec ts = {77, 77};
        EXPECT_EQ(hc::cmn::ProcSplitMs(row.ms, &ts), row.rc);
        EXPECT_EQ(ts.tv_sec, row.sec);
        EXPECT_EQ(ts.tv_nsec, row.nsec);
    }
}

TEST(CmnProcSleepTest, NegativeTimesDoNotSleep) {
    // errno is cleared before each refused call, because a value left by an earlier call would
    // otherwise satisfy the check.
    errno = 0;
    EXPECT_EQ(CmnSleepUs(-1), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(CmnSleepUs(INT_MIN), -1);
    EXPECT_EQ(errno, EINVAL);
    // Zero is a valid timeout and not an error, so the refusal begins at -1.
    EXPECT_EQ(CmnSleepUs(0), 0);
    EXPECT_EQ(CmnSleepUs(1000), 0);
    // Would be undefined as ms * 1000; these return at once.
    CmnSleepMs(INT_MIN);
    // CmnSleepMs gives nothing back to compare, so what is tested is that these calls return at
    // all.
    CmnSleepMs(-1);
    CmnSleepMs(0);
    CmnSleepMs(1);
}

// The empty body is enough: a caught signal interrupts the wait, whereas the default action of
// SIGALRM would end the test process and an ignored signal would not wake it.
void OnAlarm(int) {}

TEST(CmnProcSleepTest, CaughtSignalEndsTheWaitWithEintr) {
    hctest::SignalGuard alarm_handler(SIGALRM);
    struct sigaction sa = {};
    sa.sa_handler = OnAlarm;  // no SA_RESTART: select must come back
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
    struct itimerval timer = {}, old_timer;
    // The interval stays zero, so the alarm fires once after 20 ms, long before the 60 s wait
    // below could run out.
    timer.it_value.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, &old_timer), 0);
    errno = 0;
    EXPECT_EQ(CmnSleepUs(60 * 1000000), -1);
    EXPECT_EQ(errno, EINTR);
    // A timer that was running before the test is put back, as ITIMER_REAL is shared by the whole
    // process.
    setitimer(ITIMER_REAL, &old_timer, nullptr);
}

// RecordKill is a plain function without captures, so what it records has to live outside the test
// body.
std::vector<std::pair<pid_t, int>> g_kills;

// Returning 0 makes CmnKillGroup see a successful kill, although no signal is sent.
int RecordKill(pid_t pid, int sig) {
    g_kills.emplace_back(pid, sig);
    return 0;
}

// The group is addressed as kill(-pgid), and the small values have other meanings there: 0 reaches
// the caller's own group, 1 would become -1 and reach every process it may signal, and -2 would
// become the single process 2. INT_MAX is the upper end and can still be negated.
TEST(CmnProcKillGroupTest, RefusesEveryPgidBelowTwoAndSendsNothing) {
    struct Row {
        int pgid;
        int rc;
        pid_t sent;  // 0: nothing may be sent
    };
    // clang-format off
    const Row kRows[] = {
        {INT_MIN, -1, 0},
        {-2,      -1, 0},
        {-1,      -1, 0},
        {0,       -1, 0},
        {1,       -1, 0},
        {2,       0,  -2},
        {4321,    0,  -4321},
        {INT_MAX, 0,  -INT_MAX},
    };
    // clang-format on
    auto *saved = hc::cmn::ProcKill;
    // The replacement must be in place before the first row, since the accepted values 2 and 4321
    // could name real groups on the machine.
    hc::cmn::ProcKill = RecordKill;
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.pgid);
        // Without this, a refused row would find the records of the row before it.
        g_kills.clear();
        errno = 0;
        EXPECT_EQ(CmnKillGroup(row.pgid), row.rc);
        if (row.sent == 0) {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_TRUE(g_kills.empty());
        } else {
            ASSERT_EQ(g_kills.size(), 1u);
            EXPECT_EQ(g_kills[0].first, row.sent);
            EXPECT_EQ(g_kills[0].second, SIGTERM);
        }
    }
    hc::cmn::ProcKill = saved;
}

// A group leader that ignores SIGTERM and a member that does not: the
// leader exits with 100 + the signal that ended the member.
TEST(CmnProcKillGroupTest, TerminatesEveryMemberOfTheGroup) {
    // The pipe tells the parent when the member is ready for the signal; killing earlier would
    // make the result depend on timing.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t leader = fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // Parent and child both set the group, because either may run first after the fork.
        setpgid(0, 0);
        signal(SIGTERM, SIG_IGN);
        pid_t member = fork();
        if (member == 0) {
            // An ignored signal stays ignored across fork, so the member must restore the default
            // before it reports ready, or SIGTERM would never end it.
            signal(SIGTERM, SIG_DFL);
            char ready = 'r';
            if (write(fds[1], &ready, 1) != 1) _exit(90);
            for (;;) pause();
        }
        int st = 0;
        // The codes 90, 91 and 92 name the step that went wrong and can't be confused with the
        // expected 115, which is 100 + 15 for SIGTERM.
        if (member < 0 || waitpid(member, &st, 0) != member) _exit(91);
        _exit(WIFSIGNALED(st) ? 100 + WTERMSIG(st) : 92);
    }
    setpgid(leader, leader);  // also from here, so the group exists when read returns
    // With the parent's write end closed, read returns 0 once both children are gone, instead of
    // waiting forever.
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(read(fds[0], &ready, 1), 1);
    close(fds[0]);

    EXPECT_EQ(CmnKillGroup(leader), 0);
    int st = 0;
    ASSERT_EQ(waitpid(leader, &st, 0), leader);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 100 + SIGTERM);
}

// The child never leads a group of its own and is already reaped, so its pid names no group and
// the error from kill must come through unchanged.
TEST(CmnProcKillGroupTest, MissingGroupGivesTheSystemError) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    errno = 0;
    EXPECT_EQ(CmnKillGroup(child), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The larger of a and b, at least 1, is first raised to its largest multiple within 300 if it is
// smaller than that: 7 gives 42 x 7 = 294, but 200 has no second multiple there. Then come the
// factor, the minimum and the rounding up to a multiple of 300, so 294 x 3 = 882 ends as 900.
TEST(CmnProcGraphicsSizeTest, SizeRuleWithAndWithoutTheVariables) {
    struct Row {
        int a, b;
        const char *scale;    // QXGSCALE, nullptr: unset
        const char *minsize;  // QXGMINSIZE, nullptr: unset
        int result;
    };
    // The next multiple, 2147483700, no longer fits, so results above this value are cut back to
    // it rather than rounded up.
    constexpr int kTop = 2147483400;  // largest multiple of 300 in an int
    // clang-format off
    const Row kRows[] = {
        {0,       0,       nullptr,  nullptr,       1500},  // 1 -> 300, x1.4 = 420, minimum 1500
        {2000,    100,     nullptr,  nullptr,       3000},  // 2800 rounded up
        {100,     0,       "1",      "0",           300},
        {100,     0,       "0.05",   "0",           300},
        {1000,    0,       "0.05",   "0",           1200},  // factor 1.0, not 0.05
        {1000,    0,       "abc",    "0",           1200},  // unreadable: factor 1.0
        {1000,    0,       "nan",    "0",           1200},
        {6000,    0,       "0.1",    "0",           600},   // 0.1 itself is a factor
        {7,       0,       "3",      "0",           900},   // 7 -> 294, x3 = 882
        {200,     0,       "3",      "0",           600},   // 200 stays 200
        {-5,      0,       "1",      "0",           300},   // a <= 0 counts as 1
        {-5,      400,     "1",      "0",           600},
        {100,     900,     "1",      "0",           900},   // b the larger
        {0,       INT_MIN, "1",      "0",           300},
        {600,     0,       "1",      "0",           600},   // a multiple stays
        {601,     0,       "1",      "0",           900},
        {300,     0,       "1.0001", "0",           300},   // 300.03 truncated, not rounded
        {100,     0,       "1",      nullptr,       1500},
        {100,     0,       "1",      "x",           300},   // unreadable minimum: 300
        {100,     0,       "1",      "2000",        2100},
        {100,     0,       "1",      "-50",         300},
        {1000,    0,       nullptr,  "0",           1500},  // 1400 rounded up
        // Beyond the int range: the largest multiple of 300 an int holds.
        {INT_MAX, 0,       nullptr,  nullptr,       kTop},
        {INT_MAX, 0,       "1",      "0",           kTop},
        {kTop,    0,       "1",      "0",           kTop},
        {kTop + 1, 0,      "1",      "0",           kTop},
        {1000,    0,       "1e300",  "0",           kTop},
        {1000,    0,       "inf",    "0",           kTop},
        {100,     0,       "1",      "2147483400",  kTop},
        {100,     0,       "1",      "2147483401",  kTop},
        {100,     0,       "1",      "99999999999", kTop},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(testing::Message()
                     << row.a << ", " << row.b
                     << " QXGSCALE=" << (row.scale ? row.scale : "(unset)")
                     << " QXGMINSIZE=" << (row.minsize ? row.minsize : "(unset)"));
        hctest::EnvGuard env;
        // Both variables are set or removed for each row, so no row depends on the caller's
        // environment.
        env.SetOrUnset("QXGSCALE", row.scale);
        env.SetOrUnset("QXGMINSIZE", row.minsize);
        EXPECT_EQ(CmnGraphicsSize(row.a, row.b), row.result);
    }
}

}  // namespace
