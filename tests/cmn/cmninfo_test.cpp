// SPDX-License-Identifier: MIT
// Message building: scratch growth, accumulation, info output, the message
// file helpers, the panic exit and concurrent use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <cerrno>

#include "cmn/cmn.h"
#include "cmn/cmninfo_seam.h"
#include "tests/support/failalloc.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using hctest::ReadFile;

// Runs each test in a fresh temporary directory and restores the hooks.
class CmnInfoTest : public testing::Test {
  protected:
    void TearDown() override { hc::cmn::MsgGrowthHook = nullptr; }
    std::string Path(const std::string &name) const { return dir_.Path(name); }

    hctest::HookGuard hooks_;
    hctest::TempDir dir_{"cmninfo"};
};

std::vector<uint32_t> g_growths;

TEST_F(CmnInfoTest, ScratchGrowsToLengthPlusOneOrBy64) {
    struct Case {
        size_t length;
        std::vector<uint32_t> growths;
    };
    // clang-format off
    const Case kCases[] = {
        {200, {201, 265}},  // jump to length + 1, then one more step of 64
        {63, {128}},        // exactly capacity - 1 still needs a growth
        {62, {}},
        {0, {}},
        {127, {128, 192}},  // length + 1 is not enough: the text needs length + 2
    };
    // clang-format on
    hc::cmn::MsgGrowthHook = [](uint32_t cap) { g_growths.push_back(cap); };
    for (const Case &c : kCases) {
        hc::cmn::MsgScratchReset();
        g_growths.clear();
        std::string text(c.length, 'z');
        EXPECT_EQ(std::string(CmnMsgAppend(nullptr, "%s", text.c_str())), text);
        EXPECT_EQ(g_growths, c.growths) << c.length;
    }
    // The capacity only grows: a shorter text later needs no growth.
    g_growths.clear();
    CmnMsgAppend(nullptr, "%s", "short");
    EXPECT_TRUE(g_growths.empty());
    EXPECT_EQ(hc::cmn::MsgScratchCapacity(), 192u);
}

// An expansion error that no capacity cures (a wide character the C locale
// cannot convert) grows the buffer after each of the first three attempts and
// gives up at the fourth with an empty text.
TEST_F(CmnInfoTest, ExpansionErrorGivesUpAtTheFourthAttempt) {
    static const wchar_t kUnconvertible[] = {0x100, 0};
    hc::cmn::MsgGrowthHook = [](uint32_t cap) { g_growths.push_back(cap); };
    hc::cmn::MsgScratchReset();
    g_growths.clear();
    EXPECT_STREQ(CmnMsgAppend(nullptr, "%ls", kUnconvertible), "");
    EXPECT_EQ(g_growths, (std::vector<uint32_t>{128, 192, 256}));
    EXPECT_EQ(hc::cmn::MsgScratchCapacity(), 256u);
    char *msg = nullptr;
    EXPECT_STREQ(CmnMsgAppend(&msg, "%ls", kUnconvertible), "");
    CmnFreeAndClear(&msg);
}

TEST_F(CmnInfoTest, AppendAccumulates) {
    char *msg = nullptr;
    EXPECT_STREQ(CmnMsgAppend(&msg, "%s", "ab"), "ab");
    EXPECT_STREQ(CmnMsgAppend(&msg, "%d", 5), "ab5");

    // An empty expansion leaves the text untouched and allocates nothing.
    char *before = msg;
    hctest::AllocSeam::StartCounting();
    EXPECT_EQ(CmnMsgAppend(&msg, "%s", ""), before);
    EXPECT_EQ(hctest::AllocSeam::Disarm(), 0);
    EXPECT_STREQ(msg, "ab5");

    // No format: the current text, nothing changes.
    EXPECT_EQ(CmnMsgAppend(&msg, nullptr), msg);
    EXPECT_EQ(CmnMsgAppend(nullptr, nullptr), nullptr);
    CmnFreeAndClear(&msg);
    EXPECT_EQ(msg, nullptr);
    CmnFreeAndClear(&msg);  // a second release is harmless

    // An empty expansion into a message holding none gives a new empty text.
    EXPECT_STREQ(CmnMsgAppend(&msg, "%s", ""), "");
    ASSERT_NE(msg, nullptr);
    CmnFreeAndClear(&msg);
}

TEST_F(CmnInfoTest, AppendWithoutMessageReturnsTheScratchText) {
    const char *first = CmnMsgAppend(nullptr, "one %d", 1);
    EXPECT_STREQ(first, "one 1");
    const char *second = CmnMsgAppend(nullptr, "two");
    EXPECT_EQ(first, second);  // the same shared buffer, overwritten
    EXPECT_STREQ(first, "two");
}

