// Teaching a name again: which changes are taken, which are refused, and that
// a refused parameter stays exactly as it was, so that a later parse never
// reads a permitted-value array with the wrong count or element type.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmd/cmdparse.h"
#include "cmd/cmdteach.h"
#include "tests/support/reportlog.h"

namespace {

// A refusal returns this code combined with CMN_ERR_REPORTED.
constexpr ErrorCode kInternal = 0x16080001u;

// A comparable picture of one parameter. It records whether each array exists, not what it holds,
// so a change to the permitted values alone would not show up here.
struct Param {
    int type, check, nallowed;
    bool ints, floats, texts;  // which permitted-value arrays exist
};

// The index has to be that of a taught parameter, as the arrays of the option are read without a
// check.
Param Snapshot(const OptionSpec *s, int i) {
    return {s->type[i],
            s->check[i],
            s->nallowed[i],
            s->intallowed[i] != nullptr,
            s->fltallowed[i] != nullptr,
            s->strallowed[i] != nullptr};
}

// EXPECT_EQ needs this to compare two pictures.
bool operator==(const Param &a, const Param &b) {
    return a.type == b.type && a.check == b.check && a.nallowed == b.nallowed && a.ints == b.ints &&
           a.floats == b.floats && a.texts == b.texts;
}

// Lets a failed EXPECT_EQ print the fields by name. The three flags follow each other as digits,
// so an integer list alone shows as "100".
std::ostream &operator<<(std::ostream &os, const Param &p) {
    return os << "type " << p.type << " check " << p.check << " nallowed " << p.nallowed
              << " arrays " << p.ints << p.floats << p.texts;
}

using Teach = std::function<ErrorCode(OptionTable *)>;

struct Row {
    const char *label;
    // This call has to succeed, or the second one would not be a repeated teaching.
    Teach first;
    Teach again;
    bool refused;
    // For a refused row this is simply the state the first call left. For a raw parameter that is
    // taken again the counts add up: 2 and then 1 give 3 in the first row.
    Param after;  // parameter 0 after the second teaching
};

// clang-format off
const Row kRows[] = {
    {"raw_to_raw2_grows_count",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 2, 102, 2); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 3, 102, 1); }, false, {3, 102, 3, false, false, false}},
    {"int_range_to_raw_list",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 4, 101, 1, 5); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 2, 102, 4); }, false, {2, 102, 4, false, false, false}},
    {"text_none_to_text_list",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 1, 100); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 1, 102, 1, "a"); }, false, {1, 102, 1, false, false, true}},
    {"int_list_again_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 4, 102, 2, 1, 2); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 4, 102, 3, 7, 8, 9); }, true, {4, 102, 2, true, false, false}},
    {"float_list_again_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 5, 102, 1, 0.5); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 5, 102, 2, 1.0, 2.0); }, true, {5, 102, 1, false, true, false}},
    {"int_list_to_raw_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 4, 102, 2, 1, 2); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 2, 102, 5); }, true, {4, 102, 2, true, false, false}},
    {"text_list_to_raw_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 1, 102, 2, "a", "b"); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 2, 102, 3); }, true, {1, 102, 2, false, false, true}},
    {"raw_count_to_text_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 2, 102, 3); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 1, 102, 1, "a"); }, true, {2, 102, 3, false, false, false}},
    {"int_range_to_int_list_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 4, 101, 1, 5); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 4, 102, 1, 3); }, true, {4, 101, 0, false, false, false}},
    {"text_list_check_none_refused",
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 1, 102, 1, "a"); },
     [](OptionTable *t) { return CmdTeach(t, "k", 1, 1, 100); }, true, {1, 102, 1, false, false, true}},
};
// clang-format on

class TeachAgain : public testing::TestWithParam<Row> {
  protected:
    // Creating a table can install a SIGINT handler, so the current one has to be saved before
    // that call.
    void SetUp() override {
        sigaction(SIGINT, nullptr, &saved_);
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
    }
    void TearDown() override {
        CmdFreeTable(&table_);
        // Puts the earlier SIGINT handling back, so that a handler installed by one test does not
        // carry over into the next.
        sigaction(SIGINT, &saved_, nullptr);
    }
    OptionTable *table_ = nullptr;
    hctest::ReportLog log_;
    struct sigaction saved_ {};
};

TEST_P(TeachAgain, TakesOrRefuses) {
    const Row &row = GetParam();
    ASSERT_EQ(row.first(table_), 0u);
    ErrorCode rc = row.again(table_);
    if (row.refused) {
        EXPECT_EQ(rc, kInternal | CMN_ERR_REPORTED) << std::hex << rc;
        // This has to be an ASSERT, because the next line reads the first report and there must be
        // one.
        ASSERT_EQ(log_.reports().size(), 1u);
        EXPECT_EQ(log_.reports()[0].module, "cmdteach");
    } else {
        EXPECT_EQ(rc, 0u) << std::hex << rc;
        EXPECT_TRUE(log_.reports().empty());
    }
    // Checked on both paths: a refusal must leave the parameter unchanged, and an accepted
    // teaching must give type, check, count and arrays that belong together.
    EXPECT_EQ(Snapshot(table_->specs, 0), row.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, TeachAgain, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) {
                             // The label becomes part of the test's name, so it may hold only
                             // letters, digits and underscores and must differ from row to row.
                             return std::string(info.param.label);
                         });

// A refused second teaching of an integer list must not raise its count: the
// parser walks exactly nallowed integers, so a raised count would read past
// the array (the sanitizer build catches it).
TEST_F(TeachAgain, RefusedIntegerListStillParses) {
    ASSERT_EQ(CmdTeach(table_, "res", 1, 4, 102, 2, 100, 200), 0u);
    // Just two integers are stored for "res", so a count of 64 kept from this call would send a
    // parse far past them.
    EXPECT_NE(CmdTeach(table_, "res", 1, 4, 102, 64, 1, 2, 3), 0u);
    // Earlier parameters of the same call keep their new values.
    ASSERT_EQ(CmdTeach(table_, "two", 2, 1, 102, 1, "a", 4, 102, 1, 7), 0u);
    // Parameter 0 is handled first and takes "b" as a second permitted text; parameter 1 is then
    // refused, and the whole call returns an error although half of it took effect.
    EXPECT_NE(CmdTeach(table_, "two", 2, 1, 102, 1, "b", 4, 102, 1, 8), 0u);
    // "two" was taught after "res" and so comes next in the list. Its text count went from 1 to 2,
    // while the count of its integer list stayed at 1.
    EXPECT_EQ(table_->specs->next->nallowed[0], 2);
    EXPECT_EQ(table_->specs->next->nallowed[1], 1);
    log_.Clear();

    // 300 is neither 100 nor 200, so the parser has to go through the whole permitted list before
    // it can refuse the value. The closing null is not part of the count of 6 passed below.
    const char *argv[] = {"prog", "-res", "300", "-two", "b", "8", nullptr};
    OptionValue *values = nullptr;
    StringList *files = nullptr;
    int32_t errindex = 0, blocklen = 0;
    ErrorCode rc =
        CmdParse(table_, 6, const_cast<char **>(argv), &errindex, &values, &files, 0, &blocklen, 1);
    // The comparison is made on the plain code, without the mark for an error already reported.
    EXPECT_EQ(CMN_ERR_PLAIN(rc), 0x1604000Bu) << std::hex << rc;
    // The index points at the refused value "300" in argv, not at the option name before it.
    EXPECT_EQ(errindex, 2);
    // Both heads are null again after this, which lets the second parse start with empty lists.
    CmdFreeValues(&values);
    CmdFreeFiles(&files);

    const char *argv2[] = {"prog", "-two", "b", "8", nullptr};
    rc = CmdParse(table_, 4, const_cast<char **>(argv2), &errindex, &values, &files, 0, &blocklen,
                  1);
    EXPECT_EQ(CMN_ERR_PLAIN(rc), 0x1604000Bu) << std::hex << rc;  // 8 was refused
    // Index 3 is the "8". The parser got past "b" at index 2, which shows that the text added by
    // the half-refused call is in use.
    EXPECT_EQ(errindex, 3);
    CmdFreeValues(&values);
    CmdFreeFiles(&files);
}

}  // namespace
