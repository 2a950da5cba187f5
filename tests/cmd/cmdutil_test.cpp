// SPDX-License-Identifier: MIT
// Name comparisons and parameter form checks, one table per function, and
// texts far longer than any fixed work area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmdutil.h"
#include "tests/support/reportlog.h"

namespace {

// The code RunForms expects in the one report a check makes when it finds more separators than its
// form allows.
constexpr ErrorCode kInternal = 0x16080001u;

struct NameCase {
    const char *a;
    const char *b;
    // 0 means the names match and 1 that they differ, the reverse of the form checks below, where
    // 1 is success.
    int want;
};

// Underscores and double quotes are skipped wherever they stand, so "_\"_" equals the empty name,
// and letter case is ignored. Folding covers ASCII letters only: "[" and "{", like \xC4 and \xE4,
// lie 0x20 apart just as "A" and "a" do, yet must stay different. A null name equals only another
// null here.
TEST(CmdUtilTest, SameName) {
    // clang-format off
    const NameCase cases[] = {
        {"dma_size", "DMASIZE", 0},
        {"dmasize", "DMA_SIZE", 0},
        {"speed", "speeds", 1},
        {"speeds", "speed", 1},
        {"a_b", "AB", 0},
        {"x_", "x", 0},
        {"\"o\"", "O", 0},
        {"", "", 0},
        {"_\"_", "", 0},
        {"", "a", 1},
        {"a", "", 1},
        {"o", "p", 1},
        {"\xC4", "\xE4", 1},
        {"[", "{", 1},
        {nullptr, "a", 1},
        {nullptr, nullptr, 0},
    };
    // clang-format on
    for (const NameCase &c : cases) {
        EXPECT_EQ(CmdSameName(c.a, c.b), c.want)
            << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)");
    }
}

TEST(CmdUtilTest, SamePrefix) {
    // clang-format off
    const NameCase cases[] = {
        {"sp", "speed", 0},
        {"S_P", "speed", 0},
        {"speed", "speed", 0},
        {"speedy", "speed", 1},
        {"", "speed", 0},
        {"__", "x", 0},
        {"\"", "", 0},
        {"x", "", 1},
        {"sp", "s_peed", 0},
        {"\"SP\"", "speed", 0},
        {"sq", "speed", 1},
        {"dma_s", "dmasize", 0},
        {nullptr, "x", 1},
        {nullptr, nullptr, 0},
    };
    // clang-format on
    for (const NameCase &c : cases) {
        // The length counts raw characters, skipped ones included: "S_P" gives 3 although only two
        // letters are compared. Null gives 0 but still must not match "x", whereas the empty
        // string, also 0, is a prefix of "speed".
        int n = c.a != nullptr ? static_cast<int>(std::string(c.a).size()) : 0;
        EXPECT_EQ(CmdSamePrefix(c.a, c.b, n), c.want) << (c.a ? c.a : "(none)") << " / " << c.b;
    }
    EXPECT_EQ(CmdSamePrefix("spx", "speed", 2), 0);  // only n characters count
}

struct SyntaxCase {
    const char *s;
    int want;
};

// Digits with an optional leading minus pass, and a minus alone is enough. A plus sign, blanks and
// hex notation are refused.
TEST(CmdUtilTest, IsInteger) {
    // clang-format off
    const SyntaxCase cases[] = {
        {"007", 1},
        {"-", 1},
        {"0", 1},
        {"-12", 1},
        {"", 0},
        {"+5", 0},
        {"5 ", 0},
        {" 5", 0},
        {"0x10", 0},
        {"1.0", 0},
        {"--1", 0},
        {"1-", 0},
        {nullptr, 0},
    };
    // clang-format on
    for (const SyntaxCase &c : cases)
        EXPECT_EQ(CmdIsInteger(c.s), c.want) << (c.s ? c.s : "(none)");
}

// The first character must be a digit or a minus; after it, digits and any number of dots may
// follow. Hence "-.5" and "1.2.3" pass while ".5" fails.
TEST(CmdUtilTest, IsFloat) {
    // clang-format off
    const SyntaxCase cases[] = {
        {"3", 1},
        {"-2.5", 1},
        {"5.", 1},
        {"1.2.3", 1},
        {"1.", 1},
        {"-.5", 1},
        {"-", 1},
        {"-..", 1},
        {".5", 0},
        {"+1", 0},
        {"1e3", 0},
        {"", 0},
        {"1,5", 0},
        {"1 ", 0},
        {"1-", 0},
        {nullptr, 0},
    };
    // clang-format on
    for (const SyntaxCase &c : cases) EXPECT_EQ(CmdIsFloat(c.s), c.want) << (c.s ? c.s : "(none)");
}

// A form check: the text as given, the result, the text afterwards, and
// whether the check reported the internal error itself.
struct FormCase {
    std::string s;
    int want;
    // Differs from s where a check rewrites "X" as "x" in place, which can happen even when the
    // text is refused: "1X2X3" becomes "1x2x3".
    std::string after;
    bool reports;
};

template <typename Check>
void RunForms(const std::vector<FormCase> &cases, Check check) {
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.s);
        hctest::ReportLog log;
        // The checks take a writable buffer and may change it, so each case works on its own copy.
        std::string text = c.s;
        EXPECT_EQ(check(text.data()), c.want);
        // Comparing as std::string covers the full length, so a terminator left in the middle of
        // the text would show up here.
        EXPECT_EQ(text, c.after);
        // ASSERT, not EXPECT, because the lines below index reports()[0]; a wrong count leaves
        // RunForms at once and drops the remaining cases.
        ASSERT_EQ(log.reports().size(), c.reports ? 1u : 0u);
        if (c.reports) {
            EXPECT_EQ(log.reports()[0].code, kInternal);
            EXPECT_EQ(log.reports()[0].module, "cmdutil");
            EXPECT_EQ(log.reports()[0].text, "Internal error in CMD module");
        }
    }
    EXPECT_EQ(check(nullptr), 0);
}

