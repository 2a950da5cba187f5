// SPDX-License-Identifier: MIT
// String lists: copies, appends, removal, splitting, printing, and every
// allocation failing in turn.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cmn/cmn.h"
#include "tests/support/failalloc.h"
#include "tests/support/env.h"
#include "tests/support/reportlog.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::Texts;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using hctest::Of;

// An empty Texts gives a null list, which is how these tests write the empty list. The caller
// frees the result with CmnStrFreeList. The check is an EXPECT because an ASSERT can't be used in
// a function that returns a value.
StringList *Make(const Texts &texts) {
    StringList *list = nullptr;
    for (const std::string &t : texts) EXPECT_EQ(CmnStrAppend(&list, t.c_str()), 0u);
    return list;
}

// The one report of a failed allocation: "Not enough memory" from cmnstr.
void ExpectNoMemoryReport(const hctest::ReportLog &log) {
    // The count is asserted first, since the lines below would read past the end of an empty
    // report list.
    ASSERT_EQ(log.reports().size(), 1u);
    // The report holds the bare code; CMN_ERR_REPORTED is added only to the value that the failing
    // call returns.
    EXPECT_EQ(log.reports()[0].code, CMN_ERR_NO_MEMORY);
    EXPECT_EQ(log.reports()[0].module, "cmnstr");
    EXPECT_EQ(log.reports()[0].text, "Not enough memory");
}

TEST(CmnStrTest, DupCopies) {
    const char text[] = "plot.dat";
    char *copy = nullptr;
    EXPECT_EQ(CmnStrDup(&copy, text), 0u);
    EXPECT_STREQ(copy, text);
    // Equal text at a different address shows that the result is a copy and not the pointer passed
    // in.
    EXPECT_NE(copy, text);
    free(copy);
    // An empty text is still a text: the result is a terminated string to be freed, not a null
    // pointer.
    EXPECT_EQ(CmnStrDup(&copy, ""), 0u);
    EXPECT_STREQ(copy, "");
    free(copy);
}

TEST(CmnStrTest, DupFailureLeavesNone) {
    hctest::ReportLog log;
    char *copy = reinterpret_cast<char *>(&log);  // anything but none
    // The failure is armed directly before the call and disarmed before the checks, so that the
    // allocations made by the test framework itself are not hit.
    hctest::AllocSeam::FailNth(1);
    ErrorCode rc = CmnStrDup(&copy, "x");
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(rc, CMN_ERR_NO_MEMORY | CMN_ERR_REPORTED);
    EXPECT_EQ(copy, nullptr);
    ExpectNoMemoryReport(log);
}

TEST(CmnStrTest, AppendAndFree) {
    // The empty third text has to get a node of its own like the others.
    StringList *list = Make({"a", "b", ""});
    EXPECT_EQ(Of(list), (Texts{"a", "b", ""}));
    EXPECT_EQ(CmnStrFreeList(&list), 0u);
    EXPECT_EQ(list, nullptr);
    // Freeing sets the caller's pointer to null, and a null list is accepted, so a second call is
    // harmless and also returns 0.
    EXPECT_EQ(CmnStrFreeList(&list), 0u);
    EXPECT_EQ(list, nullptr);
}

// Whichever allocation fails, the list keeps only whole nodes, nothing is
// left allocated, and the failure is reported once.
TEST(CmnStrTest, AppendFailureLeavesListUnchanged) {
    hctest::ReportLog log;
    StringList *list = nullptr;
    ErrorCode rc = 0;
    // The steps share list and rc by reference: prepare builds a fresh list, run overwrites rc,
    // and check compares both for that round. The list is rebuilt each time because a round
    // without a failure leaves a third node behind.
    long failures = hctest::FaultLoop(
        hctest::AllocSeam(), {
                                 .prepare =
                                     [&] {
                                         // Reports from the round before must go, or the check for
                                         // exactly one report would count them too.
                                         log.Clear();
                                         list = Make({"a", "b"});
                                     },
                                 .run = [&] { rc = CmnStrAppend(&list, "c"); },
                                 .check =
                                     [&](const hctest::FaultRun &run) {
                                         // A round in which no allocation failed is the ordinary
                                         // append, so here the new text must be present.
                                         if (!run.failed) {
                                             EXPECT_EQ(rc, 0u);
                                             EXPECT_EQ(Of(list), (Texts{"a", "b", "c"}));
                                             return;
                                         }
                                         EXPECT_EQ(rc, CMN_ERR_NO_MEMORY | CMN_ERR_REPORTED);
                                         // This also covers a failure at the second allocation,
                                         // when the text is already copied: no half-built node may
                                         // hang on the list.
                                         EXPECT_EQ(Of(list), (Texts{"a", "b"}));
                                         ExpectNoMemoryReport(log);
                                     },
                                 .cleanup = [&] { CmnStrFreeList(&list); },
                                 .after = {},
                             });
    // The number follows the allocations made by CmnStrAppend, so it has to change if an append
    // ever needs more or fewer.
    EXPECT_EQ(failures, 2);  // the text, then the node
}

