// SPDX-License-Identifier: MIT
// Teaching the option table: keys, flags and the header key with every
// check kind, teaching a name again (which changes are taken, which are
// refused, and that a refused parameter stays exactly as it was), and the
// refusals. Creating and teaching without memory is a row of the
// allocation sweep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmdteach.h"
#include "tests/support/failalloc.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"
#include "tests/cmd/tables.h"
#include "cmd/cmdparse.h"

namespace {

using Texts = std::vector<std::string>;
// The code without the CMN_ERR_REPORTED mark. A refused teaching returns it with the mark set,
// while the logged report carries it plain.
constexpr ErrorCode kInternal = 0x16080001u;

// Compares with strcmp, so case counts and prefixes do not match. The result points at the table's
// own entry, so a later teaching shows through a pointer fetched earlier. It is nullptr for a name
// not taught.
OptionSpec *Find(const OptionTable *t, const char *name) {
    for (OptionSpec *s = t->specs; s != nullptr; s = s->next) {
        if (strcmp(s->name, name) == 0) return s;
    }
    return nullptr;
}

// Keeps list order, so comparing with a literal list checks two things at once: new names go to
// the end, and teaching a name again adds no second entry.
Texts Names(const OptionTable *t) {
    Texts out;
    for (const OptionSpec *s = t->specs; s != nullptr; s = s->next) out.push_back(s->name);
    return out;
}

// A count can exist without a text array (type 2 stores just the number), so the null check gives
// an empty list there instead of reading through a null pointer.
Texts Allowed(const OptionSpec *s, int i) {
    Texts out;
    for (int k = 0; k < s->nallowed[i] && s->strallowed[i] != nullptr; ++k) {
        out.push_back(s->strallowed[i][k]);
    }
    return out;
}

// Keeps the process's SIGINT disposition across a test, since creating a
// table installs the handler.
class CmdTeachTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without a table.
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override {
        // Runs after each test of this fixture, so a refused teaching too must leave a table that
        // passes the check and can be freed.
        hctest::ExpectSaneTable(table_);
        EXPECT_EQ(CmdFreeTable(&table_), 0u);
        EXPECT_EQ(table_, nullptr);
    }
    // The teaching was refused with the internal error, reported once by cmdteach.
    void ExpectRefused(ErrorCode rc) {
        EXPECT_EQ(rc, kInternal | CMN_ERR_REPORTED) << std::hex << rc;
        // Guards the index below. ASSERT leaves just this helper, not the calling test.
        ASSERT_EQ(log_.reports().size(), 1u);
        EXPECT_EQ(log_.reports()[0].code, kInternal);
        EXPECT_EQ(log_.reports()[0].module, "cmdteach");
        EXPECT_EQ(log_.reports()[0].text, "Internal error in CMD module");
        // Emptied so that one test can expect several refusals in a row, each with exactly one
        // report.
        log_.Clear();
    }
    // Constructed before SetUp creates the table, so it sees the SIGINT disposition from before
    // the handler is installed.
    hctest::SignalGuard sigint_{SIGINT};
    OptionTable *table_ = nullptr;
    hctest::ReportLog log_;
};

TEST_F(CmdTeachTest, NewTableIsEmpty) {
    EXPECT_EQ(table_->specs, nullptr);
    EXPECT_EQ(table_->header, nullptr);
    EXPECT_EQ(table_->depth, 0);
    EXPECT_EQ(table_->report, 0);
    EXPECT_EQ(table_->dash, 0);
}

