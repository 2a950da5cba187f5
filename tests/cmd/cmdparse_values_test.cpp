// SPDX-License-Identifier: MIT
// The parsed-option list and the input-file list: adding, replacing, finding,
// printing, releasing, and allocation failures that leave only whole entries.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "cmd/cmdparse.h"
#include "tests/support/failalloc.h"
#include "tests/support/reportlog.h"
#include "tests/support/texts.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Lines = hctest::Texts;

using hctest::Of;

// Each test gets four list heads that start out null, and a null head is an empty list. The heads
// belong to the fixture, so a test may stop half way at a failed ASSERT and its entries are still
// released.
class CmdParseValuesTest : public testing::Test {
  protected:
    // This also runs after a test that has already freed its lists or never filled them, so it
    // relies on both free functions accepting a null head.
    void TearDown() override {
        CmdFreeValues(&values_);
        CmdFreeValues(&other_);
        CmdFreeFiles(&files_);
        CmdFreeFiles(&more_);
    }
    // An ASSERT needs a function returning void, and its failure leaves only this helper: the
    // calling test records the failure but carries on with its next line.
    void Set(OptionValue **list, const char *name, const char *value) {
        ASSERT_EQ(CmdSetValue(list, name, value), 0u);
    }
    OptionValue *values_ = nullptr;
    OptionValue *other_ = nullptr;
    StringList *files_ = nullptr;
    StringList *more_ = nullptr;
};

TEST_F(CmdParseValuesTest, FindIsExactAndCaseSensitive) {
    // A lookup in an empty list finds nothing rather than reading through the null head.
    EXPECT_EQ(CmdFindValue(nullptr, "o"), nullptr);
    Set(&values_, "speed", "2");
    Set(&values_, "o", "/dev/ihcp0");
    OptionValue *o = CmdFindValue(values_, "o");
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->value, "/dev/ihcp0");
    EXPECT_EQ(CmdFindValue(values_, "O"), nullptr);
    // A leading part of a stored name is no match, so "spee" does not find "speed".
    EXPECT_EQ(CmdFindValue(values_, "spee"), nullptr);
}

TEST_F(CmdParseValuesTest, SetAddsReplacesAndKeeps) {
    struct Step {
        const char *name;
        const char *value;
        // The whole list after the step, in list order. A flag without a value shows as the bare
        // name "ff", while an empty value shows as "ff=", so the two states stay distinguishable.
        Lines after;
    };
    // clang-format off
    const Step steps[] = {
        {"o", "/dev/ihcp0", {"o=/dev/ihcp0"}},
        {"ff", nullptr, {"o=/dev/ihcp0", "ff"}},
        {"o", "/dev/ihcp1", {"o=/dev/ihcp1", "ff"}},  // keeps its place
        {"o", nullptr, {"o=/dev/ihcp1", "ff"}},       // none keeps the old value
        {"ff", nullptr, {"o=/dev/ihcp1", "ff"}},
        {"ff", "", {"o=/dev/ihcp1", "ff="}},
        {"O", "x", {"o=/dev/ihcp1", "ff=", "O=x"}},
    };
    // clang-format on
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // The steps build on one another: the list is not cleared between them, so each expected
        // result depends on all the rows before it, and the rows can't be reordered.
        Set(&values_, s.name, s.value);
        EXPECT_EQ(Of(values_), s.after);
    }
}

TEST_F(CmdParseValuesTest, SetCopiesItsTexts) {
    char name[] = "title";
    char value[] = "Big Plot";
    Set(&values_, name, value);
    // The replacement texts have exactly the lengths of the old ones, 5 and 8 characters, so they
    // fit the arrays. Had the list kept the caller's pointers, the x and y characters would show
    // up in it.
    strcpy(name, "xxxxx");
    strcpy(value, "yyyyyyyy");
    EXPECT_EQ(Of(values_), (Lines{"title=Big Plot"}));
    // Source and target are the same text here, so the new copy has to be made before the old
    // value is released; otherwise the copy would read freed memory.
    Set(&values_, "title", values_->value);  // its own value
    EXPECT_EQ(Of(values_), (Lines{"title=Big Plot"}));
}