TEST(CmnStrTest, InListIsExactAndCaseSensitive) {
    StringList *list = Make({"Plot", "b"});
    EXPECT_EQ(CmnStrInList(list, "Plot"), 1);
    EXPECT_EQ(CmnStrInList(list, "b"), 1);
    EXPECT_EQ(CmnStrInList(list, "plot"), 0);
    // A prefix of a stored text is no match; the whole text has to agree.
    EXPECT_EQ(CmnStrInList(list, "Plo"), 0);
    EXPECT_EQ(CmnStrInList(nullptr, "b"), 0);
    CmnStrFreeList(&list);
}

// Removal takes out every equal node, including those at the head and the tail. Keeping common
// texts preserves the order of the list and not that of the argument: x, y, z against z, x leaves
// x, z. An empty argument therefore empties the list.
TEST(CmnStrTest, RemoveAndKeepCommon) {
    struct Case {
        Texts list;
        bool keep;  // CmnStrKeepCommon against `arg`, else CmnStrRemove of arg[0]
        Texts arg;
        Texts after;
    };
    // clang-format off
    const Case cases[] = {
        {{"a", "a", "b", "a"}, false, {"a"}, {"b"}},
        {{"a", "b"}, false, {"c"}, {"a", "b"}},
        {{"a", "a"}, false, {"a"}, {}},
        {{}, false, {"a"}, {}},
        {{"x", "y", "z"}, true, {"z", "x"}, {"x", "z"}},
        {{"x", "y"}, true, {}, {}},
        {{"X", "x"}, true, {"x"}, {"x"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        StringList *list = Make(c.list);
        StringList *arg = Make(c.arg);
        // Counting starts after both lists are built, so the balance covers the operation alone
        // and goes negative as nodes are freed.
        hctest::AllocSeam::StartCounting();
        EXPECT_EQ(c.keep ? CmnStrKeepCommon(&list, arg) : CmnStrRemove(&list, c.arg[0].c_str()),
                  0u);
        long live = hctest::AllocSeam::Live();
        hctest::AllocSeam::Disarm();
        EXPECT_EQ(Of(list), c.after);
        // Removing "a" from a, a, b, a drops three nodes, so the balance must be -6. A higher
        // value would mean that a text or a node was left allocated. No case adds nodes, so the
        // unsigned difference can't wrap.
        EXPECT_EQ(live, -2 * static_cast<long>(c.list.size() - c.after.size()));  // text and node
        CmnStrFreeList(&list);
        CmnStrFreeList(&arg);
    }
}

// Each separator ends one field and starts another, so "," gives two empty fields and "a,b," ends
// with one. The empty text is the exception and gives no field at all.
TEST(CmnStrTest, Split) {
    struct Case {
        const char *text;
        char sep;
        Texts fields;
    };
    // clang-format off
    const Case cases[] = {
        {"a,b", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,b,", ',', {"a", "b", ""}},
        {",a", ',', {"", "a"}},
        {",", ',', {"", ""}},
        {"", ',', {}},
        {"abc", ',', {"abc"}},
        {"a b", ' ', {"a", "b"}},
        {"/usr//lib", '/', {"", "usr", "", "lib"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with one entry to show that the fields are appended behind what is there
        // and don't replace it.
        StringList *list = Make({"old"});
        EXPECT_EQ(CmnStrSplit(c.text, c.sep, &list), 0u);
        Texts want{"old"};
        want.insert(want.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(Of(list), want);
        CmnStrFreeList(&list);
    }
}

// Unlike CmnStrSplit, a run of separators counts as one and the ends are ignored, so no empty word
// can arise. Space and tab separate, but a newline doesn't: "a\nb c" is two words, the first with
// the newline inside.
TEST(CmnStrTest, SplitWords) {
    struct Case {
        const char *text;
        Texts words;
    };
    // clang-format off
    const Case cases[] = {
        {" a  \tb", {"a", "b"}},
        {"one", {"one"}},
        {"   ", {}},
        {"", {}},
        {"\tx\t", {"x"}},
        {"a\nb c", {"a\nb", "c"}},
        {"a  b ", {"a", "b"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Texts without a word must leave this null, since no node is made for them.
        StringList *list = nullptr;
        EXPECT_EQ(CmnStrSplitWords(c.text, &list), 0u);
        EXPECT_EQ(Of(list), c.words);
        CmnStrFreeList(&list);
    }
}

// A NULL text is refused before anything changes: the operations that
// return a code report "Invalid argument" under cmnstr, the search answers
// no, the lower-casing does nothing. The list passed in stays as it was.
TEST(CmnStrTest, NullTextIsRefusedAndChangesNothing) {
    struct Row {
        const char *what;
        // One signature serves all operations: the search result is cast to an ErrorCode, so its
        // answer no becomes 0, and the row for CmnStrLower supplies a 0 itself.
        std::function<ErrorCode(StringList **)> call;
        bool reported;
    };
    const Row rows[] = {
        {"Dup",
         [](StringList **) {
             char placeholder = 'x';
             char *copy = &placeholder;  // anything but none
             const ErrorCode rc = CmnStrDup(&copy, nullptr);
             // The target is cleared even when the text is refused, so the caller can't go on to
             // free a stale pointer.
             EXPECT_EQ(copy, nullptr);
             return rc;
         },
         true},
        {"Dup into none", [](StringList **) { return CmnStrDup(nullptr, "x"); }, true},
        {"Append", [](StringList **l) { return CmnStrAppend(l, nullptr); }, true},
        {"Remove", [](StringList **l) { return CmnStrRemove(l, nullptr); }, true},
        {"Split", [](StringList **l) { return CmnStrSplit(nullptr, ',', l); }, true},
        {"SplitWords", [](StringList **l) { return CmnStrSplitWords(nullptr, l); }, true},
        {"InList", [](StringList **l) { return ErrorCode(CmnStrInList(*l, nullptr)); }, false},
        {"Lower",
         [](StringList **) {
             CmnStrLower(nullptr);
             return ErrorCode(0);
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        hctest::ReportLog log;
        StringList *list = Make({"a", "b"});
        // Only the refused call is counted. A balance of zero shows that it left nothing allocated
        // and freed no part of the list.
        hctest::AllocSeam::StartCounting();
        const ErrorCode rc = row.call(&list);
        const long live = hctest::AllocSeam::Live();
        // Counting stops before the comparisons, because building the Texts allocates as well.
        hctest::AllocSeam::Disarm();
        EXPECT_EQ(Of(list), (Texts{"a", "b"}));
        EXPECT_EQ(live, 0);
        if (row.reported) {
            // The returned code carries the reported flag, so a caller can tell that the message
            // is already out; the report itself holds the code without it.
            EXPECT_EQ(rc, CMN_ERR_INVALID_ARGUMENT | CMN_ERR_REPORTED);
            ASSERT_EQ(log.reports().size(), 1u);
            EXPECT_EQ(log.reports()[0].code, CMN_ERR_INVALID_ARGUMENT);
            EXPECT_EQ(log.reports()[0].module, "cmnstr");
            EXPECT_EQ(log.reports()[0].text, "Invalid argument");
        } else {
            EXPECT_EQ(rc, 0u);
            EXPECT_TRUE(log.reports().empty());
        }
        CmnStrFreeList(&list);
    }
}

// The decimal reader with each of its rules: one row per text, width and
// rule, with the value and how many characters the number took (0: none).
TEST(CmnStrDecimalTest, EachRuleAtEachWidth) {
    // The rule matters only when the number doesn't fit the width. Saturating stops at the nearer
    // limit, wrapping keeps the low bits as a signed value, and failing reads nothing. For
    // 2147483648 at 32 bits that gives INT_MAX, INT_MIN and no number.
    constexpr int S = CMN_DECIMAL_SATURATE, W = CMN_DECIMAL_WRAP, F = CMN_DECIMAL_FAIL;
    constexpr int64_t kMin64 = INT64_MIN, kMax64 = INT64_MAX;
    struct Row {
        const char *text;
        // Widths from 2 to 64 bits are accepted, sign bit included, so 16 bits hold -32768 to
        // 32767. The last rows show that 1, 65 and the rules 0 and 4 are refused.
        int bits, rule;
        // Wrapped values are the number less a multiple of 2 to the power of the width: 32768 -
        // 65536 = -32768 at 16 bits, and 3 - 4 = -1 at 2 bits. The twenty nines less 5 x 2^64
        // leave 7766279631452241919.
        int64_t value;
        // The count runs from the start of the text and includes leading white space, sign and
        // zeros, so " \t\n42" takes 5. Digits beyond the range are still consumed when saturating
        // or wrapping, which is why 23 nines count as 23.
        size_t used;
    };
    // clang-format off
    const Row kRows[] = {
        // The syntax, the same under every rule.
        {"",                         32, S, 0,           0},
        {"abc",                      32, S, 0,           0},
        {"42",                       32, S, 42,          2},
        {" \t\n42",                  32, S, 42,          5},
        {"+3",                       32, S, 3,           2},
        {"-7x",                      32, S, -7,          2},
        {"- 5",                      32, S, 0,           0},
        {"--5",                      32, S, 0,           0},
        {"+-5",                      32, W, 0,           0},
        {"-+5",                      32, W, 0,           0},
        {"-",                        32, W, 0,           0},
        {"12 34",                    32, S, 12,          2},
        {"-0",                       32, W, 0,           2},
        {"007",                      32, F, 7,           3},
        {"000000000000000000000012", 32, S, 12,          24},
        // Saturating at the int range (QX_ADAYS, QXGMINSIZE).
        {"2147483647",               32, S, INT_MAX,     10},
        {"2147483648",               32, S, INT_MAX,     10},
        {"-2147483648",              32, S, INT_MIN,     11},
        {"-2147483649",              32, S, INT_MIN,     11},
        {"99999999999999999999999",  32, S, INT_MAX,     23},
        {"-99999999999999999999",    32, S, INT_MIN,     21},
        // Saturating at 64 bits (the parser's integers).
        {"9223372036854775807",      64, S, kMax64,      19},
        {"9223372036854775808",      64, S, kMax64,      19},
        {"-9223372036854775808",     64, S, kMin64,      20},
        {"-99999999999999999999999", 64, S, kMin64,      24},
        // Failing beyond the int range (the extent lines).
        {"2147483647",               32, F, INT_MAX,     10},
        {"2147483648",               32, F, 0,           0},
        {"-2147483648",              32, F, INT_MIN,     11},
        {"-2147483649",              32, F, 0,           0},
        {"9223372036854775808",      64, F, 0,           0},
        // Wrapping at 32 bits (hcsend's option values) and 16 (QXDEBUG).
        {"4294967297",               32, W, 1,           10},
        {"2147483648",               32, W, INT_MIN,     10},
        {"-2147483648",              32, W, INT_MIN,     11},
        {"-1",                       32, W, -1,          2},
        {"128",                      32, W, 128,         3},
        {"65537",                    16, W, 1,           5},
        {"65536",                    16, W, 0,           5},
        {"32768",                    16, W, -32768,      5},
        {"-1",                       16, W, -1,          2},
        {"18446744073709551617",     64, W, 1,           20},
        {"99999999999999999999",     64, W, 7766279631452241919, 20},
        // Small widths: the range of 2 bits is -2..1.
        {"1",                        2,  F, 1,           1},
        {"2",                        2,  F, 0,           0},
        {"-2",                       2,  S, -2,          2},
        {"9",                        2,  S, 1,           1},
        {"-9",                       2,  S, -2,          2},
        {"3",                        2,  W, -1,          1},
        // Nothing is read for a width or a rule it does not know.
        {"5",                        1,  S, 0,           0},
        {"5",                        65, S, 0,           0},
        {"5",                        32, 0, 0,           0},
        {"5",                        32, 4, 0,           0},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(testing::Message()
                     << '"' << row.text << "\" bits " << row.bits << " rule " << row.rule);
        // No row expects -99, so this shows that the value is written, as 0, even when no number
        // was read.
        int64_t value = -99;
        const char *end = nullptr;
        const int got = CmnStrDecimal(row.text, row.bits, row.rule, &value, &end);
        EXPECT_EQ(got, row.used > 0 ? 1 : 0);
        EXPECT_EQ(value, row.value);
        // With nothing read, the end is the start of the text itself, not the place behind skipped
        // blanks or a sign.
        EXPECT_EQ(end, row.text + row.used);
        // Neither out-argument is needed.
        EXPECT_EQ(CmnStrDecimal(row.text, row.bits, row.rule, nullptr, nullptr), got);
    }
    int64_t value = -99;
    const char *end = "x";
    EXPECT_EQ(CmnStrDecimal(nullptr, 32, S, &value, &end), 0);
    EXPECT_EQ(value, 0);
    // Without a text there is no position to point to, so the end becomes null while the value is
    // still set to 0.
    EXPECT_EQ(end, nullptr);
}

TEST(CmnStrTest, ShowList) {
    StringList *list = Make({"a", "b c"});
    CaptureStderr();
    EXPECT_EQ(CmnStrShowList(list), 0u);
    std::string out = GetCapturedStderr();
    // The whole output has to match, so an extra line fails as well. The number after the module
    // name may differ between runs or builds, hence any digits are accepted.
    EXPECT_TRUE(std::regex_match(out, std::regex("cmnstr \\d+: CmnStrShowList\n"
                                                 "cmnstr \\d+: strlist->str = a\n"
                                                 "cmnstr \\d+: strlist->str = b c\n")))
        << out;
    CmnStrFreeList(&list);
    CaptureStderr();
    // A null list still prints the heading, followed by no entries.
    CmnStrShowList(nullptr);
    out = GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(out, std::regex("cmnstr \\d+: CmnStrShowList\n"))) << out;
}

// Lowering follows the current locale. Under C.UTF-8 only ASCII letters
// change, and the bytes of a multibyte character stay as they are; under a
// Latin-1 locale (made here where the locale sources are installed) the
// single byte 0xC4 'Ä' becomes 0xE4 'ä', which the C locale leaves alone.
class LocaleScope {
  public:
    // A null locale only asks for the current name. The answer lies in storage that a later
    // setlocale may overwrite, so it is copied into a string at once.
    LocaleScope() : saved_(setlocale(LC_CTYPE, nullptr)) {}
    ~LocaleScope() { setlocale(LC_CTYPE, saved_.c_str()); }
    // A copy would set the locale back a second time, at whatever moment it happened to be
    // destroyed.
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

  private:
    std::string saved_;
};

// The text is taken by value because CmnStrLower changes the characters in place, and a string
// literal must not be written to.
std::string Lowered(std::string text) {
    CmnStrLower(text.data());
    return text;
}

TEST(CmnStrTest, LowerFollowsTheLocale) {
    // Declared first and so destroyed last: the locale is put back after the environment guard and
    // the temporary directory are gone, on every way out of the test.
    LocaleScope scope;
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(Lowered("MiXeD_Case 42 Z"), "mixed_case 42 z");
    EXPECT_EQ(Lowered(""), "");
    // The two letters with umlauts are two bytes each in UTF-8 and stay in upper case, while the
    // ASCII letters around them change. A hex escape runs on over following hex digits, so a
    // letter from A to F directly behind one would need a split literal.
    EXPECT_EQ(Lowered("\xC3\x84RGER \xC3\x96L"), "\xC3\x84rger \xC3\x96l");  // "ÄRGER ÖL"
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    // In the C locale the byte 0xC4 is no letter and stays; the X behind it shows that lowering
    // still took place.
    EXPECT_EQ(Lowered("\xC4X"), "\xC4x");

    hctest::TempDir dir("hc-locale");
    // The directory carries the locale's full name because setlocale is later given this same name
    // to look up.
    const std::string made = dir.Path("de_DE.ISO-8859-1");
    const std::string localedef = "localedef -i de_DE -f ISO-8859-1 '" + made + "' >/dev/null 2>&1";
    // The source file is looked for first, so localedef runs only where it has something to build
    // from. If either step fails, the test ends as passed with a note, since the checks above
    // don't need this locale.
    if (!hctest::Exists("/usr/share/i18n/locales/de_DE") || std::system(localedef.c_str()) != 0) {
        std::printf("no Latin-1 locale can be made here: only C.UTF-8 and C were checked\n");
        return;
    }
    hctest::EnvGuard env;
    // glibc searches the directory in LOCPATH for locales, so it must be set before setlocale is
    // called with the new name.
    env.Set("LOCPATH", dir.path());
    ASSERT_NE(setlocale(LC_CTYPE, "de_DE.ISO-8859-1"), nullptr);
    // The byte that the C locale left alone now changes, and 0xD6 becomes 0xF6 in the same way, so
    // the lowering must ask the locale and can't rest on a fixed ASCII table.
    EXPECT_EQ(Lowered("\xC4RGER \xD6L"), "\xE4rger \xF6l");
}

}  // namespace