TEST_F(CmdTeachTest, DeviceProgramTable) {
    // After the name and the parameter count, each parameter gives its type, its check and then
    // what that check needs: nothing for 100, minimum and maximum for 101, a count and that many
    // values for 102.
    EXPECT_EQ(CmdTeach(table_, "o", 1, 1, 100), 0u);
    for (const char *flag : {"continue", "ff", "help", "verbose", "version"}) {
        EXPECT_EQ(CmdTeach(table_, flag, 0), 0u);
    }
    // One parameter of type 4 with check 101, from 1 to 128. The bounds are passed as integers
    // here but stored as floats.
    EXPECT_EQ(CmdTeach(table_, "dmasize", 1, 4, 101, 1, 128), 0u);
    EXPECT_EQ(CmdTeach(table_, "speed", 1, 4, 101, 0, 3), 0u);
    EXPECT_EQ(Names(table_),
              (Texts{"o", "continue", "ff", "help", "verbose", "version", "dmasize", "speed"}));

    const OptionSpec *o = Find(table_, "o");
    EXPECT_EQ(o->nparam, 1);
    EXPECT_EQ(o->occur, 0);
    EXPECT_EQ(o->type[0], 1);
    EXPECT_EQ(o->check[0], 100);
    // Check 100 brings no list, so both the count and the array stay empty.
    EXPECT_EQ(o->nallowed[0], 0);
    EXPECT_EQ(o->strallowed[0], nullptr);
    const OptionSpec *ff = Find(table_, "ff");
    EXPECT_EQ(ff->nparam, 0);
    const OptionSpec *dma = Find(table_, "dmasize");
    EXPECT_EQ(dma->type[0], 4);
    EXPECT_EQ(dma->check[0], 101);
    // Exact comparison works because 1 and 128 have exact float values.
    EXPECT_EQ(dma->min[0], 1.0f);
    EXPECT_EQ(dma->max[0], 128.0f);
    const OptionSpec *speed = Find(table_, "speed");
    EXPECT_EQ(speed->min[0], 0.0f);
    EXPECT_EQ(speed->max[0], 3.0f);
    EXPECT_EQ(table_->header, nullptr);
}

TEST_F(CmdTeachTest, FlagCountAgainChangesNothing) {
    ASSERT_EQ(CmdTeach(table_, "speed", 1, 4, 101, 0, 3), 0u);
    // For a name already taught, a count of 0 or below is accepted and ignored: it does not turn
    // the key into a flag, and -1 does not make it the header key.
    EXPECT_EQ(CmdTeach(table_, "speed", 0), 0u);
    EXPECT_EQ(CmdTeach(table_, "speed", -1), 0u);
    const OptionSpec *speed = Find(table_, "speed");
    EXPECT_EQ(speed->nparam, 1);
    EXPECT_EQ(speed->check[0], 101);
    EXPECT_EQ(speed->max[0], 3.0f);
    EXPECT_EQ(Names(table_), (Texts{"speed"}));
    EXPECT_EQ(table_->header, nullptr);
}

TEST_F(CmdTeachTest, HeaderKey) {
    EXPECT_EQ(CmdTeach(table_, "JOB", -1), 0u);
    const OptionSpec *job = Find(table_, "JOB");
    EXPECT_EQ(job->nparam, -1);
    // With no parameters to describe, the per-parameter arrays are not created, so nothing may
    // index them for such an entry.
    EXPECT_EQ(job->type, nullptr);
    EXPECT_STREQ(table_->header, "JOB");
    // A new name taught with -1 replaces the earlier header key, while the old entry stays in the
    // list.
    EXPECT_EQ(CmdTeach(table_, "HDR", -1), 0u);
    EXPECT_STREQ(table_->header, "HDR");
    EXPECT_EQ(CmdTeach(table_, "JOB", -1), 0u);  // taught again: header stays
    EXPECT_STREQ(table_->header, "HDR");
    EXPECT_EQ(CmdTeach(table_, "odd", -3), 0u);  // other negative counts store nothing
    EXPECT_EQ(Find(table_, "odd")->nparam, -3);
    EXPECT_EQ(Find(table_, "odd")->type, nullptr);
    EXPECT_STREQ(table_->header, "HDR");
    EXPECT_EQ(Names(table_), (Texts{"JOB", "HDR", "odd"}));
}

TEST_F(CmdTeachTest, NamesCompareCaseSensitively) {
    EXPECT_EQ(CmdTeach(table_, "speed", 0), 0u);
    EXPECT_EQ(CmdTeach(table_, "Speed", 0), 0u);
    EXPECT_EQ(Names(table_), (Texts{"speed", "Speed"}));
}

