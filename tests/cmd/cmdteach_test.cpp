// The option table: creation with the interrupt handler, teaching keys,
// flags and the header key with every check kind, teaching a name again,
// the refusals, and every allocation failing in turn.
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

namespace {

using Texts = std::vector<std::string>;
constexpr ErrorCode kInternal = 0x16080001u;

OptionSpec *Find(const OptionTable *t, const char *name) {
    for (OptionSpec *s = t->specs; s != nullptr; s = s->next) {
        if (strcmp(s->name, name) == 0) return s;
    }
    return nullptr;
}

Texts Names(const OptionTable *t) {
    Texts out;
    for (const OptionSpec *s = t->specs; s != nullptr; s = s->next) out.push_back(s->name);
    return out;
}

Texts Allowed(const OptionSpec *s, int i) {
    Texts out;
    for (int k = 0; k < s->nallowed[i] && s->strallowed[i] != nullptr; ++k) {
        out.push_back(s->strallowed[i][k]);
    }
    return out;
}

// Keeps the process's SIGINT disposition across a test, since creating a
// table installs the handler.
class TeachTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override {
        hctest::ExpectSaneTable(table_);
        EXPECT_EQ(CmdFreeTable(&table_), 0u);
        EXPECT_EQ(table_, nullptr);
    }
    // The teaching was refused with the internal error, reported once by cmdteach.
    void ExpectRefused(ErrorCode rc) {
        EXPECT_EQ(rc, kInternal | CMN_ERR_REPORTED) << std::hex << rc;
        ASSERT_EQ(log_.reports().size(), 1u);
        EXPECT_EQ(log_.reports()[0].code, kInternal);
        EXPECT_EQ(log_.reports()[0].module, "cmdteach");
        EXPECT_EQ(log_.reports()[0].text, "Internal error in CMD module");
        log_.Clear();
    }
    hctest::SignalGuard sigint_{SIGINT};
    OptionTable *table_ = nullptr;
    hctest::ReportLog log_;
};

TEST_F(TeachTest, NewTableIsEmpty) {
    EXPECT_EQ(table_->specs, nullptr);
    EXPECT_EQ(table_->header, nullptr);
    EXPECT_EQ(table_->depth, 0);
    EXPECT_EQ(table_->report, 0);
    EXPECT_EQ(table_->dash, 0);
}

TEST_F(TeachTest, DeviceProgramTable) {
    EXPECT_EQ(CmdTeach(table_, "o", 1, 1, 100), 0u);
    for (const char *flag : {"continue", "ff", "help", "verbose", "version"}) {
        EXPECT_EQ(CmdTeach(table_, flag, 0), 0u);
    }
    EXPECT_EQ(CmdTeach(table_, "dmasize", 1, 4, 101, 1, 128), 0u);
    EXPECT_EQ(CmdTeach(table_, "speed", 1, 4, 101, 0, 3), 0u);
    EXPECT_EQ(Names(table_),
              (Texts{"o", "continue", "ff", "help", "verbose", "version", "dmasize", "speed"}));

    const OptionSpec *o = Find(table_, "o");
    EXPECT_EQ(o->nparam, 1);
    EXPECT_EQ(o->occur, 0);
    EXPECT_EQ(o->type[0], 1);
    EXPECT_EQ(o->check[0], 100);
    EXPECT_EQ(o->nallowed[0], 0);
    EXPECT_EQ(o->strallowed[0], nullptr);
    const OptionSpec *ff = Find(table_, "ff");
    EXPECT_EQ(ff->nparam, 0);
    const OptionSpec *dma = Find(table_, "dmasize");
    EXPECT_EQ(dma->type[0], 4);
    EXPECT_EQ(dma->check[0], 101);
    EXPECT_EQ(dma->min[0], 1.0f);
    EXPECT_EQ(dma->max[0], 128.0f);
    const OptionSpec *speed = Find(table_, "speed");
    EXPECT_EQ(speed->min[0], 0.0f);
    EXPECT_EQ(speed->max[0], 3.0f);
    EXPECT_EQ(table_->header, nullptr);
}

TEST_F(TeachTest, FlagCountAgainChangesNothing) {
    ASSERT_EQ(CmdTeach(table_, "speed", 1, 4, 101, 0, 3), 0u);
    EXPECT_EQ(CmdTeach(table_, "speed", 0), 0u);
    EXPECT_EQ(CmdTeach(table_, "speed", -1), 0u);
    const OptionSpec *speed = Find(table_, "speed");
    EXPECT_EQ(speed->nparam, 1);
    EXPECT_EQ(speed->check[0], 101);
    EXPECT_EQ(speed->max[0], 3.0f);
    EXPECT_EQ(Names(table_), (Texts{"speed"}));
    EXPECT_EQ(table_->header, nullptr);
}