TEST_F(CmdParseValuesTest, Merge) {
    Set(&values_, "o", "/dev/ihcp0");
    Set(&values_, "ff", nullptr);
    EXPECT_EQ(CmdMergeValues(&values_, nullptr), 0u);
    EXPECT_EQ(Of(values_), (Lines{"o=/dev/ihcp0", "ff"}));
    Set(&other_, "speed", "3");
    Set(&other_, "o", "/dev/ihcp1");
    Set(&other_, "ff", nullptr);
    // Merging acts like setting each source entry in turn: "speed" is new and goes to the end, "o"
    // is replaced in its old place, and "ff" has no value and so changes nothing.
    EXPECT_EQ(CmdMergeValues(&values_, other_), 0u);
    EXPECT_EQ(Of(values_), (Lines{"o=/dev/ihcp1", "ff", "speed=3"}));
    // The source list keeps its own entries and order, so both lists still have to be freed
    // separately.
    EXPECT_EQ(Of(other_), (Lines{"speed=3", "o=/dev/ihcp1", "ff"}));
    // Every name is already present when a list is merged into itself, so no entry is added and
    // the walk over the source comes to an end.
    EXPECT_EQ(CmdMergeValues(&values_, values_), 0u);
    EXPECT_EQ(Of(values_), (Lines{"o=/dev/ihcp1", "ff", "speed=3"}));
}

TEST_F(CmdParseValuesTest, GetValue) {
    Set(&values_, "o", "/dev/ihcp0");
    Set(&values_, "ff", nullptr);
    char dst[32];
    // A known text in the buffer shows that a failed lookup writes nothing at all, not even a
    // terminator.
    strcpy(dst, "untouched");
    EXPECT_EQ(CmdGetValue(values_, "nosuch", dst), nullptr);
    EXPECT_STREQ(dst, "untouched");
    // The result is the list's own entry, not a copy, so it stays valid only as long as that entry
    // does.
    EXPECT_EQ(CmdGetValue(values_, "o", dst), values_);
    EXPECT_STREQ(dst, "/dev/ihcp0");
    EXPECT_EQ(CmdGetValue(values_, "ff", dst), values_->next);
    EXPECT_STREQ(dst, "");  // a flag gives the empty text
}