TEST_F(CmdTeachTest, PermittedTextsGrowInTeachingOrder) {
    // The three calls add 2, 1 and 0 texts, which gives the count of 3 below. Adding zero texts is
    // a valid call, not an error.
    EXPECT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 2, "fast", "slow"), 0u);
    EXPECT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 1, "draft"), 0u);
    EXPECT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 0), 0u);
    const OptionSpec *mode = Find(table_, "mode");
    EXPECT_EQ(mode->nallowed[0], 3);
    EXPECT_EQ(Allowed(mode, 0), (Texts{"fast", "slow", "draft"}));
    EXPECT_EQ(Names(table_), (Texts{"mode"}));
}

TEST_F(CmdTeachTest, PermittedTextsAreCutTo80) {
    // One text is over the limit and one exactly at it, so a cut that came one character early
    // would show in the second.
    const std::string t100(100, 'a'), t80(80, 'b');
    EXPECT_EQ(CmdTeach(table_, "title", 1, 1, 102, 3, t100.c_str(), t80.c_str(), ""), 0u);
    // The empty text is kept as an entry of its own and counts towards nallowed.
    EXPECT_EQ(Allowed(Find(table_, "title"), 0), (Texts{std::string(80, 'a'), t80, ""}));
}

TEST_F(CmdTeachTest, BoundsAndPermittedNumbers) {
    // Type 5 takes its bounds and values as doubles, type 4 as ints. The arguments are variadic,
    // so the compiler does not convert them and the caller must pass the matching kind.
    EXPECT_EQ(CmdTeach(table_, "gamma", 1, 5, 101, 0.1, 2.5), 0u);
    EXPECT_EQ(CmdTeach(table_, "res", 1, 4, 102, 3, 100, 200, -300), 0u);
    EXPECT_EQ(CmdTeach(table_, "scale", 1, 5, 102, 2, 0.5, 0.1), 0u);
    EXPECT_EQ(CmdTeach(table_, "none", 1, 4, 102, 0), 0u);
    const OptionSpec *gamma = Find(table_, "gamma");
    EXPECT_EQ(gamma->min[0], 0.1f);  // nearest single-precision value
    EXPECT_EQ(gamma->max[0], 2.5f);
    const OptionSpec *res = Find(table_, "res");
    // Must hold before the next line copies three elements through a bare pointer.
    ASSERT_EQ(res->nallowed[0], 3);
    EXPECT_EQ(std::vector<int32_t>(res->intallowed[0], res->intallowed[0] + 3),
              (std::vector<int32_t>{100, 200, -300}));
    // The list goes into the array that fits the type; the float array is not created for
    // integers.
    EXPECT_EQ(res->fltallowed[0], nullptr);
    const OptionSpec *scale = Find(table_, "scale");
    ASSERT_EQ(scale->nallowed[0], 2);
    EXPECT_EQ(scale->fltallowed[0][0], 0.5f);
    // The double 0.1 was narrowed when stored, so it has to be compared with 0.1f; comparing with
    // 0.1 would fail.
    EXPECT_EQ(scale->fltallowed[0][1], 0.1f);
    // A list check with no values is accepted and leaves a count of zero.
    EXPECT_EQ(Find(table_, "none")->nallowed[0], 0);
}

// For a type other than 1, 4 and 5 nothing follows the count: the next
// parameter's data is read right behind it.
TEST_F(CmdTeachTest, OtherTypesTakeOnlyTheCount) {
    // Reads as parameter 0 = type 2, check 102, count 3, then parameter 1 = type 4, check 101,
    // range 1 to 5. If three values were taken for parameter 0, they would swallow 4, 101 and 1.
    EXPECT_EQ(CmdTeach(table_, "raw", 2, 2, 102, 3, 4, 101, 1, 5), 0u);
    const OptionSpec *raw = Find(table_, "raw");
    EXPECT_EQ(raw->nallowed[0], 3);
    EXPECT_EQ(raw->strallowed[0], nullptr);
    EXPECT_EQ(raw->type[1], 4);
    EXPECT_EQ(raw->min[1], 1.0f);
    EXPECT_EQ(raw->max[1], 5.0f);
    EXPECT_EQ(CmdTeach(table_, "raw", 1, 2, 102, 2), 0u);  // again: only the count grows
    // 3 from the first teaching plus 2. The second call described one parameter, so the range of
    // parameter 1 is untouched.
    EXPECT_EQ(raw->nallowed[0], 5);
    EXPECT_EQ(raw->min[1], 1.0f);
}