// The part before the "x" may be missing, the part after it may not: "x200" passes, "100x" fails.
// A second "x" is refused with a report, other bad forms silently.
TEST(CmdUtilTest, IsSize) {
    // clang-format off
    RunForms(
        {
            {"100x200", 1, "100x200", false},
            {"100X200", 1, "100x200", false},
            {"100", 1, "100", false},
            {"x200", 1, "x200", false},
            {"X2.5", 1, "x2.5", false},
            {"-1x-2", 1, "-1x-2", false},
            {"100x", 0, "100x", false},
            {"x", 0, "x", false},
            {"", 0, "", false},
            {"ax2", 0, "ax2", false},
            {"2xa", 0, "2xa", false},
            {"100*200", 0, "100*200", false},
            {"100x200x3", 0, "100x200x3", true},
            {"1X2X3", 0, "1x2x3", true},
            {"xx", 0, "xx", true},
        },
        CmdIsSize);
    // clang-format on
}

// Size and offsets are each optional, but a "+" needs a number after it. Unlike the size and
// offset checks, surplus separators are refused without a report, and in "10x20X30" the later "X"
// keeps its case.
TEST(CmdUtilTest, IsGeometry) {
    // clang-format off
    RunForms(
        {
            {"100x200+10+20", 1, "100x200+10+20", false},
            {"x200+10+20", 1, "x200+10+20", false},
            {"100x200+10", 1, "100x200+10", false},
            {"100x200", 1, "100x200", false},
            {"100X200+1+2", 1, "100x200+1+2", false},
            {"+10", 1, "+10", false},
            {"100", 1, "100", false},
            {"+10+20", 1, "+10+20", false},
            {"z+1+2", 1, "z+1+2", false},  // the first character is not looked at
            {"x5", 1, "x5", false},
            {"1x2+3", 1, "1x2+3", false},
            {"100x200+10+20+30", 0, "100x200+10+20+30", false},
            {"100x+10+20", 0, "100x+10+20", false},
            {"10x20x30", 0, "10x20x30", false},
            {"10x20X30", 0, "10x20X30", false},
            {"1+", 0, "1+", false},
            {"+a", 0, "+a", false},
            {"1x2+a", 0, "1x2+a", false},
            {"ax2", 0, "ax2", false},
            {"x", 0, "x", false},
            {"", 0, "", false},
            {"+1+", 0, "+1+", false},
            {"1x2++3", 0, "1x2++3", false},
        },
        CmdIsGeometry);
    // clang-format on
}

// Only "+" separates the two numbers; a minus belongs to the number after it, as in "-10+-20". The
// first number may be missing, the second only together with its "+".
TEST(CmdUtilTest, IsOffset) {
    // clang-format off
    RunForms(
        {
            {"10+20", 1, "10+20", false},
            {"+20", 1, "+20", false},
            {"-10+-20", 1, "-10+-20", false},
            {"10", 1, "10", false},
            {"1.5+2.", 1, "1.5+2.", false},
            {"10+", 0, "10+", false},
            {"+", 0, "+", false},
            {"", 0, "", false},
            {"a+1", 0, "a+1", false},
            {"1+a", 0, "1+a", false},
            {"1+2+3", 0, "1+2+3", true},
            {"++", 0, "++", true},
        },
        [](char *s) { return CmdIsOffset(s); });
    // clang-format on
}

// Texts longer than 95 characters are checked whole: a fault at their very
// end is still found.
TEST(CmdUtilTest, LongTextsAreCheckedWhole) {
    // The variable x is a run of 120 digits, while the literal "x" is the separator. Both x and y
    // exceed 95 characters alone; the longest forms reach about 343 (120+1+100+1+60+1+60).
    const std::string x(120, '1'), y(100, '2'), o(60, '3');
    struct Case {
        std::string s;
        int size, geometry, offset;
    };
    // clang-format off
    const Case cases[] = {
        {x, 1, 1, 1},
        {x + "a", 0, 0, 0},
        {x + "x" + y, 1, 1, 0},
        {x + "x" + y + "a", 0, 0, 0},
        {x + "x" + y + "+" + o + "+" + o, 0, 1, 0},
        {x + "x" + y + "+" + o + "+" + o + ".", 0, 1, 0},
        {x + "x" + y + "+" + o + "+" + o + "a", 0, 0, 0},
        {x + "+" + o, 0, 0, 1},
        {x + "+" + o + "a", 0, 0, 0},
    };
    // clang-format on
    CmnErrorSuppress(CMN_SEV_INTERNAL);  // two "+" make the offset check report; not at stake here
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s.size());
        // One copy serves all four checks, so each relies on the one before leaving it intact. No
        // case holds an upper-case "X", so the final comparison expects no change at all.
        std::string t = c.s;
        EXPECT_EQ(CmdIsSize(t.data()), c.size);
        EXPECT_EQ(CmdIsGeometry(t.data()), c.geometry);
        EXPECT_EQ(CmdIsOffset(t.data()), c.offset);
        // A text valid both as size and as offset has neither "x" nor "+", so it is a plain
        // number: x alone gives 1, x + "x" + y gives 0.
        EXPECT_EQ(CmdIsFloat(t.c_str()), c.size == 1 && c.offset == 1 ? 1 : 0);
        EXPECT_EQ(t, c.s);
    }
    // The loop uses EXPECT only, since a failing ASSERT would return early and skip this call,
    // leaving the reports suppressed.
    CmnErrorResume(CMN_SEV_INTERNAL);
}

}  // namespace