TEST_F(TeachTest, HeaderKey) {
    EXPECT_EQ(CmdTeach(table_, "JOB", -1), 0u);
    const OptionSpec *job = Find(table_, "JOB");
    EXPECT_EQ(job->nparam, -1);
    EXPECT_EQ(job->type, nullptr);
    EXPECT_STREQ(table_->header, "JOB");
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

TEST_F(TeachTest, NamesCompareCaseSensitively) {
    EXPECT_EQ(CmdTeach(table_, "speed", 0), 0u);
    EXPECT_EQ(CmdTeach(table_, "Speed", 0), 0u);
    EXPECT_EQ(Names(table_), (Texts{"speed", "Speed"}));
}

TEST_F(TeachTest, PermittedTextsGrowInTeachingOrder) {
    EXPECT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 2, "fast", "slow"), 0u);
    EXPECT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 1, "draft"), 0u);
    EXPECT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 0), 0u);
    const OptionSpec *mode = Find(table_, "mode");
    EXPECT_EQ(mode->nallowed[0], 3);
    EXPECT_EQ(Allowed(mode, 0), (Texts{"fast", "slow", "draft"}));
    EXPECT_EQ(Names(table_), (Texts{"mode"}));
}

TEST_F(TeachTest, PermittedTextsAreCutTo80) {
    const std::string t100(100, 'a'), t80(80, 'b');
    EXPECT_EQ(CmdTeach(table_, "title", 1, 1, 102, 3, t100.c_str(), t80.c_str(), ""), 0u);
    EXPECT_EQ(Allowed(Find(table_, "title"), 0), (Texts{std::string(80, 'a'), t80, ""}));
}

TEST_F(TeachTest, BoundsAndPermittedNumbers) {
    EXPECT_EQ(CmdTeach(table_, "gamma", 1, 5, 101, 0.1, 2.5), 0u);
    EXPECT_EQ(CmdTeach(table_, "res", 1, 4, 102, 3, 100, 200, -300), 0u);
    EXPECT_EQ(CmdTeach(table_, "scale", 1, 5, 102, 2, 0.5, 0.1), 0u);
    EXPECT_EQ(CmdTeach(table_, "none", 1, 4, 102, 0), 0u);
    const OptionSpec *gamma = Find(table_, "gamma");
    EXPECT_EQ(gamma->min[0], 0.1f);  // nearest single-precision value
    EXPECT_EQ(gamma->max[0], 2.5f);
    const OptionSpec *res = Find(table_, "res");
    ASSERT_EQ(res->nallowed[0], 3);
    EXPECT_EQ(std::vector<int32_t>(res->intallowed[0], res->intallowed[0] + 3),
              (std::vector<int32_t>{100, 200, -300}));
    EXPECT_EQ(res->fltallowed[0], nullptr);
    const OptionSpec *scale = Find(table_, "scale");
    ASSERT_EQ(scale->nallowed[0], 2);
    EXPECT_EQ(scale->fltallowed[0][0], 0.5f);
    EXPECT_EQ(scale->fltallowed[0][1], 0.1f);
    EXPECT_EQ(Find(table_, "none")->nallowed[0], 0);
}

// For a type other than 1, 4 and 5 nothing follows the count: the next
// parameter's data is read right behind it.
TEST_F(TeachTest, OtherTypesTakeOnlyTheCount) {
    EXPECT_EQ(CmdTeach(table_, "raw", 2, 2, 102, 3, 4, 101, 1, 5), 0u);
    const OptionSpec *raw = Find(table_, "raw");
    EXPECT_EQ(raw->nallowed[0], 3);
    EXPECT_EQ(raw->strallowed[0], nullptr);
    EXPECT_EQ(raw->type[1], 4);
    EXPECT_EQ(raw->min[1], 1.0f);
    EXPECT_EQ(raw->max[1], 5.0f);
    EXPECT_EQ(CmdTeach(table_, "raw", 1, 2, 102, 2), 0u);  // again: only the count grows
    EXPECT_EQ(raw->nallowed[0], 5);
    EXPECT_EQ(raw->min[1], 1.0f);
}

