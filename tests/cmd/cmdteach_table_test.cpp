// SPDX-License-Identifier: MIT
// Creating and releasing the option table: the interrupt handler creation
// installs (or leaves ignored), a creation without memory, and releasing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "cmd/cmdteach.h"
#include "tests/support/failalloc.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"

namespace {

// A freed table leaves its pointer NULL, so that freeing it again, or
// freeing no table at all, is a harmless 0; what the table held is gone.
TEST(CmdTeachTableTest, FreeTwiceAndNone) {
    hctest::SignalGuard sigint(SIGINT);
    hctest::AllocSeam::StartCounting();
    OptionTable *t = nullptr;
    ASSERT_EQ(CmdCreateTable(&t), 0u);
    ASSERT_EQ(CmdTeach(t, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "fast", "slow"), 0u);
    ASSERT_GT(hctest::AllocSeam::Live(), 0);
    EXPECT_EQ(CmdFreeTable(&t), 0u);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(hctest::AllocSeam::Live(), 0) << "blocks of the table left";
    EXPECT_EQ(CmdFreeTable(&t), 0u);  // the second time frees nothing more
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(hctest::AllocSeam::Live(), 0);
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(CmdFreeTable(nullptr), 0u);
}

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit).
int InChild(const std::function<int()> &body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sighandler_t CurrentSigint() {
    struct sigaction sa {};
    sigaction(SIGINT, nullptr, &sa);
    return sa.sa_handler;
}

TEST(CmdTeachTableTest, SigintIgnoredStaysIgnored) {
    int status = InChild([] {
        signal(SIGINT, SIG_IGN);
        OptionTable *t = nullptr;
        if (CmdCreateTable(&t) != 0) return 3;
        return CurrentSigint() == SIG_IGN ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// Otherwise the handler is installed; the library's default ends with 2.
TEST(CmdTeachTableTest, SigintHandlerInstalled) {
    int status = InChild([] {
        signal(SIGINT, SIG_DFL);
        OptionTable *t = nullptr;
        if (CmdCreateTable(&t) != 0) return 3;
        if (CurrentSigint() != ZorKleenex) return 1;
        raise(SIGINT);
        return 4;
    });
    EXPECT_EQ(status, 2);
}

TEST(CmdTeachTableTest, CreateFailureIsReturnedUnreported) {
    hctest::ReportLog log;
    hctest::SignalGuard sigint(SIGINT);
    signal(SIGINT, SIG_DFL);
    OptionTable *t = reinterpret_cast<OptionTable *>(&log);  // anything but none
    hctest::AllocSeam::FailNth(1);
    ErrorCode rc = CmdCreateTable(&t);
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(rc, CMN_ERR_NO_MEMORY);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(log.reports().empty());
    EXPECT_EQ(CurrentSigint(), SIG_DFL);  // nothing else is done
}

}  // namespace
