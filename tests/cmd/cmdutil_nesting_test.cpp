// Nested response files: a real failure inside a file is never hidden behind
// an unknown key met before it, and no set of files can make a parse read
// without end (a file already open in the chain, or too many files in all,
// fails with "Invalid response file").
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmd/cmdutil_internal.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

constexpr ErrorCode kInvalid = 0x1604000Au;
constexpr ErrorCode kUnknown = 0x16040002u;

struct Row {
    const char *label;
    const char *file;  // content of in.rsp; "@in.rsp" is parsed
    ErrorCode rc;      // plain result of the outer parse
    int32_t errindex;
    const char *speed;  // stored value of speed, or nullptr
};

// clang-format off
const Row kRows[] = {
    {"unknown_key_alone_passes",      "JOB\n-bogus\n-speed 2\nJOB\n",            0,        -1, "2"},
    {"out_of_range_after_unknown",    "JOB\n-bogus\n-speed 9\nJOB\n",            kInvalid,  1, nullptr},
    {"missing_nested_after_unknown",  "JOB\n-bogus\n-speed 1\n@nosuch.rsp\nJOB\n", kInvalid, 1, "1"},
    {"out_of_range_without_unknown",  "JOB\n-speed 9\nJOB\n",                    kInvalid,  1, nullptr},
    {"self_reference_after_unknown",  "JOB\n-bogus\n@in.rsp\n@in.rsp\nJOB\n",    kInvalid,  1, nullptr},
    {"self_reference",                "JOB\n@in.rsp\nJOB\n",                     kInvalid,  1, nullptr},
};
// clang-format on

class Nesting : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        here_.emplace(dir_.path());
        ASSERT_FALSE(HasFailure()) << "cannot work in " << dir_.path();
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
        ASSERT_EQ(CmdTeach(table_, "speed", 1, 4, 101, 0, 3), 0u);
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    }
    void TearDown() override {
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        CmdFreeTable(&table_);
        here_.reset();
    }
    ErrorCode Parse(std::vector<std::string> args) {
        args.insert(args.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int32_t blocklen = 0;
        return CmdParse(table_, static_cast<int>(args.size()), argv.data(), &errindex_, &values_,
                        &files_, 0, &blocklen, 1);
    }
    const char *Speed() const {
        const OptionValue *v = CmdFindValue(values_, "speed");
        return v != nullptr ? v->value : nullptr;
    }
    // Reports of "Invalid response file" naming `name`.
    int InvalidReports(const std::string &name) const {
        int n = 0;
        for (const auto &r : log_.reports()) {
            n += r.code == kInvalid && r.text == "Invalid response file '" + name + "'";
        }
        return n;
    }

    hctest::SignalGuard sigint_{SIGINT};  // creating a table installs the handler
    hctest::TempDir dir_{"hc_nesting"};
    std::optional<hctest::WorkingDirectory> here_;
    OptionTable *table_ = nullptr;
    OptionValue *values_ = nullptr;
    StringList *files_ = nullptr;
    int32_t errindex_ = 0;
    hctest::ReportLog log_;
};

TEST_F(Nesting, FailuresInsideAFile) {
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.label);
        hctest::WriteFile("in.rsp", row.file);
        log_.Clear();
        ErrorCode rc = Parse({"@in.rsp", "-ff"});
        EXPECT_EQ(CMN_ERR_PLAIN(rc), row.rc) << std::hex << rc;
        EXPECT_EQ(errindex_, row.errindex);
        if (row.speed == nullptr) {
            EXPECT_EQ(Speed(), nullptr);
        } else {
            EXPECT_STREQ(Speed(), row.speed);
        }
        // The flag after a failed file is never reached.
        EXPECT_EQ(CmdFindValue(values_, "ff") != nullptr, row.rc == 0);
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        EXPECT_EQ(table_->depth, 0);
    }
}

// A cycle fails where it closes, whatever names lead to it: a second name
// (a symbolic link) of a file open further up counts as the same file.
TEST_F(Nesting, CyclesFailAtOnce) {
    hctest::WriteFile("a.rsp", "JOB\n-bogus\n@b.rsp\n@b.rsp\nJOB\n");
    hctest::WriteFile("b.rsp", "JOB\n@link.rsp\nJOB\n");
    std::filesystem::create_symlink("a.rsp", "link.rsp");
    ErrorCode rc = Parse({"@a.rsp"});
    EXPECT_EQ(CMN_ERR_PLAIN(rc), kInvalid);
    EXPECT_EQ(errindex_, 1);
    EXPECT_EQ(InvalidReports("link.rsp"), 2);  // the reader's, then the parser's
    EXPECT_EQ(InvalidReports("b.rsp"), 1);     // only the first @b.rsp was read
    EXPECT_EQ(InvalidReports("a.rsp"), 1);
    EXPECT_EQ(table_->depth, 0);
}

// The same file named twice one after the other is no cycle.
TEST_F(Nesting, SameFileTwiceInARow) {
    hctest::WriteFile("one.rsp", "JOB\n-speed 1\nJOB\n");
    hctest::WriteFile("two.rsp", "JOB\n@one.rsp\n@one.rsp\nJOB\n");
    EXPECT_EQ(Parse({"@two.rsp", "@one.rsp"}), 0u);
    EXPECT_STREQ(Speed(), "1");
}

// A tree of distinct files, each naming the next one twice: read in full
// while small, refused once it would exceed the budget of one parse.
TEST_F(Nesting, FanOutTreeIsBounded) {
    auto make_tree = [](int levels) {
        for (int i = 0; i < levels; ++i) {
            std::string next = "@f" + std::to_string(i + 1) + ".rsp\n";
            hctest::WriteFile(
                "f" + std::to_string(i) + ".rsp",
                i + 1 < levels ? "JOB\n" + next + next + "JOB\n" : "JOB\n-speed 3\nJOB\n");
        }
    };
    make_tree(4);  // 15 reads
    EXPECT_EQ(Parse({"@f0.rsp"}), 0u);
    EXPECT_STREQ(Speed(), "3");
    CmdFreeValues(&values_);

    make_tree(24);  // 2^24 - 1 reads without a bound
    log_.Clear();
    ErrorCode rc = Parse({"@f0.rsp"});
    EXPECT_EQ(CMN_ERR_PLAIN(rc), kInvalid);
    EXPECT_EQ(errindex_, 1);
    EXPECT_EQ(table_->depth, 0);
    EXPECT_EQ(log_.reports().back().text, "Invalid response file 'f0.rsp'");
    // A later parse has its own budget.
    make_tree(4);
    EXPECT_EQ(Parse({"@f0.rsp"}), 0u);
}

// Unknown keys are still only reported, in the file and after it.
TEST_F(Nesting, UnknownKeysStillPass) {
    hctest::WriteFile("in.rsp", "JOB\n-bogus\nJOB\n");
    ErrorCode rc = Parse({"@in.rsp", "-speed", "1"});
    EXPECT_EQ(rc, 0u) << std::hex << rc;
    EXPECT_STREQ(Speed(), "1");
    ASSERT_EQ(log_.reports().size(), 1u);
    EXPECT_EQ(log_.reports()[0].code, kUnknown);
}

}  // namespace