TEST_F(CmdTeachTest, SeveralParametersTaughtAgain) {
    EXPECT_EQ(CmdTeach(table_, "pair", 2, 1, 102, 1, "a", 1, 102, 1, "b"), 0u);
    // Parameter 0 gains "c" and parameter 1 gains nothing, but its type, check and zero count must
    // still be passed to keep the argument order.
    EXPECT_EQ(CmdTeach(table_, "pair", 2, 1, 102, 1, "c", 1, 102, 0), 0u);
    // Fewer parameters than first taught are allowed; those left out keep their lists.
    EXPECT_EQ(CmdTeach(table_, "pair", 1, 1, 102, 1, "d"), 0u);
    const OptionSpec *pair = Find(table_, "pair");
    EXPECT_EQ(Allowed(pair, 0), (Texts{"a", "c", "d"}));
    EXPECT_EQ(Allowed(pair, 1), (Texts{"b"}));
}

TEST_F(CmdTeachTest, CheckWithoutARuleIsRefused) {
    // Type 1 has no range rule, so check 101 is refused although both bounds are given.
    ExpectRefused(CmdTeach(table_, "title", 1, 1, 101, 1, 2));
    const OptionSpec *title = Find(table_, "title");
    ASSERT_NE(title, nullptr);  // stays as far as it was built
    EXPECT_EQ(title->type[0], 1);
    EXPECT_EQ(title->check[0], 101);

    // The failure stops the reading: the second parameter stays zero.
    ExpectRefused(CmdTeach(table_, "two", 2, 4, 99, 4, 101, 1, 5));
    // Check 99 is unknown, so how many arguments belong to it is unknown too, and the reader
    // cannot find where parameter 1 starts.
    const OptionSpec *two = Find(table_, "two");
    EXPECT_EQ(two->check[0], 99);
    EXPECT_EQ(two->type[1], 0);
    EXPECT_EQ(two->max[1], 0.0f);

    // A negative count is refused and must not reach nallowed, which loops use as their limit.
    ExpectRefused(CmdTeach(table_, "neg", 1, 1, 102, -1));
    EXPECT_EQ(Find(table_, "neg")->nallowed[0], 0);

    // A missing name or table is refused, not followed.
    ExpectRefused(CmdTeach(table_, nullptr, 0));
    ExpectRefused(CmdTeach(nullptr, "flag", 0));

    // A missing permitted text stops the reading there; the texts before it stay.
    ExpectRefused(
        CmdTeach(table_, "mode", 1, 1, 102, 3, "fast", static_cast<const char *>(nullptr), "slow"));
    const OptionSpec *mode = Find(table_, "mode");
    // The count follows the texts really stored, 1 here, not the 3 announced. Otherwise a walk
    // over the list would read entries that were not filled.
    EXPECT_EQ(mode->nallowed[0], 1);
    EXPECT_EQ(Allowed(mode, 0), (Texts{"fast"}));
}