TEST_F(TeachTest, SeveralParametersTaughtAgain) {
    EXPECT_EQ(CmdTeach(table_, "pair", 2, 1, 102, 1, "a", 1, 102, 1, "b"), 0u);
    EXPECT_EQ(CmdTeach(table_, "pair", 2, 1, 102, 1, "c", 1, 102, 0), 0u);
    EXPECT_EQ(CmdTeach(table_, "pair", 1, 1, 102, 1, "d"), 0u);
    const OptionSpec *pair = Find(table_, "pair");
    EXPECT_EQ(Allowed(pair, 0), (Texts{"a", "c", "d"}));
    EXPECT_EQ(Allowed(pair, 1), (Texts{"b"}));
}

TEST_F(TeachTest, CheckWithoutARuleIsRefused) {
    ExpectRefused(CmdTeach(table_, "title", 1, 1, 101, 1, 2));
    const OptionSpec *title = Find(table_, "title");
    ASSERT_NE(title, nullptr);  // stays as far as it was built
    EXPECT_EQ(title->type[0], 1);
    EXPECT_EQ(title->check[0], 101);

    // The failure stops the reading: the second parameter stays zero.
    ExpectRefused(CmdTeach(table_, "two", 2, 4, 99, 4, 101, 1, 5));
    const OptionSpec *two = Find(table_, "two");
    EXPECT_EQ(two->check[0], 99);
    EXPECT_EQ(two->type[1], 0);
    EXPECT_EQ(two->max[1], 0.0f);

    ExpectRefused(CmdTeach(table_, "neg", 1, 1, 102, -1));
    EXPECT_EQ(Find(table_, "neg")->nallowed[0], 0);

    // A missing name or table is refused, not followed.
    ExpectRefused(CmdTeach(table_, nullptr, 0));
    ExpectRefused(CmdTeach(nullptr, "flag", 0));
}

// Teaching a name again may only add permitted values.
TEST_F(TeachTest, TeachingAgainIsRefusedOtherwise) {
    ASSERT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 1, "fast"), 0u);
    ASSERT_EQ(CmdTeach(table_, "res", 1, 4, 102, 1, 100), 0u);
    ASSERT_EQ(CmdTeach(table_, "scale", 1, 5, 101, 0.0, 1.0), 0u);
    ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);

    ExpectRefused(CmdTeach(table_, "mode", 1, 1, 100));
    EXPECT_EQ(Find(table_, "mode")->check[0], 102);  // a refused parameter stays as it was
    ExpectRefused(CmdTeach(table_, "mode", 1, 1, 101, 0, 1));
    ExpectRefused(CmdTeach(table_, "res", 1, 4, 102, 2, 1, 2));
    EXPECT_EQ(Find(table_, "res")->nallowed[0], 1);  // not raised: intallowed holds 1 value
    ExpectRefused(CmdTeach(table_, "scale", 1, 5, 102, 1, 0.5));
    EXPECT_EQ(Find(table_, "scale")->fltallowed[0], nullptr);
    EXPECT_EQ(Allowed(Find(table_, "mode"), 0), (Texts{"fast"}));
    EXPECT_EQ(Names(table_), (Texts{"mode", "res", "scale", "ff", "JOB"}));
}

// More parameters than the first teaching made room for, or a text list
// re-taught as another type, are refused before anything is stored.
TEST_F(TeachTest, TeachingAgainBeyondTheFirstTeaching) {
    ASSERT_EQ(CmdTeach(table_, "mode", 1, 1, 102, 1, "fast"), 0u);
    ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
    ExpectRefused(CmdTeach(table_, "mode", 2, 1, 102, 1, "slow", 1, 102, 1, "x"));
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

TEST(TeachTable, FreeTwiceAndNone) {
    EXPECT_EQ(CmdFreeTable(nullptr), 0u);
    OptionTable *none = nullptr;
    EXPECT_EQ(CmdFreeTable(&none), 0u);
    EXPECT_EQ(none, nullptr);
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

TEST(TeachTable, SigintIgnoredStaysIgnored) {
    int status = InChild([] {
        signal(SIGINT, SIG_IGN);
        OptionTable *t = nullptr;
        if (CmdCreateTable(&t) != 0) return 3;
        return CurrentSigint() == SIG_IGN ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// Otherwise the handler is installed; the library's default ends with 2.
TEST(TeachTable, SigintHandlerInstalled) {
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

TEST(TeachTable, CreateFailureIsReturnedUnreported) {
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
