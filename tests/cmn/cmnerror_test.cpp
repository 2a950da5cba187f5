// SPDX-License-Identifier: MIT
// Error reporting: results and the reported mark, suppression counters,
// message building with the location suffix, and the default hooks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cmn/cmn.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"
#include "cmn/cmnerror.h"
#include "tests/support/namedcodes.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Restores the process-wide hooks, debug level and last code after each test.
class CmnErrorTest : public testing::Test {
  protected:
    void SetUp() override { messages().clear(); }
    // A hook that keeps the built text of every report it sees.
    static std::vector<std::string> &messages() {
        static std::vector<std::string> m;
        return m;
    }
    static void Keep(ErrorCode code) {
        messages().push_back(CmnErrorMessage(code, nullptr, nullptr));
    }

    hctest::HookGuard hooks_;
};

TEST_F(CmnErrorTest, ZeroAndMarkedCodesAreNotRecorded) {
    CmnErrno = 0x1234;
    CmnHandleError = Keep;
    EXPECT_EQ(CmnErrorReport("cmdparse", 1, 0), 0u);
    EXPECT_EQ(CmnErrorReport("cmdparse", 1, 0x16140002u, "x"), 0x16140002u);
    EXPECT_EQ(CmnErrno, 0x1234u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(CmnErrorTest, DefaultHookShowsErrorAndMarksIt) {
    CaptureStderr();
    ErrorCode r = CmnErrorReport("cmdparse", 10, 0x16040002u, "x");
    EXPECT_EQ(GetCapturedStderr(), "Error: Unknown key or flag '-x'\n");
    EXPECT_EQ(r, 0x16140002u);
    EXPECT_EQ(CmnErrno, 0x16040002u);
}

TEST_F(CmnErrorTest, ResultsBySeverityShownSilencedAndWithoutHook) {
    struct Case {
        ErrorCode code;
        bool silenced;
        bool hook;
        ErrorCode expected;
    };
    // clang-format off
    const Case kCases[] = {
        {0x00010001u, false, true, 0},            // info shown: success
        {0x20020008u, false, true, 0},            // warning shown: success
        {0x20020008u, true, true, 0x20020008u},   // warning silenced: plain code
        {0x00040003u, false, true, 0x00140003u},  // error shown: marked
        {0x00040003u, true, true, 0x00040003u},   // error silenced: plain
        {0x16080001u, false, true, 0x16180001u},  // internal shown: marked
        {0x16080001u, true, true, 0x16080001u},
        {0x16000099u, false, true, 0x16100099u},  // severity 0 counts as internal
        {0x16000099u, true, true, 0x16000099u},
        {0x00040003u, false, false, 0x00040003u},  // no hook: plain, recorded
    };
    // clang-format on
    for (const Case &c : kCases) {
        messages().clear();
        CmnHandleError = c.hook ? Keep : nullptr;
        uint32_t severity = c.code & CMN_ERR_SEVERITY;
        uint32_t mask = (severity == 0) ? CMN_SEV_INTERNAL : severity;
        if (c.silenced) CmnErrorSuppress(mask);
        CmnErrno = 0;
        EXPECT_EQ(CmnErrorReport("t", 1, c.code), c.expected) << std::hex << c.code;
        EXPECT_EQ(CmnErrno, c.code);
        EXPECT_EQ(messages().size(), (c.hook && !c.silenced) ? 1u : 0u) << std::hex << c.code;
        if (c.silenced) CmnErrorResume(mask);
    }
}

TEST_F(CmnErrorTest, SuppressionNestsAndResumeStopsAtZero) {
    CmnHandleError = Keep;
    CmnErrorSuppress(0x40000);
    CmnErrorSuppress(0x16040002u);  // a whole code may be passed; only its severity counts
    CmnErrorResume(0x40000);
    EXPECT_EQ(CmnErrorReport("t", 1, 0x16040002u, "a"), 0x16040002u);
    CmnErrorResume(0x40000);
    CmnErrorResume(0x40000);  // already at 0: stays there
    EXPECT_EQ(CmnErrorReport("t", 1, 0x16040002u, "b"), 0x16140002u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Unknown key or flag '-b'");
    // Silencing one severity leaves the others visible.
    CmnErrorSuppress(CMN_SEV_WARNING);
    EXPECT_EQ(CmnErrorReport("t", 1, 0x16040002u, "c"), 0x16140002u);
    CmnErrorResume(CMN_SEV_WARNING);
}

TEST_F(CmnErrorTest, SuppressionCounterSaturatesInsteadOfWrapping) {
    CmnHandleError = Keep;
    for (int i = 0; i < 65536; ++i) CmnErrorSuppress(CMN_SEV_INFO);
    EXPECT_EQ(CmnErrorReport("t", 1, 0x00010001u), 0x00010001u);  // still silent
    for (int i = 0; i < 65535; ++i) CmnErrorResume(CMN_SEV_INFO);
    EXPECT_EQ(CmnErrorReport("t", 1, 0x00010001u), 0u);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(CmnErrorTest, LinesOfTheDefaultHook) {
    // clang-format off
    const std::pair<ErrorCode, const char *> kCases[] = {
        {0x20010005u, "Info: EOD found\n"},
        {0x20020008u, "Warning: Data lost\n"},
        {0x00040002u, "Error: I/O error\n"},
        {0x16040099u, "Error: Unknown Error 0x16040099\n"},
        {0x16000099u, "Internal Error: Unknown Error 0x16000099\n"},
    };
    // clang-format on
    for (auto [code, expected] : kCases) {
        CaptureStderr();
        CmnErrorReport("t", 1, code);
        EXPECT_EQ(GetCapturedStderr(), expected);
    }
}

TEST_F(CmnErrorTest, LocationSuffix) {
    CmnHandleError = Keep;
    qxdebug = 0;
    CmnErrorReport("cmdparse", 12, 0x16040002u, "x");          // error at level 0: no suffix
    CmnErrorReport("cmdteach", 345, 0x16080001u);              // internal error: always
    CmnErrorReport("cmdparse", 65536 + 12, 0x16040002u, "y");  // line kept in 16 bits
    qxdebug = 1;
    CmnErrorReport("cmdparse", 12, 0x16040002u, "x");
    CmnErrorReport("cmdutil", 123456, 0x16040005u, "o");
    ASSERT_EQ(messages().size(), 5u);
    EXPECT_EQ(messages()[0], "Unknown key or flag '-x'");
    EXPECT_EQ(messages()[1], "Internal error in CMD module (cmdteach   345)");
    EXPECT_EQ(messages()[2], "Unknown key or flag '-y'");
    EXPECT_EQ(messages()[3], "Unknown key or flag '-x' (cmdparse    12)");
    EXPECT_EQ(messages()[4], "More parameters needed for '-o' (cmdutil  57920)");
}

TEST_F(CmnErrorTest, LocationSuffixCutsTheModuleNameByMessageLength) {
    CmnHandleError = Keep;
    qxdebug = 1;
    // 0x00040019 is "%s": the message is exactly the argument.
    std::string m148(148, 'm'), m150(150, 'm'), m151(151, 'm'), m600(600, 'm');
    CmnErrorReport("cmdparse", 7, 0x00040019u, m148.c_str());
    CmnErrorReport("cmdparse", 7, 0x00040019u, m150.c_str());
    CmnErrorReport("cmdparse", 7, 0x00040019u, m151.c_str());
    CmnErrorReport("cmdparse", 7, 0x00040019u, m600.c_str());
    ASSERT_EQ(messages().size(), 4u);
    EXPECT_EQ(messages()[0], m148 + " (cm     7)");
    EXPECT_EQ(messages()[1], m150 + " (     7)");
    EXPECT_EQ(messages()[2], m151 + " (cmdparse     7)");
    // A message cut to 511 characters leaves no room for the suffix.
    EXPECT_EQ(messages()[3], std::string(511, 'm'));
}

TEST_F(CmnErrorTest, LongTextsAreCutTo511Characters) {
    CmnHandleError = Keep;
    std::string arg(2000, 'a');
    CmnErrorReport("t", 1, 0x00040011u, arg.c_str());  // "Cannot open %s"
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].size(), 511u);
    EXPECT_EQ(messages()[0].substr(0, 12), "Cannot open ");
}

TEST_F(CmnErrorTest, BackspaceSequences) {
    CmnHandleError = Keep;
    // clang-format off
    const std::pair<const char *, const char *> kCases[] = {
        {"ab\\bc", "ac"},
        {"\\bxy", "xy"},          // nothing in front: only the pair goes
        {"abc\\b\\b", "a"},       // each pair takes one more character
        {"a\\b\\bz", "z"},
        {"no pairs\\", "no pairs\\"},
    };
    // clang-format on
    for (auto [in, out] : kCases) {
        messages().clear();
        CmnErrorReport("t", 1, 0x00040019u, in);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], out) << in;
    }
}