TEST_F(CmnInfoTest, AppendNumberGroupsDigits) {
    // clang-format off
    const std::pair<uint32_t, const char *> kCases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {1000000, "1,000,000"},
        {1002003, "1,002,003"},
        {4294967295u, "4,294,967,295"},
    };
    // clang-format on
    for (auto [value, text] : kCases) {
        char *msg = nullptr;
        CmnMsgAppend(&msg, "n=");
        EXPECT_EQ(std::string(CmnMsgAppendNumber(&msg, value)), std::string("n=") + text);
        CmnFreeAndClear(&msg);
    }
    EXPECT_EQ(CmnMsgAppendNumber(nullptr, 5), nullptr);
}

std::vector<std::pair<std::string, std::string>> g_shown;
void KeepInfo(const char *title, char **msg) {
    g_shown.emplace_back(title, *msg);
    CmnFreeAndClear(msg);
}

TEST_F(CmnInfoTest, InfoOutputGoesThroughTheHandler) {
    char *msg = nullptr;
    CaptureStderr();
    CmnMsgInfo(&msg, "hello %s\n", "world");
    EXPECT_EQ(GetCapturedStderr(), "hello world\n");
    EXPECT_EQ(msg, nullptr);  // the default handler freed it
    CaptureStderr();
    CmnMsgInfo(nullptr, "temporary %d", 3);
    EXPECT_EQ(GetCapturedStderr(), "temporary 3");

    g_shown.clear();
    CmnInfoSetHandle(KeepInfo);
    CmnMsgAppend(&msg, "v");
    CmnInfoOutput("Version Information", &msg);
    CmnInfoShow(&msg);  // nothing left to show
    EXPECT_EQ(g_shown,
              (std::vector<std::pair<std::string, std::string>>{{"Version Information", "v"}}));
    EXPECT_EQ(msg, nullptr);
}

TEST_F(CmnInfoTest, HandlerThatKeepsTheTextSeesItGrow) {
    static std::vector<std::string> seen;
    seen.clear();
    CmnInfoSetHandle([](const char *, char **msg) { seen.emplace_back(*msg); });
    char *msg = nullptr;
    CmnMsgInfo(&msg, "a");
    CmnMsgInfo(&msg, "b");
    CmnMsgInfo(nullptr, "t");  // the temporary text is released after the handler
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", "t"}));
    CmnFreeAndClear(&msg);
}

TEST_F(CmnInfoTest, NoHandlerKeepsTheMessage) {
    CmnInfoSetHandle(nullptr);
    char *msg = nullptr;
    CmnMsgAppend(&msg, "kept");
    CaptureStderr();
    CmnInfoOutput("Info", &msg);
    std::string out = GetCapturedStderr();
    EXPECT_TRUE(testing::internal::RE::FullMatch(out, "cmninfo [0-9]+: Info handler not set\n"))
        << out;
    EXPECT_STREQ(msg, "kept");
    CmnFreeAndClear(&msg);
}

TEST_F(CmnInfoTest, AppendAndReadFile) {
    std::string longline(600, 'L');
    std::string content = "first\n" + longline + "\nlast without end";
    hctest::WriteFile(Path("in.txt"), content);
    char *msg = nullptr;
    CmnMsgAppend(&msg, ">");
    EXPECT_EQ(std::string(CmnMsgAppendFile(&msg, Path("in.txt").c_str())), ">" + content);
    CmnFreeAndClear(&msg);
    EXPECT_EQ(std::string(CmnMsgReadFile(&msg, Path("in.txt").c_str())), content);
    CmnFreeAndClear(&msg);

    // An empty file leaves a message that held none at none.
    hctest::WriteFile(Path("empty.txt"), "");
    EXPECT_EQ(CmnMsgReadFile(&msg, Path("empty.txt").c_str()), nullptr);
    EXPECT_EQ(msg, nullptr);
}

TEST_F(CmnInfoTest, MissingFileIsShownLiterallyUnderErrorTitle) {
    g_shown.clear();
    CmnInfoSetHandle(KeepInfo);
    char *msg = nullptr;
    CmnMsgAppend(&msg, "keep");
    std::string missing = Path("100%s%d.txt");
    EXPECT_EQ(CmnMsgAppendFile(&msg, missing.c_str()), nullptr);
    EXPECT_STREQ(msg, "keep");
    EXPECT_EQ(g_shown, (std::vector<std::pair<std::string, std::string>>{
                           {"Error", "Cannot open file: [" + missing + "]"}}));
    g_shown.clear();
    EXPECT_EQ(CmnMsgReadFile(&msg, missing.c_str()), nullptr);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_STREQ(msg, "keep");
    CmnFreeAndClear(&msg);
}

