// SPDX-License-Identifier: MIT
// The face's errors: the category, the exception, and the capture of the
// library's reports (the program's hooks untouched, nothing shown, threads).
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <hccommon/hccommon.hpp>

#include "tests/support/hooks.h"

namespace {

int g_program_reports = 0;
void ProgramHook(ErrorCode) {
    ++g_program_reports;
}

TEST(CxxErrorTest, CategoryMessagesAreTheCatalogueTexts) {
    EXPECT_STREQ(hccommon::category().name(), "hccommon");
    // The message of each code is the catalogue text the library builds a
    // message from (its last row), placeholders as they stand.
    hctest::HookGuard guard;
    qxdebug = 0;
    for (size_t i = 0; i < CmnErrorCatalogueCount; ++i) {
        const ErrorCode code = CmnErrorCatalogue[i].code;
        if ((code & CMN_ERR_SEVERITY) == CMN_SEV_INTERNAL || code == 0) continue;
        EXPECT_EQ(hccommon::make_error_code(code).message(),
                  CmnErrorMessage(code, nullptr, nullptr))
            << std::hex << code;
    }
    struct Row {
        ErrorCode code;
        const char *message;
    };
    const Row rows[] = {
        {CMD_ERR_INT_RANGE, "Parameter %d to '-%s' not in range"},
        {CMD_ERR_INT_RANGE | CMN_ERR_REPORTED, "Parameter %d to '-%s' not in range"},
        {CMN_ERR_NO_MEMORY, "Not enough memory"},
        {INI_ERR_INTERNAL, "Internal error in INI module"},
        {0x7F04FFFFu, "Unknown Error 0x7F04FFFF"},
    };
    for (const Row &r : rows) {
        const std::error_code ec = hccommon::make_error_code(r.code);
        EXPECT_EQ(ec.message(), r.message);
        EXPECT_EQ(ec.category(), hccommon::category());
        EXPECT_EQ(hccommon::code_of(ec), CMN_ERR_PLAIN(r.code));
    }
    EXPECT_FALSE(hccommon::make_error_code(0));
    EXPECT_EQ(hccommon::code_of(std::make_error_code(std::errc::io_error)), 0u);
}

TEST(CxxErrorTest, GenericMeaningsCompareEqual) {
    EXPECT_EQ(hccommon::make_error_code(CMN_ERR_NO_MEMORY), std::errc::not_enough_memory);
    EXPECT_EQ(hccommon::make_error_code(CMN_ERR_INVALID_ARGUMENT), std::errc::invalid_argument);
    EXPECT_EQ(hccommon::make_error_code(INI_ERR_IS_DIRECTORY), std::errc::is_a_directory);
    EXPECT_EQ(hccommon::make_error_code(INI_ERR_FILE_BUSY), std::errc::device_or_resource_busy);
    EXPECT_NE(hccommon::make_error_code(CMD_ERR_INT_RANGE), std::errc::invalid_argument);
}

TEST(CxxErrorTest, ErrorIsASystemErrorCopiedWithoutThrowing) {
    static_assert(std::is_base_of_v<std::system_error, hccommon::error>);
    static_assert(std::is_nothrow_copy_constructible_v<hccommon::error>);
    const hccommon::error e(hccommon::make_error_code(CMD_ERR_INT_RANGE),
                            "Parameter 4 to '-speed' not in range",
                            "Error: Parameter 4 to '-speed' not in range\n");
    const hccommon::error copy = e;
    EXPECT_STREQ(copy.what(), "Parameter 4 to '-speed' not in range");
    EXPECT_EQ(copy.shown(), "Error: Parameter 4 to '-speed' not in range\n");
    EXPECT_EQ(copy.library_code(), CMD_ERR_INT_RANGE);
}

// A failing operation in both forms: the program's hook is not called and is
// back afterwards, nothing reaches standard error, and the exception holds
// the message with its arguments as the default hook would have shown it.
TEST(CxxErrorTest, ReportsAreCapturedAndTheProgramHookKept) {
    hctest::HookGuard guard;
    for (CmnErrorHook hook :
         {&ProgramHook, &CmnErrorToStderr, static_cast<CmnErrorHook>(nullptr)}) {
        CmnHandleError = hook;
        g_program_reports = 0;
        hccommon::option_table table;
        table.key("speed").integer(0, 3);
        testing::internal::CaptureStderr();
        try {
            (void)table.parse({"prog", "-speed", "4"});
            ADD_FAILURE() << "no exception";
        } catch (const hccommon::error &e) {
            EXPECT_EQ(e.library_code(), CMD_ERR_INT_RANGE);
            EXPECT_STREQ(e.what(), "Parameter 4 to '-speed' not in range");
            EXPECT_EQ(e.shown(), "Error: Parameter 4 to '-speed' not in range\n");
            EXPECT_EQ(e.code(), hccommon::make_error_code(CMD_ERR_INT_RANGE));
        }
        std::error_code ec;
        hccommon::parse_result r = table.parse({"prog", "-speed", "4"}, ec);
        EXPECT_EQ(ec, hccommon::make_error_code(CMD_ERR_INT_RANGE));
        EXPECT_EQ(r.error_index, 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(g_program_reports, 0);
        EXPECT_EQ(CmnHandleError, hook);
    }
}

// The location suffix of debug mode is part of what the library would show.
TEST(CxxErrorTest, MessageCarriesTheSuffixOfDebugMode) {
    hctest::HookGuard guard;
    qxdebug = 1;
    hccommon::option_table table;
    table.key("speed").integer(0, 3);
    std::error_code ec;
    try {
        (void)table.parse({"prog", "-speed", "9"});
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Parameter 9 to '-speed' not in range (cmdparse", 0),
                  0u)
            << e.what();
    }
}

// Faces in several threads at once: each failure carries its own arguments.
TEST(CxxErrorTest, ThreadsEachGetTheirOwnMessages) {
    hctest::HookGuard guard;
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            hccommon::option_table table;
            table.key("speed").integer(0, 3);
            for (int i = 0; i < kRounds; ++i) {
                const std::string value = std::to_string(100 + t * kRounds + i);
                try {
                    (void)table.parse({"prog", "-speed", value});
                    ++wrong[static_cast<size_t>(t)];
                } catch (const hccommon::error &e) {
                    if (std::string(e.what()) != "Parameter " + value + " to '-speed' not in range")
                        ++wrong[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// A severity the program silenced never reaches a hook: the code comes back
// with the catalogue text as it stands.
TEST(CxxErrorTest, SilencedSeverityGivesTheCatalogueText) {
    hctest::HookGuard guard;
    CmnErrorSuppress(CMN_SEV_ERROR);
    hccommon::option_table table;
    table.key("speed").integer(0, 3);
    try {
        (void)table.parse({"prog", "-speed", "4"});
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_STREQ(e.what(), "Parameter %d to '-%s' not in range");
    }
    CmnErrorResume(CMN_SEV_ERROR);
}

}  // namespace