TEST_F(CmnErrorTest, MessageOutsideAReportShowsTheTextUnexpanded) {
    CmnHandleError = nullptr;
    CmnErrorReport("t", 1, 0x16040002u, "x");  // no hook: the arguments are gone afterwards
    qxdebug = 0;
    EXPECT_STREQ(CmnErrorMessage(0x16140002u, nullptr, nullptr), "Unknown key or flag '-%s'");
}

TEST_F(CmnErrorTest, HookMayBuildItsTextTwice) {
    static std::string first, second;
    CmnHandleError = [](ErrorCode code) {
        first = CmnErrorMessage(code, nullptr, nullptr);
        second = CmnErrorMessage(code, nullptr, nullptr);
    };
    CmnErrorReport("t", 1, 0x1604000Cu, 200, "dmasize");
    EXPECT_EQ(first, "Parameter 200 to '-dmasize' not in range");
    EXPECT_EQ(second, first);
}

TEST_F(CmnErrorTest, ExtraTableOnlyWhenTheCatalogueHasNoRow) {
    // clang-format off
    static const CmnErrorEntry kExtra[] = {
        {0x16040002u, "shadowed %s"},
        {0x30040001u, "extra row %d"},
        {0x30040002u, nullptr},  // end row
        {0x30040003u, "after the end"},
    };
    // clang-format on
    static std::vector<std::string> got;
    got.clear();
    CmnHandleError = [](ErrorCode code) { got.push_back(CmnErrorMessage(code, kExtra, nullptr)); };
    CmnErrorReport("t", 1, 0x30040001u, 42);
    CmnErrorReport("t", 1, 0x16040002u, "k");
    CmnErrorReport("t", 1, 0x30040003u);
    EXPECT_EQ(got, (std::vector<std::string>{"extra row 42", "Unknown key or flag '-k'",
                                             "Unknown Error 0x30040003"}));
}