TEST_F(CmdParseValuesTest, ShowValues) {
    CaptureStderr();
    CmdShowValues(nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
    Set(&values_, "o", "/dev/ihcp0");
    Set(&values_, "ff", nullptr);
    CaptureStderr();
    CmdShowValues(values_);
    std::string out = GetCapturedStderr();
    // The number after "cmdparse" is matched as any run of digits, so the test does not depend on
    // its value. A flag prints like an empty value, with a space left after the equals sign, and
    // regex_match allows no further output.
    EXPECT_TRUE(std::regex_match(out, std::regex("cmdparse \\d+: o = /dev/ihcp0\n"
                                                 "cmdparse \\d+: ff = \n")))
        << out;
}

TEST_F(CmdParseValuesTest, FreeClearsTheHeads) {
    // Counting has to start before the first entry is made; the balance of 0 further down then
    // covers every block of both lists.
    hctest::AllocSeam::StartCounting();
    Set(&values_, "o", "/dev/ihcp0");
    Set(&values_, "ff", nullptr);
    ASSERT_EQ(CmdAddFile(&files_, "a.dat"), 0u);
    CmdFreeValues(&values_);
    CmdFreeFiles(&files_);
    EXPECT_EQ(hctest::AllocSeam::Live(), 0);
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(values_, nullptr);
    EXPECT_EQ(files_, nullptr);
    // A second release of the same heads does nothing, which holds only because the first one set
    // them to null.
    CmdFreeValues(&values_);
    CmdFreeFiles(&files_);
    EXPECT_EQ(values_, nullptr);
    EXPECT_EQ(files_, nullptr);
}

TEST_F(CmdParseValuesTest, Files) {
    ASSERT_EQ(CmdAddFile(&files_, "a.dat"), 0u);
    // An empty file text is a real entry and takes its place in the list; only a null text is
    // refused.
    ASSERT_EQ(CmdAddFile(&files_, ""), 0u);
    EXPECT_EQ(CmdAddFiles(&files_, nullptr), 0u);
    ASSERT_EQ(CmdAddFile(&more_, "b c"), 0u);
    EXPECT_EQ(CmdAddFiles(&files_, more_), 0u);
    EXPECT_EQ(Of(files_), (Lines{"a.dat", "", "b c"}));
    // The walk has to stop at the entry that was last when the call began. Three entries become
    // six; following the growing list instead would never reach its end.
    EXPECT_EQ(CmdAddFiles(&files_, files_), 0u);  // a list appended to itself doubles once
    EXPECT_EQ(Of(files_), (Lines{"a.dat", "", "b c", "a.dat", "", "b c"}));
}

// A NULL name or file text is refused before anything changes: adding
// reports the internal error under cmdparse, finding finds nothing.
TEST_F(CmdParseValuesTest, NullTextsAreRefusedAndChangeNothing) {
    Set(&values_, "o", "x");
    ASSERT_EQ(CmdAddFile(&files_, "a.dat"), 0u);
    // The log and the counting start only after the lists are filled, so the checks below see
    // nothing but the effects of the refused calls.
    hctest::ReportLog log;
    hctest::AllocSeam::StartCounting();
    // The returned code has CMN_ERR_REPORTED added to it, while the code kept in the log further
    // down is the plain one.
    EXPECT_EQ(CmdSetValue(&values_, nullptr, "v"), 0x16080001u | CMN_ERR_REPORTED);
    EXPECT_EQ(CmdAddFile(&files_, nullptr), 0x16080001u | CMN_ERR_REPORTED);
    EXPECT_EQ(CmdFindValue(values_, nullptr), nullptr);
    char dst[4] = "abc";
    EXPECT_EQ(CmdGetValue(values_, nullptr, dst), nullptr);
    // For a null name the copying lookup gives -1, the same as for an unknown name, since 0
    // already means a value of length zero.
    EXPECT_EQ(CmdCopyValue(values_, nullptr, dst, sizeof dst), -1);
    EXPECT_STREQ(dst, "abc");
    const long live = hctest::AllocSeam::Live();
    hctest::AllocSeam::Disarm();
    EXPECT_EQ(live, 0);
    // Just the two adding calls report; the three lookups with a null name fail silently.
    ASSERT_EQ(log.reports().size(), 2u);
    for (const hctest::Report &r : log.reports()) {
        EXPECT_EQ(r.code, 0x16080001u);
        EXPECT_EQ(r.module, "cmdparse");
        EXPECT_EQ(r.text, "Internal error in CMD module");
    }
    ASSERT_NE(values_, nullptr);
    EXPECT_STREQ(values_->name, "o");
    EXPECT_EQ(values_->next, nullptr);
    EXPECT_EQ(Of(files_), (Lines{"a.dat"}));
}

TEST_F(CmdParseValuesTest, ShowFiles) {
    CaptureStderr();
    CmdShowFiles(nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_EQ(CmdAddFile(&files_, "a.dat"), 0u);
    ASSERT_EQ(CmdAddFile(&files_, "b"), 0u);
    CaptureStderr();
    CmdShowFiles(files_);
    std::string out = GetCapturedStderr();
    // Each file line ends in a space before the line break, and the pattern fails without it.
    EXPECT_TRUE(std::regex_match(out, std::regex("cmdparse \\d+: param = a.dat \n"
                                                 "cmdparse \\d+: param = b \n")))
        << out;
}

// Runs `op` with its 1st, 2nd, ... allocation failing, on lists that `setup`
// builds afresh each time, until a run completes. A failed run returns the
// reported "Not enough memory" from cmdparse; `check` sees every run's lists
// (as "name=value" lines and file texts), and once they are released nothing
// that the run allocated is left. Returns the number of failing runs.
template <typename Setup, typename Op, typename Check>
long FailureLoop(Setup setup, Op op, Check check) {
    // These variables are shared by the callbacks below through references: prepare fills the
    // lists, run changes them and stores its result, check reads both, and cleanup empties them
    // for the next round.
    OptionValue *v = nullptr;
    StringList *f = nullptr;
    ErrorCode rc = 0;
    hctest::ReportLog log;
    return hctest::FaultLoop(hctest::AllocSeam(),
                             {
                                 .prepare =
                                     [&] {
                                         // Reports of the previous round have to go first, or the
                                         // count of exactly one report per failing run would add
                                         // up over the rounds.
                                         log.Clear();
                                         setup(&v, &f);
                                     },
                                 .run = [&] { rc = op(&v, &f); },
                                 .check =
                                     [&](const hctest::FaultRun &run) {
                                         // The caller's check comes before the branch, so the
                                         // state of the lists is tested for failing and successful
                                         // runs alike.
                                         check(run.failed, Of(v), Of(f));
                                         if (!run.failed) {
                                             EXPECT_EQ(rc, 0u);
                                             EXPECT_TRUE(log.reports().empty());
                                             return;
                                         }
                                         EXPECT_EQ(rc, CMN_ERR_NO_MEMORY | CMN_ERR_REPORTED);
                                         EXPECT_EQ(log.reports().size(), 1u);
                                         for (const hctest::Report &r : log.reports()) {
                                             EXPECT_EQ(r.code, CMN_ERR_NO_MEMORY);
                                             EXPECT_EQ(r.module, "cmdparse");
                                             EXPECT_EQ(r.text, "Not enough memory");
                                         }
                                     },
                                 .cleanup =
                                     [&] {
                                         CmdFreeValues(&v);
                                         CmdFreeFiles(&f);
                                     },
                                 .after = {},
                             });
}

using ValuesOut = OptionValue **;
using FilesOut = StringList **;

// A new entry, with or without a value, is linked only once its copies exist.
TEST(CmdParseValuesFailureTest, SetNewEntry) {
    // The cast gives both elements the type const char *; a bare nullptr would have a type of its
    // own, and the loop could not deduce one type for the braced list.
    for (const char *value : {"/dev/ihcp0", static_cast<const char *>(nullptr)}) {
        long failures = FailureLoop(
            [](ValuesOut v, FilesOut) { ASSERT_EQ(CmdSetValue(v, "ff", nullptr), 0u); },
            [&](ValuesOut v, FilesOut) { return CmdSetValue(v, "o", value); },
            [&](bool failed, const Lines &values, const Lines &) {
                Lines whole = {"ff", value != nullptr ? std::string("o=") + value : "o"};
                EXPECT_EQ(values, failed ? Lines{"ff"} : whole);
            });
        // Each allocation of the call fails once, so the number of failing runs equals the number
        // of allocations: three with a value, two for a flag, which has no value to copy.
        EXPECT_EQ(failures, value != nullptr ? 3 : 2);  // entry, name, value
    }
}

// A failed copy while a value is replaced leaves the entry without a value.
TEST(CmdParseValuesFailureTest, ReplaceValue) {
    long failures =
        FailureLoop([](ValuesOut v, FilesOut) { ASSERT_EQ(CmdSetValue(v, "o", "/dev/ihcp0"), 0u); },
                    [](ValuesOut v, FilesOut) { return CmdSetValue(v, "o", "/dev/ihcp1"); },
                    [](bool failed, const Lines &values, const Lines &) {
                        EXPECT_EQ(values, failed ? Lines{"o"} : Lines{"o=/dev/ihcp1"});
                    });
    // Replacing keeps the entry and its name, so the copy of the new value is the single
    // allocation that can fail.
    EXPECT_EQ(failures, 1);
}

// ------------------------------------------------------------
// CmdCopyValue: a value copied into a buffer of known size never writes past
// it, and the result tells whether the value fitted.

struct Row {
    const char *name;  // looked up in {o = "abcdef", ff (flag)}
    size_t size;
    // The full length of the value, whatever the size, or -1 for an unknown name. With size 6,
    // "abcdef" still gives 6 though only "abcde" was copied, so a result not below the size means
    // the value was cut.
    long result;
    const char *copied;  // nullptr: the buffer is untouched
};

// clang-format off
const Row kRows[] = {
    {"o",      7,  6, "abcdef"},
    {"o",     64,  6, "abcdef"},
    {"o",      6,  6, "abcde"},
    {"o",      1,  6, ""},
    {"o",      0,  6, nullptr},
    {"ff",     4,  0, ""},
    {"nosuch", 8, -1, nullptr},
};
// clang-format on

TEST(CmdParseValuesCopyTest, NeverWritesPastTheBuffer) {
    OptionValue *values = nullptr;
    ASSERT_EQ(CmdSetValue(&values, "o", "abcdef"), 0u);
    ASSERT_EQ(CmdSetValue(&values, "ff", nullptr), 0u);
    for (const Row &row : kRows) {
        // The buffer is longer than the largest size in the table, 64, so even that row leaves 16
        // marker bytes behind the permitted part to be checked.
        std::string buffer(80, '#');
        long n = CmdCopyValue(values, row.name, buffer.data(), row.size);
        EXPECT_EQ(n, row.result) << row.name << " " << row.size;
        if (row.copied == nullptr) {
            EXPECT_EQ(buffer, std::string(80, '#')) << row.name << " " << row.size;
            continue;
        }
        std::string copied(row.copied);
        // The comparison includes the terminator: for size 6 it expects "abcde" and a zero byte,
        // which together fill the permitted part exactly.
        EXPECT_EQ(buffer.substr(0, copied.size() + 1), copied + '\0')
            << row.name << " " << row.size;
        EXPECT_EQ(buffer.substr(row.size), std::string(80 - row.size, '#'))
            << row.name << " " << row.size;
    }
    // A null buffer is accepted even with a size other than 0; nothing is written and the length
    // is still returned.
    EXPECT_EQ(CmdCopyValue(values, "o", nullptr, 16), 6);  // length only
    CmdFreeValues(&values);
}

}  // namespace