TEST_F(CmnInfoTest, WriteFileCreatesMissingDirectoriesLiterally) {
    std::string nested = Path("a/b;touch x/$(echo c).txt");
    EXPECT_EQ(CmnMsgWriteFile("payload\n", nested.c_str()), 0u);
    EXPECT_EQ(ReadFile(nested), "payload\n");
    struct stat st;
    EXPECT_NE(stat(Path("x").c_str(), &st), 0);  // nothing ran in a shell
    // Writing again truncates.
    EXPECT_EQ(CmnMsgWriteFile("p2", nested.c_str()), 0u);
    EXPECT_EQ(ReadFile(nested), "p2");
}

TEST_F(CmnInfoTest, WriteFileFailures) {
    ASSERT_EQ(mkdir(Path("adir").c_str(), 0777), 0);
    ErrorCode r = 0;
    std::string out;
    {
        hctest::WorkingDirectory here(dir_.path());
        CaptureStderr();
        r = CmnMsgWriteFile("x", "adir");  // no "/": reported at once
        out = GetCapturedStderr();
    }
    EXPECT_EQ(r, 0x00140011u);
    EXPECT_EQ(out, "Error: Cannot open adir\n");

    // The directory exists but the file cannot be made: the system text, then the report.
    std::string inside = Path("adir") + "/";
    CaptureStderr();
    r = CmnMsgWriteFile("x", inside.c_str());
    out = GetCapturedStderr();
    EXPECT_EQ(r, 0x00140011u);
    EXPECT_EQ(out, inside + ": Is a directory\nError: Cannot open " + inside + "\n");

    // A text that cannot be written is a failure, not a success.
    CaptureStderr();
    r = CmnMsgWriteFile("lost", "/dev/full");
    out = GetCapturedStderr();
    EXPECT_EQ(r, 0x00140015u);
    EXPECT_EQ(out, "Error: Cannot write /dev/full\n");
}

TEST_F(CmnInfoTest, DebugHooksForwardOrDefault) {
    EXPECT_EQ(CmnDebugCheck("tag", 7), 7);
    EXPECT_EQ(CmnDebugOutput("ignored %d", 1), 0);
    CmnDebugCheckPtr = [](const char *, int v) { return v * 2; };
    CmnDebugOutputPtr = [](const char *fmt, va_list ap) {
        char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vsnprintf(buf, sizeof buf, fmt, ap);  // the format the library hands on
#pragma GCC diagnostic pop
        return static_cast<int>(strlen(buf));
    };
    EXPECT_EQ(CmnDebugCheck("tag", 7), 14);
    EXPECT_EQ(CmnDebugOutput("%s-%d", "ab", 42), 5);
    CmnDebugCheckPtr = nullptr;
    CmnDebugOutputPtr = nullptr;
}

// What an info handler receives, and what passes it by: a message shown
// reaches the handler with its title and is taken over; the unfreed-strings
// line goes straight to standard error, whatever handler is installed (or
// none), and allocates nothing.
std::vector<std::string> g_received;
void Receive(const char *title, char **msg) {
    g_received.push_back(std::string(title) + ": " + *msg);
    CmnFreeAndClear(msg);
}

TEST_F(CmnInfoTest, UnfreedStringsLinePassesTheInfoHandlerBy) {
    g_received.clear();
    CmnInfoSetHandle(Receive);
    char *msg = nullptr;
    CmnMsgAppend(&msg, "%d files sent", 3);
    CaptureStderr();
    CmnInfoShow(&msg);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(g_received, std::vector<std::string>{"Info: 3 files sent"});

    for (CmnInfoHandler handler :
         {static_cast<CmnInfoHandler>(Receive), static_cast<CmnInfoHandler>(nullptr)}) {
        CmnInfoSetHandle(handler);
        g_received.clear();
        CaptureStderr();
        hctest::AllocSeam::StartCounting();
        CmnShowUnfreedStrings();
        const long allocated = hctest::AllocSeam::Disarm();
        EXPECT_EQ(GetCapturedStderr(), "All strings free'd - List empty\n");
        EXPECT_TRUE(g_received.empty());
        EXPECT_EQ(allocated, 0);
    }
}