// Teaching a name again may only add permitted values.
TEST_F(CmdTeachTest, TeachingAgainIsRefusedOtherwise) {
    // One entry of each kind, so the refusals below can be tried against a text list, an integer
    // list, a float range, a flag and the header key.
    ASSERT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 1, "fast"), 0u);
    ASSERT_EQ(CmdTeach(table_, "res", 1, 4, 102, 1, 100), 0u);
    ASSERT_EQ(CmdTeach(table_, "scale", 1, 5, 101, 0.0, 1.0), 0u);
    ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);

    // Dropping the check from 102 to 100 would lift a restriction already taught.
    ExpectRefused(CmdTeach(table_, "mode", 1, 1, 100));
    EXPECT_EQ(Find(table_, "mode")->check[0], 102);  // a refused parameter stays as it was
    ExpectRefused(CmdTeach(table_, "mode", 1, 1, 101, 0, 1));
    ExpectRefused(CmdTeach(table_, "res", 1, 4, 102, 2, 1, 2));
    EXPECT_EQ(Find(table_, "res")->nallowed[0], 1);  // not raised: intallowed holds 1 value
    ExpectRefused(CmdTeach(table_, "scale", 1, 5, 102, 1, 0.5));
    // A range is not turned into a list, so no array may be left behind by the attempt.
    EXPECT_EQ(Find(table_, "scale")->fltallowed[0], nullptr);
    EXPECT_EQ(Allowed(Find(table_, "mode"), 0), (Texts{"fast"}));
    // The refused calls added no entries and removed none.
    EXPECT_EQ(Names(table_), (Texts{"mode", "res", "scale", "ff", "JOB"}));
}

// More parameters than the first teaching made room for, or a text list
// re-taught as another type, are refused before anything is stored.
TEST_F(CmdTeachTest, TeachingAgainBeyondTheFirstTeaching) {
    ASSERT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 1, "fast"), 0u);
    ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
    // The first parameter, "slow", would be acceptable by itself. That it is missing from the list
    // below shows the parameter count is checked before storing starts.
    ExpectRefused(CmdTeach(table_, "mode", 2, 1, 102, 1, "slow", 1, 102, 1, "x"));
    // A flag has no per-parameter arrays, so storing a parameter would write through null
    // pointers.
    ExpectRefused(CmdTeach(table_, "ff", 1, 1, 102, 1, "on"));
    ExpectRefused(CmdTeach(table_, "JOB", 1, 1, 102, 1, "x"));
    ExpectRefused(CmdTeach(table_, "mode", 1, 2, 102, 4));
    const OptionSpec *mode = Find(table_, "mode");
    EXPECT_EQ(mode->nparam, 1);
    EXPECT_EQ(mode->type[0], 1);
    EXPECT_EQ(Allowed(mode, 0), (Texts{"fast"}));
    EXPECT_EQ(Find(table_, "ff")->nparam, 0);
    EXPECT_EQ(Find(table_, "ff")->type, nullptr);
}

// ------------------------------------------------------------
// Teaching a name again: which changes are taken, which are refused, and that
// a refused parameter stays exactly as it was, so that a later parse never
// reads a permitted-value array with the wrong count or element type.

struct Param {
    int type, check, nallowed;
    // Records whether an array exists, not what it holds; the number of values is covered by
    // nallowed.
    bool ints, floats, texts;  // which permitted-value arrays exist
};

// Copies plain values, so the result does not change with the table. The entry must have been
// taught with more than i parameters, since its arrays are indexed directly.
Param Snapshot(const OptionSpec *s, int i) {
    return {s->type[i],
            s->check[i],
            s->nallowed[i],
            s->intallowed[i] != nullptr,
            s->fltallowed[i] != nullptr,
            s->strallowed[i] != nullptr};
}

bool operator==(const Param &a, const Param &b) {
    return a.type == b.type && a.check == b.check && a.nallowed == b.nallowed && a.ints == b.ints &&
           a.floats == b.floats && a.texts == b.texts;
}

// Lets a failed comparison print readable values. The arrays appear as three digits in the order
// ints, floats, texts: a list of two texts prints "type 1 check 102 nallowed 2 arrays 001".
std::ostream &operator<<(std::ostream &os, const Param &p) {
    return os << "type " << p.type << " check " << p.check << " nallowed " << p.nallowed
              << " arrays " << p.ints << p.floats << p.texts;
}

using Teach = std::function<ErrorCode(OptionTable *)>;

// A pair of teachings of the same key "k" on a new table: the first must succeed, the second is
// the one under test.
struct Row {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char *label;
    Teach first;
    Teach again;
    bool refused;
    // For a refused row this is the state the first teaching left: two integers followed by a
    // refused three stay at nallowed 2. For an accepted one it is the merged state: type 2 with
    // count 2, then type 3 with count 1, gives type 3 with count 3.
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

class CmdTeachAgainTest : public testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        // A null new action just reads the current one. This has to come before the table is
        // created, as that replaces the SIGINT handler.
        sigaction(SIGINT, nullptr, &saved_);
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
    }
    void TearDown() override {
        CmdFreeTable(&table_);
        sigaction(SIGINT, &saved_, nullptr);
    }
    OptionTable *table_ = nullptr;
    hctest::ReportLog log_;
    struct sigaction saved_ {};
};

