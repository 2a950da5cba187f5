// The message module's lock: system-error reports built on one thread while
// other threads format (and the scratch buffer grows and shrinks under
// them) always carry their own, whole text.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "cmn/cmn.h"
#include "cmn/cmninfo_internal.h"
#include "tests/support/hooks.h"

namespace {

std::vector<std::string> *g_seen = nullptr;

void Record(ErrorCode code) {
    g_seen->push_back(CmnErrorMessage(code, nullptr, nullptr));
}

TEST(MessageLock, SystemErrorsWhileOthersFormat) {
    std::vector<std::string> seen;
    const std::string path(200, 'p');
    {
        hctest::HookGuard hooks;
        g_seen = &seen;
        CmnHandleError = Record;

        std::atomic<bool> stop{false};
        std::vector<std::thread> formatters;
        for (int t = 0; t < 3; ++t) {
            formatters.emplace_back([&stop, t] {
                const std::string big(300 + 100 * t, 'x');
                while (!stop.load()) {
                    char *own = nullptr;
                    CmnMsgAppend(&own, "%s%d", big.c_str(), t);
                    EXPECT_EQ(std::string(own), big + std::to_string(t));
                    CmnFreeAndClear(&own);
                    CmnMsgScratchReset();  // the next long text moves the buffer again
                }
            });
        }
        for (int i = 0; i < 2000; ++i) {
            errno = ENOENT;
            ErrorCode rc = CmnErrorSystem(path.c_str());
            EXPECT_EQ(rc, 0x00040019u | CMN_ERR_REPORTED);
        }
        stop = true;
        for (std::thread &t : formatters) t.join();
    }
    g_seen = nullptr;

    ASSERT_EQ(seen.size(), 2000u);
    for (const std::string &text : seen) EXPECT_EQ(text, path + ": No such file or directory");
}

}  // namespace