TEST_F(CmnErrorTest, MessageIsWrittenToAGivenStream) {
    static FILE *stream;
    char *buf = nullptr;
    size_t len = 0;
    stream = open_memstream(&buf, &len);
    ASSERT_NE(stream, nullptr);
    CmnHandleError = [](ErrorCode code) { CmnErrorMessage(code, nullptr, stream); };
    CmnErrorReport("t", 1, 0x00040013u, "plot.dat");
    fclose(stream);
    EXPECT_EQ(std::string(buf, len), "Cannot read plot.dat\n");
    free(buf);
}

// The line reaches the file at once: a reader of the file (or a crash right
// after the report) sees it while the writer still holds the stream open.
TEST_F(CmnErrorTest, MessageOnAFileStreamIsFlushed) {
    hctest::TempDir dir("cmnerror");
    const std::string path = dir.Path("log");
    static FILE *stream;
    stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    CmnHandleError = [](ErrorCode code) { CmnErrorMessage(code, nullptr, stream); };
    CmnErrorReport("t", 1, 0x00040013u, "plot.dat");
    EXPECT_EQ(hctest::ReadFile(path), "Cannot read plot.dat\n");
    CmnErrorReport("t", 1, 0x00040015u, "/dev/ihcp0");
    EXPECT_EQ(hctest::ReadFile(path), "Cannot read plot.dat\nCannot write /dev/ihcp0\n");
    std::fclose(stream);
}