TEST_P(CmdTeachAgainTest, TakesOrRefuses) {
    const Row &row = GetParam();
    // The second teaching means nothing unless the first was taken, so a failure ends the test
    // here.
    ASSERT_EQ(row.first(table_), 0u);
    ErrorCode rc = row.again(table_);
    if (row.refused) {
        EXPECT_EQ(rc, kInternal | CMN_ERR_REPORTED) << std::hex << rc;
        ASSERT_EQ(log_.reports().size(), 1u);
        EXPECT_EQ(log_.reports()[0].module, "cmdteach");
    } else {
        EXPECT_EQ(rc, 0u) << std::hex << rc;
        EXPECT_TRUE(log_.reports().empty());
    }
    // Checked for both outcomes. The table held nothing before, so the head of the list is the
    // entry for "k".
    EXPECT_EQ(Snapshot(table_->specs, 0), row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdTeachAgainTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &param_info) {
                             return std::string(param_info.param.label);
                         });

// A refused second teaching of an integer list must not raise its count: the
// parser walks exactly nallowed integers, so a raised count would read past
// the array (the sanitizer build catches it).
TEST_F(CmdTeachAgainTest, RefusedIntegerListStillParses) {
    ASSERT_EQ(CmdTeach(table_, "res", 1, 4, 102, 2, 100, 200), 0u);
    // The call announces 64 values but passes three, so it has to be refused before the values are
    // read.
    EXPECT_NE(CmdTeach(table_, "res", 1, 4, 102, 64, 1, 2, 3), 0u);
    // Earlier parameters of the same call keep their new values.
    ASSERT_EQ(CmdTeach(table_, "two", 2, 1, 102, 1, "a", 4, 102, 1, 7), 0u);
    // Parameter 0 is a text list and takes "b"; parameter 1 is an integer list, which may not
    // grow, so the call fails there.
    EXPECT_NE(CmdTeach(table_, "two", 2, 1, 102, 1, "b", 4, 102, 1, 8), 0u);
    // "two" was taught second, so it follows "res" in the list. Parameter 0 now holds "a" and "b";
    // parameter 1 still holds 7.
    EXPECT_EQ(table_->specs->next->nallowed[0], 2);
    EXPECT_EQ(table_->specs->next->nallowed[1], 1);
    log_.Clear();

    const char *argv[] = {"prog", "-res", "300", "-two", "b", "8", nullptr};
    OptionValue *values = nullptr;
    StringList *files = nullptr;
    int32_t errindex = 0, blocklen = 0;
    ErrorCode rc =
        CmdParse(table_, 6, const_cast<char **>(argv), &errindex, &values, &files, 0, &blocklen, 1);
    EXPECT_EQ(CMN_ERR_PLAIN(rc), 0x1604000Bu) << std::hex << rc;
    // The index in argv of the refused value, "300", which is neither 100 nor 200.
    EXPECT_EQ(errindex, 2);
    // Freed although the parse failed, since the lists may hold what was read before the error and
    // the next parse uses the same pointers.
    CmdFreeValues(&values);
    CmdFreeFiles(&files);

    const char *argv2[] = {"prog", "-two", "b", "8", nullptr};
    rc = CmdParse(table_, 4, const_cast<char **>(argv2), &errindex, &values, &files, 0, &blocklen,
                  1);
    EXPECT_EQ(CMN_ERR_PLAIN(rc), 0x1604000Bu) << std::hex << rc;  // 8 was refused
    // Index 3 is "8". Had "b" not been kept from the partly refused teaching, the parse would have
    // stopped at index 2.
    EXPECT_EQ(errindex, 3);
    CmdFreeValues(&values);
    CmdFreeFiles(&files);
}

}  // namespace