TEST(CmnInfoDeathTest, OutOfMemoryTakesThePanicExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *kPanic = "^\nPanic in line [0-9]+ of file cmninfo: Out of memory\n$";
    EXPECT_EXIT(
        {
            char *msg = nullptr;
            hctest::AllocSeam::FailNth(1);
            CmnMsgAppend(&msg, "%s", "x");
        },
        testing::KilledBySignal(SIGABRT), kPanic);
    EXPECT_EXIT(
        {
            char *msg = nullptr;
            CmnMsgAppend(&msg, "%s", "x");
            hctest::AllocSeam::FailNth(1);
            CmnMsgAppend(&msg, "%s", "y");  // growing the message fails
        },
        testing::KilledBySignal(SIGABRT), kPanic);
    EXPECT_EXIT(
        {
            std::string big(100000, 'b');
            hctest::AllocSeam::FailNth(1);
            CmnMsgAppend(nullptr, "%s", big.c_str());  // growing the scratch buffer fails
        },
        testing::KilledBySignal(SIGABRT), kPanic);
}

// The re-executed death-test child has formatted nothing yet, so the threads
// below race for the one-time creation of the buffer and the lock.
TEST(CmnInfoThreadsDeathTest, FirstCallsFromSeveralThreadsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int kThreads = 6;
            std::atomic<int> ready{0};
            std::atomic<int> bad{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([t, &ready, &bad] {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {
                    }
                    char *msg = nullptr;
                    std::string expected = "thread " + std::to_string(t);
                    if (expected != CmnMsgAppend(&msg, "thread %d", t)) bad.fetch_add(1);
                    CmnFreeAndClear(&msg);
                });
            }
            for (auto &th : threads) th.join();
            exit(bad.load() == 0 && hc::cmn::MsgScratchCapacity() == 64 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CmnInfoThreadsTest, ConcurrentFormattingNeverMixesTexts) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> bad(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < kRounds; ++i) {
                char *msg = nullptr;
                // Lengths vary so that the shared buffer grows while others format.
                std::string pad(static_cast<size_t>((i * 37 + t * 101) % 700),
                                static_cast<char>('a' + t));
                CmnMsgAppend(&msg, "%d:", t);
                CmnMsgAppend(&msg, "%s", pad.c_str());
                CmnMsgAppend(&msg, ":%d", i);
                std::string expected = std::to_string(t) + ":" + pad + ":" + std::to_string(i);
                if (expected != msg) ++bad[static_cast<size_t>(t)];
                CmnFreeAndClear(&msg);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(kThreads, 0));
}

// ------------------------------------------------------------
// The message module's lock: system-error reports built on one thread, or on
// two that take turns, while other threads format (and the scratch buffer
// grows and shrinks under them) always carry their own, whole text.

std::vector<std::string> *g_seen = nullptr;

void Record(ErrorCode code) {
    g_seen->push_back(CmnErrorMessage(code, nullptr, nullptr));
}

TEST(CmnInfoLockTest, SystemErrorsWhileOthersFormat) {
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
                const std::string big(static_cast<size_t>(300 + 100 * t), 'x');
                while (!stop.load()) {
                    char *own = nullptr;
                    CmnMsgAppend(&own, "%s%d", big.c_str(), t);
                    EXPECT_EQ(std::string(own), big + std::to_string(t));
                    CmnFreeAndClear(&own);
                    hc::cmn::MsgScratchReset();  // the next long text moves the buffer again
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

// Reports share one process-wide state, so the caller serializes them; then
// two threads may each report their own system errors in turn while another
// formats, and every report shows its own thread's errno and path.
TEST(CmnInfoLockTest, SystemErrorsFromTwoThreadsInTurn) {
    std::vector<std::string> seen;
    constexpr int kEach = 1000;
    {
        hctest::HookGuard hooks;
        g_seen = &seen;
        CmnHandleError = Record;

        std::atomic<bool> stop{false};
        std::thread formatter([&stop] {
            const std::string big(500, 'x');
            while (!stop.load()) {
                char *own = nullptr;
                CmnMsgAppend(&own, "%s", big.c_str());
                EXPECT_EQ(std::string(own), big);
                CmnFreeAndClear(&own);
                hc::cmn::MsgScratchReset();
            }
        });
        std::mutex reporting;
        auto reporter = [&reporting](const char *path, int error) {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard<std::mutex> one_at_a_time(reporting);
                errno = error;
                EXPECT_EQ(CmnErrorSystem(path), 0x00040019u | CMN_ERR_REPORTED);
            }
        };
        std::thread first(reporter, "first", ENOENT);
        std::thread second(reporter, "second", EACCES);
        first.join();
        second.join();
        stop = true;
        formatter.join();
    }
    g_seen = nullptr;

    ASSERT_EQ(seen.size(), 2u * kEach);
    long first = 0, second = 0;
    for (const std::string &text : seen) {
        if (text == "first: No such file or directory") {
            ++first;
        } else if (text == "second: Permission denied") {
            ++second;
        } else {
            ADD_FAILURE() << text;
        }
    }
    EXPECT_EQ(first, kEach);
    EXPECT_EQ(second, kEach);
}

}  // namespace