TEST_F(CmnErrorTest, TrailingLineBreakGivesAnEmptyLine) {
    CaptureStderr();
    CmnErrorReport("t", 1, 0x1A020018u, "p", 1, 2);  // its text takes three arguments
    std::string out = GetCapturedStderr();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST_F(CmnErrorTest, ErrorTextLooksUpExactCodes) {
    EXPECT_STREQ(CmnErrorText(0x16040002u), "Unknown key or flag '-%s'");
    EXPECT_STREQ(CmnErrorText(0x16140002u), "");  // the mark is part of the code here
    EXPECT_STREQ(CmnErrorText(0x16040099u), "");
}

TEST_F(CmnErrorTest, DebugPrintHonoursTheLevel) {
    static std::vector<std::string> got;
    got.clear();
    CmnHandleDebug = [](const char *text) { got.emplace_back(text); };
    qxdebug = 0;
    CmnDebugPrint(1, "hidden %d", 1);
    CmnDebugPrint(0, "shown %d\\b!", 2);
    qxdebug = 3;
    CmnDebugPrint(3, "%s", "level 3");
    CmnDebugPrint(-1, "negative level");
    EXPECT_EQ(got, (std::vector<std::string>{"shown !", "level 3", "negative level"}));

    CmnHandleDebug = CmnDebugToStderr;
    CaptureStderr();
    CmnDebugPrint(0, "raw %s", "text");
    EXPECT_EQ(GetCapturedStderr(), "raw text");  // no newline added
    CmnHandleDebug = nullptr;
    CmnDebugPrint(0, "dropped");  // formatted and dropped, no crash
}

TEST_F(CmnErrorTest, SystemErrorNamesThePath) {
    CaptureStderr();
    errno = ENOENT;
    ErrorCode r = CmnErrorSystem("/no/such");
    EXPECT_EQ(GetCapturedStderr(), "Error: /no/such: No such file or directory\n");
    EXPECT_EQ(r, 0x00140019u);
    EXPECT_EQ(CmnErrno, 0x00040019u);
}

TEST_F(CmnErrorTest, SetHandleReplacesTheHook) {
    CmnErrorSetHandle(nullptr);
    EXPECT_EQ(CmnHandleError, nullptr);
    CmnErrorSetHandle(Keep);
    CmnErrorReport("t", 1, 0x00040002u);
    EXPECT_EQ(messages(), (std::vector<std::string>{"I/O error"}));
}

// ------------------------------------------------------------
// The named codes of cmnerror.h against the message catalogue: each shows
// exactly the text quoted beside it, and the header names no code this table
// does not know.

// clang-format off
const hctest::Named kCodes[] = {
    HCTEST_NAMED(CMN_ERR_NO_MEMORY),
    HCTEST_NAMED(CMN_ERR_CANNOT_OPEN),
    HCTEST_NAMED(CMN_ERR_CANNOT_READ),
    HCTEST_NAMED(CMN_ERR_CANNOT_WRITE),
    HCTEST_NAMED(CMN_ERR_SYSTEM),
    HCTEST_NAMED(CMN_ERR_INVALID_ARGUMENT),
};
// clang-format on

TEST(CmnErrorCodesTest, CmnCodesShowTheTextsQuotedInTheHeader) {
    std::vector<hctest::NamedCode> codes;
    for (const hctest::NamedCode &c :
         hctest::NamedCodes(hctest::SourcePath("cmn/cmnerror.h"), "CMN_ERR_")) {
        // The mark and the severity mask are parts of a code, not codes.
        if (c.name == "CMN_ERR_REPORTED" || c.name == "CMN_ERR_SEVERITY") {
            EXPECT_FALSE(c.text.has_value()) << c.name;
            continue;
        }
        codes.push_back(c);
    }
    hctest::ExpectCodesAsListed("cmnerror.h", codes, kCodes);
}

// Every function of the cmn headers gives its contract under the four
// headings, with each code it names written with its number.
TEST(CmnErrorCodesTest, CmnContractsGiveTheFourHeadingsAndNameTheirCodes) {
    hctest::ExpectFolderContracts("cmn/");
}

}  // namespace
